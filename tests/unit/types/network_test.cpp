// inet and cidr: address text conversion in both directions, text and binary
// forms, order, containment, derived addresses, and the addresses of the
// backend's connection (over real sockets).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/process/libzq_be.h"
#include "server/types/network.h"
#include "tests/unit/types/text_call.h"

namespace
{

// Pairs the text with its input function and does no conversion here. The value is made when
// datum_of or a call helper gets the pair, so tables can mix inet, cidr and integer arguments.
TextArg INET(const char *s)
{
    return {inet_in, s};
}
TextArg CIDR(const char *s)
{
    return {cidr_in, s};
}

// Two hex digits and the NUL fit in the four-byte buffer because the elements are unsigned: byte
// 0xff prints as "ff". A signed char would be sign-extended to eight digits and cut short.
std::string bytes_hex(const unsigned char *b, int n)
{
    std::string s;
    char buf[4];
    for (int i = 0; i < n; i++) {
        snprintf(buf, sizeof(buf), "%02x", b[i]);
        s += buf;
    }
    return s;
}

TEST(NetworkText, Parsers)
{
    // With size 4 the network reader takes the prefix from the first byte when none is written:
    // "10" gives 8, "192.168" gives 24. More written octets widen it, so "10.1" gives 16. A lone
    // hex digit fills the high half of its byte, so "0xA" reads as a0. Leading zeros stay decimal:
    // "010.001" is 10.1. The host reader, size -1, wants all four octets unless a prefix is given
    // that the written octets cover: "10.1/16" passes, "10/16" fails.
    const struct {
        int family;
        const char *text;
        int size; // -1: the host (inet) reader
        int bits; // -1: fails with err
        int err;
        const char *hex; // the address bytes
    } cases[] = {
        {ZQ_AF_INET, "10", 4, 8, 0, "0a000000"},
        {ZQ_AF_INET, "10.1", 4, 16, 0, "0a010000"},
        {ZQ_AF_INET, "192.168", 4, 24, 0, "c0a80000"},
        {ZQ_AF_INET, "224", 4, 4, 0, "e0000000"},
        {ZQ_AF_INET, "224.1", 4, 16, 0, "e0010000"},
        {ZQ_AF_INET, "240", 4, 32, 0, "f0000000"},
        {ZQ_AF_INET, "128.1.2.3", 4, 32, 0, "80010203"},
        {ZQ_AF_INET, "0x0A01", 4, 16, 0, "0a010000"},
        {ZQ_AF_INET, "0xA", 4, 16, 0, "a0000000"},
        {ZQ_AF_INET, "10.1/8", 4, 8, 0, "0a010000"},
        {ZQ_AF_INET, "010.001", 4, 16, 0, "0a010000"},
        {ZQ_AF_INET, "10/33", 4, -1, EMSGSIZE, nullptr},
        {ZQ_AF_INET, "256.1", 4, -1, ENOENT, nullptr},
        {ZQ_AF_INET, "10.", 4, -1, ENOENT, nullptr},
        {ZQ_AF_INET, "10/", 4, -1, ENOENT, nullptr},
        {ZQ_AF_INET, "1.2.3.4.5", 4, -1, EMSGSIZE, nullptr},
        {ZQ_AF_INET, "0x0102030405", 4, -1, EMSGSIZE, nullptr},
        {ZQ_AF_INET, "x", 4, -1, ENOENT, nullptr},
        {ZQ_AF_INET, "10.1.2.3", -1, 32, 0, "0a010203"},
        {ZQ_AF_INET, "10.1.2.3/8", -1, 8, 0, "0a010203"},
        {ZQ_AF_INET, "10.1/16", -1, 16, 0, "0a010000"},
        {ZQ_AF_INET, "10.1", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET, "10/16", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET, "1.2.3.4.5", -1, -1, EMSGSIZE, nullptr},
        {ZQ_AF_INET, "1.2.3.4/33", -1, -1, EMSGSIZE, nullptr},
        {ZQ_AF_INET, "1.2.3.4/3x", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET, "1.2.3.4 ", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "::1", -1, 128, 0, "00000000000000000000000000000001"},
        {ZQ_AF_INET6, "::ffff:1.2.3.4", -1, 128, 0, "00000000000000000000ffff01020304"},
        {ZQ_AF_INET6, "1:2:3:4:5:6:7:8", -1, 128, 0, "00010002000300040005000600070008"},
        {ZQ_AF_INET6, "1::", -1, 128, 0, "00010000000000000000000000000000"},
        {ZQ_AF_INET6, "::", -1, 128, 0, "00000000000000000000000000000000"},
        {ZQ_AF_INET6, "2001:DB8::/32", 16, 32, 0, "20010db8000000000000000000000000"},
        {ZQ_AF_INET6, "::ffff:1.2.3.4/120", -1, 120, 0, "00000000000000000000ffff01020304"},
        {ZQ_AF_INET6, "::1.2", -1, 128, 0, "00000000000000000000000001020000"},
        {ZQ_AF_INET6, "1::2::3", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "1:", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, ":1", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "12345::1", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "1:2:3:4:5:6:7:8:9", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "1:2:3:4:5:6:7", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "1:2:3:4:5:6:7::8", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "::1/129", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "::1/01", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "::1.2.3.04", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "::1.2.3.4.5", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "::g", -1, -1, ENOENT, nullptr},
        {ZQ_AF_INET6, "::1", 8, -1, EMSGSIZE, nullptr},
        {7, "1.2.3.4", -1, -1, EAFNOSUPPORT, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char buf[16];
        // The comparison below covers the whole address, so a byte the parser does not write must
        // read as zero rather than as leftover stack content.
        memset(buf, 0, sizeof(buf));
        // Cleared for each row so that an error left by the previous row cannot satisfy the errno
        // check.
        errno = 0;
        // The buffer is large enough for either family, but c.size is what the parser is told.
        // That is how the "::1" row with size 8 gets EMSGSIZE.
        int bits = inet_net_pton(c.family, c.text, buf, c.size);
        EXPECT_EQ(bits, c.bits);
        // After a failure only errno is compared; the buffer contents are left unspecified.
        if (c.bits < 0)
            EXPECT_EQ(errno, c.err);
        else
            EXPECT_EQ(bytes_hex(buf, c.family == ZQ_AF_INET ? 4 : 16), c.hex);
    }
}

// The bytes of a hexadecimal string.
std::string from_hex(const char *hex)
{
    // A std::string holds the result because addresses contain zero bytes, so callers must use
    // data() and never treat it as a C string. Digits are taken in pairs, "0a01" giving bytes 10
    // and 1, and an odd last digit is dropped.
    std::string s;
    for (; hex[0] && hex[1]; hex += 2)
        s += (char)strtol(std::string(hex, 2).c_str(), nullptr, 16);
    return s;
}

TEST(NetworkText, Formatters)
{
    const struct {
        bool cidr; // inet_cidr_ntop rather than inet_net_ntop
        int family;
        const char *hex;
        int bits;
        const char *text; // null: fails with err
        int err;
    } cases[] = {
        {false, ZQ_AF_INET, "0a010203", 32, "10.1.2.3", 0},
        {false, ZQ_AF_INET, "0a010203", 8, "10.1.2.3/8", 0},
        {false, ZQ_AF_INET, "0a010203", 33, nullptr, EINVAL},
        {true, ZQ_AF_INET, "0a010000", 16, "10.1/16", 0},
        {true, ZQ_AF_INET, "0a010000", 0, "0/0", 0},
        {true, ZQ_AF_INET, "0a010203", 20, "10.1.0/20", 0},
        {true, ZQ_AF_INET, "0a010203", 32, "10.1.2.3/32", 0},
        {true, ZQ_AF_INET, "0a010203", -1, nullptr, EINVAL},
        {false, ZQ_AF_INET6, "00000000000000000000000000000001", 128, "::1", 0},
        {false, ZQ_AF_INET6, "00000000000000000000ffff01020304", 128, "::ffff:1.2.3.4", 0},
        {false, ZQ_AF_INET6, "00000000000000000000000001020304", 128, "::1.2.3.4", 0},
        {false, ZQ_AF_INET6, "00000000000000000000000000000002", 128, "::0.0.0.2", 0},
        {false, ZQ_AF_INET6, "20010db8000000000001000000000001", 128, "2001:db8::1:0:0:1", 0},
        {false, ZQ_AF_INET6, "00010000000000000000000000000000", 128, "1::", 0},
        {false, ZQ_AF_INET6, "00000000000000000000000000000000", 128, "::", 0},
        {false, ZQ_AF_INET6, "00010000000200000000000300000004", 128, "1:0:2::3:0:4", 0},
        {false, ZQ_AF_INET6, "20010db8000000000000000000000001", 64, "2001:db8::1/64", 0},
        {false, ZQ_AF_INET6, "20010db8000000000000000000000001", -1, "2001:db8::1", 0},
        {false, ZQ_AF_INET6, "20010db8000000000000000000000001", 129, nullptr, EINVAL},
        {true, ZQ_AF_INET6, "20010db8000000000000000000000000", 32, "2001:db8/32", 0},
        {true, ZQ_AF_INET6, "00000000000000000000000000000001", 128, "::1/128", 0},
        {true, ZQ_AF_INET6, "00000000000000000000000000000000", 0, "::/0", 0},
        {true, ZQ_AF_INET6, "20010db8000000000000000000000000", 48, "2001:db8::/48", 0},
        {true, ZQ_AF_INET6, "20010db8000100000000000000000000", 64, "2001:db8:1::/64", 0},
        {true, ZQ_AF_INET6, "00000000000000000000ffff01020300", 120, "::ffff:1.2.3/120", 0},
        {true, ZQ_AF_INET6, "00000000000000000000ffff01020304", 128, "::ffff:1.2.3.4/128", 0},
        {true, ZQ_AF_INET6, "fe800000000000000000000000000000", 10, "fe80::/10", 0},
    };
    for (const auto &c : cases) {
        std::string bytes = from_hex(c.hex);
        SCOPED_TRACE(c.hex);
        char buf[64];
        errno = 0;
        // Points into the bytes string, which therefore has to stay alive until the formatter has
        // returned.
        const unsigned char *src = (const unsigned char *)bytes.data();
        char *r = c.cidr ? inet_cidr_ntop(c.family, src, c.bits, buf, sizeof(buf))
                         : inet_net_ntop(c.family, src, c.bits, buf, sizeof(buf));
        // A null expected text marks a failing row: the formatter must return null as well as set
        // errno, so both are checked.
        if (c.text == nullptr) {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(errno, c.err);
        } else {
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(r, c.text);
        }
    }
    // Text that does not fit the buffer, NUL included.
    char small[9];
    std::string addr = from_hex("0a010203");
    const unsigned char *a = (const unsigned char *)addr.data();
    EXPECT_EQ(inet_net_ntop(ZQ_AF_INET, a, 32, small, 5), nullptr);
    EXPECT_EQ(errno, EMSGSIZE);
    std::string v6 = from_hex("00000000000000000000000000000001");
    // "::1" takes four bytes with its NUL. Limits of three and four test both sides of the
    // boundary, where an off-by-one in the size check would show.
    EXPECT_EQ(inet_net_ntop(ZQ_AF_INET6, (const unsigned char *)v6.data(), 128, small, 3), nullptr);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_STREQ(inet_net_ntop(ZQ_AF_INET6, (const unsigned char *)v6.data(), 128, small, 4),
                 "::1");
    EXPECT_EQ(inet_net_ntop(9, a, 32, small, sizeof(small)), nullptr);
    EXPECT_EQ(errno, EAFNOSUPPORT);
}

TEST(Network, TextForms)
{
    const struct {
        ZQFunction in;
        const char *text, *printed;
    } cases[] = {
        {inet_in, "192.168.1.5/24", "192.168.1.5/24"},
        {inet_in, "192.168.1.5", "192.168.1.5"},
        {cidr_in, "192.168.1.5", "192.168.1.5/32"},
        {cidr_in, "192.168.1.0/24", "192.168.1.0/24"},
        {cidr_in, "10", "10.0.0.0/8"},
        {cidr_in, "10.1", "10.1.0.0/16"},
        {inet_in, "2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {inet_in, "::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {inet_in, "2001:DB8::1/64", "2001:db8::1/64"},
        {cidr_in, "2001:db8::/32", "2001:db8::/32"},
        {cidr_in, "::1", "::1/128"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_of(inet_out, value_of(c.in, c.text)), c.printed) << c.text;
    EXPECT_EQ(text_of(inet_out, DirectFunctionCall1(text_inet, make_text("10.0.0.1"))), "10.0.0.1");
    EXPECT_EQ(text_of(inet_out, DirectFunctionCall1(text_cidr, make_text("10.0.0.1"))),
              "10.0.0.1/32");

    const struct {
        ZQFunction in;
        const char *text, *message;
    } errors[] = {
        {inet_in, "10.1", "invalid input syntax for type inet: \"10.1\""},
        {inet_in, "1::2::3", "invalid input syntax for type inet: \"1::2::3\""},
        {inet_in, "", "invalid input syntax for type inet: \"\""},
        {inet_in, "1.2.3.4 ", "invalid input syntax for type inet: \"1.2.3.4 \""},
        {cidr_in, "10/33", "invalid input syntax for type cidr: \"10/33\""},
        {cidr_in, "192.168.1.5/24", "invalid cidr value: \"192.168.1.5/24\""},
        {cidr_in, "2001:db8::1/32", "invalid cidr value: \"2001:db8::1/32\""},
    };
    for (const auto &e : errors)
        EXPECT_ZQ_ERROR(value_of(e.in, e.text), ERRCODE_INVALID_TEXT_REPRESENTATION, e.message);
    // The macro above is given only the code and message, so the error is caught once more to
    // compare its detail. The null check must come first, as the next lines dereference the
    // result, and the caller frees it.
    ErrorData *err = zq_catch_error([] { value_of(cidr_in, "192.168.1.5/24"); });
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->detail, "Value has bits set to right of mask.");
    FreeErrorData(err);
}

TEST(Network, DerivedAddressesAndTexts)
{
    expect_calls({
        {network_broadcast, {INET("192.168.1.5/24")}, inet_out, "192.168.1.255/24"},
        {network_network, {INET("192.168.1.5/24")}, inet_out, "192.168.1.0/24"},
        {network_netmask, {INET("192.168.1.5/24")}, inet_out, "255.255.255.0"},
        {network_hostmask, {INET("192.168.1.5/24")}, inet_out, "0.0.0.255"},
        {network_netmask, {INET("10.0.0.1/20")}, inet_out, "255.255.240.0"},
        {network_broadcast,
         {CIDR("2001:db8::/32")},
         inet_out,
         "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff/32"},
        {network_netmask, {CIDR("2001:db8::/32")}, inet_out, "ffff:ffff::"},
        {network_hostmask, {CIDR("2001:db8::/32")}, inet_out, "::ffff:ffff:ffff:ffff:ffff:ffff"},
        // network() makes a cidr, which always shows its prefix.
        {network_network, {INET("192.168.1.5")}, inet_out, "192.168.1.5/32"},
        {network_masklen, {INET("192.168.1.5/24")}, int4out, "24"},
        {network_family, {INET("192.168.1.5/24")}, int4out, "4"},
        {network_family, {INET("::1")}, int4out, "6"},
        {network_host, {INET("192.168.1.5/24")}, textout, "192.168.1.5"},
        {network_host, {CIDR("2001:db8::/32")}, textout, "2001:db8::"},
        {network_show, {INET("10.1.2.3")}, textout, "10.1.2.3/32"},
        {network_show, {INET("::1")}, textout, "::1/128"},
        {network_abbrev, {CIDR("10.1.0.0/16")}, textout, "10.1/16"},
        {network_abbrev, {INET("10.1.0.0/16")}, textout, "10.1.0.0/16"},
        {network_abbrev, {CIDR("2001:db8::/32")}, textout, "2001:db8/32"},
        {inet_set_masklen, {INET("192.168.1.5/24"), {int4in, "16"}}, inet_out, "192.168.1.5/16"},
        {inet_set_masklen, {INET("192.168.1.5/24"), {int4in, "-1"}}, inet_out, "192.168.1.5"},
        {inet_set_masklen, {INET("::1"), {int4in, "64"}}, inet_out, "::1/64"},
    });
    // These lie just outside the accepted range for IPv4: 32 is the longest prefix, and -1 is
    // still valid as the request for full length.
    for (const char *bad : {"33", "-2"}) {
        std::string msg = std::string("invalid mask length: ") + bad;
        EXPECT_ZQ_ERROR(
            call_text(inet_set_masklen, {INET("192.168.1.5/24"), {int4in, bad}}, inet_out),
            ERRCODE_INVALID_PARAMETER_VALUE, msg.c_str());
    }
    // The two results bound a range scan over a network. The upper bound prints without a prefix,
    // so it is a full-length address, and since longer prefixes sort later among equal network
    // bits, it does not fall before shorter-prefix entries for the same address.
    Datum net = value_of(cidr_in, "10.1.0.0/16");
    EXPECT_EQ(text_of(inet_out, network_scan_first(net)), "10.1.0.0/16");
    EXPECT_EQ(text_of(inet_out, network_scan_last(net)), "10.1.255.255");
}

TEST(Network, OrderEqualityAndHash)
{
    // In order; the inet and cidr forms of one network are equal.
    const TextArg sorted[] = {
        CIDR("0.0.0.0/0"),   CIDR("10.0.0.0/8"), CIDR("10.0.0.0/16"),    CIDR("10.1.0.0/16"),
        INET("10.1.0.5/16"), INET("10.1.2.3"),   INET("192.168.1.0/24"), INET("255.255.255.255"),
        INET("::"),          INET("::1"),        CIDR("2001:db8::/32"),  INET("2001:db8::1"),
    };
    const int n = (int)(sizeof(sorted) / sizeof(sorted[0]));
    // Running over all ordered pairs checks each comparison in both directions, and the diagonal
    // checks equality.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // Both sides are built anew for each pair, so on the diagonal two separately made
            // values are compared, not one value with itself.
            Datum a = datum_of(sorted[i]), b = datum_of(sorted[j]);
            int cmp = DatumGetInt32(DirectFunctionCall2(network_cmp, a, b));
            EXPECT_EQ(cmp < 0, i < j) << sorted[i].text << " " << sorted[j].text;
            EXPECT_EQ(cmp == 0, i == j) << sorted[i].text << " " << sorted[j].text;
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(network_lt, a, b)), i < j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(network_le, a, b)), i <= j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(network_gt, a, b)), i > j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(network_ge, a, b)), i >= j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(network_ne, a, b)), i != j);
        }
    // Values that compare equal must hash alike, or hash lookups would miss matches. The inet or
    // cidr marker therefore must not affect either result.
    Datum as_inet = value_of(inet_in, "10.0.0.0/8");
    Datum as_cidr = value_of(cidr_in, "10.0.0.0/8");
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(network_eq, as_inet, as_cidr)));
    EXPECT_EQ(DirectFunctionCall1(hashinet, as_inet), DirectFunctionCall1(hashinet, as_cidr));
    // The last address byte takes part in the hash.
    EXPECT_NE(DirectFunctionCall1(hashinet, value_of(inet_in, "10.0.0.1")),
              DirectFunctionCall1(hashinet, value_of(inet_in, "10.0.0.2")));
}

TEST(Network, Containment)
{
    expect_calls({
        {network_sub, {INET("10.1.2.3/24"), CIDR("10.0.0.0/8")}, boolout, "t"},
        {network_sub, {CIDR("10.0.0.0/8"), CIDR("10.0.0.0/8")}, boolout, "f"},
        {network_subeq, {CIDR("10.0.0.0/8"), CIDR("10.0.0.0/8")}, boolout, "t"},
        {network_sub, {INET("11.1.2.3/24"), CIDR("10.0.0.0/8")}, boolout, "f"},
        {network_sub, {CIDR("10.0.0.0/8"), INET("10.1.2.3/24")}, boolout, "f"},
        {network_sup, {CIDR("10.0.0.0/8"), INET("10.1.2.3/24")}, boolout, "t"},
        {network_supeq, {CIDR("10.0.0.0/8"), CIDR("10.0.0.0/8")}, boolout, "t"},
        {network_sup, {CIDR("10.0.0.0/8"), CIDR("10.0.0.0/8")}, boolout, "f"},
        {network_sub, {INET("2001:db8::1"), CIDR("2001:db8::/32")}, boolout, "t"},
        {network_subeq, {INET("::1"), CIDR("0.0.0.0/0")}, boolout, "f"},
        {network_sub, {INET("10.1.2.3"), CIDR("10.1.2.0/23")}, boolout, "t"},
        {network_sub, {INET("10.1.4.3"), CIDR("10.1.2.0/23")}, boolout, "f"},
    });
}

TEST(Network, BinaryForm)
{
    // The round trip is judged by printed text, which shows address, prefix and, for the
    // full-length "::1" cidr, whether the type marker survived.
    for (const TextArg &a :
         {INET("192.168.1.5/24"), CIDR("10.0.0.0/8"), INET("2001:db8::1/64"), CIDR("::1")}) {
        Datum v = datum_of(a);
        std::string bytes = sent_bytes(inet_send, v);
        Datum back = received(inet_recv, bytes);
        EXPECT_EQ(text_of(inet_out, back), text_of(inet_out, v)) << a.text;
    }
    // The bytes are family, prefix length, cidr marker, address length, then the address. The
    // explicit count of 8 is needed because the literal has zero bytes, at the first of which a
    // plain C string would end.
    EXPECT_EQ(sent_bytes(inet_send, value_of(cidr_in, "10.0.0.0/8")),
              std::string("\x02\x08\x01\x04\x0a\x00\x00\x00", 8));

    // Each row spoils one field of an otherwise valid IPv4 value: the family, a prefix of 0x21
    // (33) bits, the marker, or a length of 0x10 (16). The last row has a cidr of 8 bits whose
    // second octet is 1, to the right of the mask.
    const struct {
        std::string bytes;
        const char *message;
    } cases[] = {
        {std::string("\x04\x08\x00\x04\x0a\x00\x00\x00", 8),
         "invalid address family in external \"inet\" value"},
        {std::string("\x02\x21\x00\x04\x0a\x00\x00\x00", 8),
         "invalid bits in external \"inet\" value"},
        {std::string("\x02\x08\x02\x04\x0a\x00\x00\x00", 8),
         "invalid type in external \"inet\" value"},
        {std::string("\x02\x08\x00\x10\x0a\x00\x00\x00", 8),
         "invalid length in external \"inet\" value"},
        {std::string("\x02\x08\x01\x04\x0a\x01\x00\x00", 8), "invalid external \"cidr\" value"},
    };
    for (const auto &c : cases)
        EXPECT_ZQ_ERROR(received(inet_recv, c.bytes), ERRCODE_INVALID_BINARY_REPRESENTATION,
                        c.message);
}

// Connected TCP sockets over a loopback address, the port chosen by the
// kernel; the accepted end stands for a backend's client socket.
struct Connection {
    // A value of -1 means not opened, so the destructor can tidy up after open() stops halfway.
    // The object owns its descriptors and should not be copied, since each copy would close them
    // again.
    int listener = -1, client = -1, server = -1;
    int listen_port = 0, client_port = 0;

    // Returns false at the first failing call, leaving errno for the caller's message. The same ss
    // is first the address to bind, then the listener's real address to connect to, and finally
    // the client's own address, so the steps cannot be reordered.
    bool open(int family, const char *loopback)
    {
        struct sockaddr_storage ss;
        // Zeroing also leaves the port at 0, which makes the kernel choose a free one at bind.
        memset(&ss, 0, sizeof(ss));
        socklen_t len;
        if (family == AF_INET) {
            auto *sin = (struct sockaddr_in *)&ss;
            sin->sin_family = AF_INET;
            inet_pton(AF_INET, loopback, &sin->sin_addr);
            len = sizeof(*sin);
        } else {
            auto *sin6 = (struct sockaddr_in6 *)&ss;
            sin6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, loopback, &sin6->sin6_addr);
            len = sizeof(*sin6);
        }
        listener = socket(family, SOCK_STREAM, 0);
        // getsockname has to follow bind, as only then is the chosen port known. It overwrites ss,
        // which the connect below relies on.
        if (listener < 0 || bind(listener, (struct sockaddr *)&ss, len) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, (struct sockaddr *)&ss, &len) != 0)
            return false;
        listen_port = port_of(ss);
        client = socket(family, SOCK_STREAM, 0);
        // One thread can connect and then accept because the kernel completes the handshake for a
        // listening socket and queues the connection.
        if (client < 0 || connect(client, (struct sockaddr *)&ss, len) != 0)
            return false;
        server = accept(listener, nullptr, nullptr);
        // getsockname reads len as the buffer size and writes back the address size, so it is set
        // to the full size again before the second use.
        len = sizeof(ss);
        if (server < 0 || getsockname(client, (struct sockaddr *)&ss, &len) != 0)
            return false;
        client_port = port_of(ss);
        return true;
    }

    // Ports are stored in network byte order, and the family recorded in the address decides which
    // structure to read them from.
    static int port_of(const struct sockaddr_storage &ss)
    {
        return ntohs(ss.ss_family == AF_INET ? ((const struct sockaddr_in *)&ss)->sin_port
                                             : ((const struct sockaddr_in6 *)&ss)->sin6_port);
    }

    ~Connection()
    {
        for (int fd : {listener, client, server})
            if (fd >= 0)
                close(fd);
    }
};

// The null flag is tested before the result is used, as a null result has no value to print. The
// word "NULL" stands for it, so null and non-null outcomes compare as strings.
std::string call0(ZQFunction fn, ZQFunction out)
{
    bool isnull;
    Datum d = call_args(fn, {}, &isnull);
    return isnull ? "NULL" : text_of(out, d);
}

// Tests reach the address functions through the global MyProcPort, which points at a member of the
// fixture. TearDown resets it because the fixture object is destroyed after each test and the
// pointer would otherwise dangle.
class ConnectionAddress : public testing::Test
{
  protected:
    Port port = {};
    void use_socket(int fd)
    {
        // Only the descriptor is filled in. It is borrowed, so whoever opened it must keep it open
        // during the calls and close it afterwards.
        port.sock = fd;
        MyProcPort = &port;
    }
    void TearDown() override { MyProcPort = nullptr; }

    // Both ends use the same loopback address, so a single expected address serves for client and
    // server, and only the ports tell the two ends apart.
    void expect_addresses(const char *addr, int client_port, int server_port)
    {
        EXPECT_EQ(call0(inet_client_addr, inet_out), addr);
        EXPECT_EQ(call0(inet_server_addr, inet_out), addr);
        EXPECT_EQ(call0(inet_client_port, int4out), std::to_string(client_port));
        EXPECT_EQ(call0(inet_server_port, int4out), std::to_string(server_port));
    }

    void expect_all_null()
    {
        for (ZQFunction fn : {inet_client_addr, inet_server_addr})
            EXPECT_EQ(call0(fn, inet_out), "NULL");
        for (ZQFunction fn : {inet_client_port, inet_server_port})
            EXPECT_EQ(call0(fn, int4out), "NULL");
    }
};

TEST_F(ConnectionAddress, IPv4Connection)
{
    Connection c;
    ASSERT_TRUE(c.open(AF_INET, "127.0.0.1")) << strerror(errno);
    // The accepted end has to be used: its local port is the listening port and its peer is the
    // client. Passing c.client would swap the two expected ports.
    use_socket(c.server);
    expect_addresses("127.0.0.1", c.client_port, c.listen_port);
}

TEST_F(ConnectionAddress, IPv6Connection)
{
    Connection c;
    // A machine may lack an IPv6 loopback, so a failed open skips the test instead of failing it,
    // and the destructor closes whatever was opened.
    if (!c.open(AF_INET6, "::1"))
        GTEST_SKIP() << "no IPv6 loopback here";
    use_socket(c.server);
    expect_addresses("::1", c.client_port, c.listen_port);
}

TEST_F(ConnectionAddress, NullForUnixSocketsAndWithoutConnection)
{
    // Runs before use_socket, while MyProcPort is still null, to cover a backend without a
    // connection. The second call covers a socket that exists but has neither an IP address nor a
    // port.
    expect_all_null();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    use_socket(fds[0]);
    expect_all_null();
    // Closed only after the last query. The port still holds the old number, but nothing reads it
    // before TearDown clears the global.
    close(fds[0]);
    close(fds[1]);
}

} // namespace
