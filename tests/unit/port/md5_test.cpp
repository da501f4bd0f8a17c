#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "port/md5.h"

static std::string md5_hex(const std::string &in)
{
    char out[MD5_HEX_LEN + 1];
    memset(out, 'X', sizeof(out));
    EXPECT_TRUE(zq_md5_hash(in.data(), in.size(), out));
    EXPECT_EQ(out[MD5_HEX_LEN], '\0');
    return out;
}

TEST(Md5, Rfc1321TestSuite)
{
    struct {
        const char *input;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(md5_hex(c.input), c.digest) << '"' << c.input << '"';
}

/* The padding fits in the last block up to 55 bytes and needs an extra block
 * from 56 on; lengths around the block size exercise both. */
TEST(Md5, LengthsAroundPaddingBoundaries)
{
    struct {
        size_t n;
        const char *digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"}, {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"}, {128, "e510683b3f5ffe4093d021808bc6ff70"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(md5_hex(std::string(c.n, 'a')), c.digest) << c.n << " bytes";
}

TEST(Md5, BinaryInputWithZeroAndHighBytes)
{
    const char data[] = {'\0', '\xff', '\x80', 'a', 'b', 'c'};
    EXPECT_EQ(md5_hex(std::string(data, sizeof(data))), "abc7c3a20e263624b96072acad40b244");
}

TEST(Md5, EncryptConcatenatesPasswordAndSalt)
{
    char out[MD5_PASSWD_LEN + 1];
    memset(out, 'X', sizeof(out));
    ASSERT_TRUE(zq_md5_encrypt("secret", "joe", 3, out));
    EXPECT_STREQ(out, "md5c59ec932d911ffdf487595b5a2adf973");
    EXPECT_EQ(strlen(out), MD5_PASSWD_LEN);

    /* Only salt_len bytes of the salt count, and a binary salt may hold a zero
     * byte (the 4-byte random salt of the authentication exchange). */
    char a[MD5_PASSWD_LEN + 1], b[MD5_PASSWD_LEN + 1];
    ASSERT_TRUE(zq_md5_encrypt("secret", "joeXYZ", 3, a));
    EXPECT_STREQ(a, out);
    const char salt[4] = {'\x01', '\0', '\x7f', '\xfe'};
    ASSERT_TRUE(zq_md5_encrypt("pw", salt, 4, a));
    EXPECT_EQ(std::string(a + 3), md5_hex(std::string("pw") + std::string(salt, 4)));

    /* Empty password and empty salt still give a full-length result. */
    ASSERT_TRUE(zq_md5_encrypt("", "", 0, b));
    EXPECT_STREQ(b, "md5d41d8cd98f00b204e9800998ecf8427e");
}
