/*
 * Value compression: exact output for small known inputs, the strategies'
 * give-up rules, the match window, byte-exact round trips through both
 * decompressors, and damaged input (hand-made and randomly mutated), which
 * must raise "compressed data is corrupt" without touching memory outside
 * the buffers.
 */
#include <random>
#include <string>
#include <vector>

#include "server/foundation/errcodes.h"
#include "server/types/zq_lzcompress.h"
#include "tests/support/zq_test.h"

namespace
{

struct Compressed {
    std::vector<char> buf; /* header and body, exactly size bytes */
    ZQLZ_Header *hdr() { return (ZQLZ_Header *)buf.data(); }
    int32 size() { return ZQLZ_SIZE(hdr()); }
    const unsigned char *body() { return (const unsigned char *)buf.data() + ZQLZ_HDRSZ; }
};

Compressed compress(const std::string &in, const ZQLZ_Strategy *strategy)
{
    Compressed c;
    c.buf.resize(ZQLZ_MAX_OUTPUT(in.size()) + 8);
    int size = zqlz_compress(in.data(), (int32)in.size(), c.hdr(), strategy);
    EXPECT_EQ(size, c.size());
    c.buf.resize(size);
    return c;
}

/* Decompresses into a buffer with guard bytes on both sides and checks that
 * the guards are untouched. */
std::string decompress(const std::vector<char> &data)
{
    const int guard = 64;
    int32 raw = ((const ZQLZ_Header *)data.data())->rawsize;
    std::vector<char> out((raw > 0 ? raw : 0) + 2 * guard, '\x5A');
    int n = zqlz_decompress((const ZQLZ_Header *)data.data(), out.data() + guard);
    for (int i = 0; i < guard; i++) {
        EXPECT_EQ(out[i], '\x5A');
        EXPECT_EQ(out[out.size() - 1 - i], '\x5A');
    }
    return std::string(out.data() + guard, n);
}

/* Reads the value byte by byte; the call after the last byte must give -1. */
std::string read_incrementally(std::vector<char> &data)
{
    ZQLZ_Header *h = (ZQLZ_Header *)data.data();
    std::vector<unsigned char> out(h->rawsize > 0 ? h->rawsize : 0);
    ZQLZ_DecompState st;
    zqlz_decomp_init(&st, h, out.data());
    std::string result;
    int c;
    while ((c = zqlz_decomp_getchar(&st)) >= 0)
        result.push_back((char)c);
    EXPECT_EQ(zqlz_decomp_getchar(&st), -1);
    return result;
}

struct Item {
    bool tag;
    int len;
    int off;
};

/* The items of a compressed body, decoded independently of the server. */
std::vector<Item> items(Compressed &c)
{
    std::vector<Item> r;
    const unsigned char *p = c.body();
    const unsigned char *end = (const unsigned char *)c.buf.data() + c.size();
    while (p < end) {
        unsigned char ctrl = *p++;
        for (int i = 0; i < 8 && p < end; i++, ctrl >>= 1) {
            if (ctrl & 1) {
                int len = (p[0] & 0x0f) + 3;
                int off = ((p[0] & 0xf0) << 4) | p[1];
                p += 2;
                if (len == 18)
                    len += *p++;
                r.push_back({true, len, off});
            } else {
                r.push_back({false, 1, *p++});
            }
        }
    }
    return r;
}

std::string random_bytes(std::mt19937 &rng, size_t n)
{
    std::string s(n, '\0');
    for (auto &ch : s)
        ch = (char)(rng() & 0xff);
    return s;
}

} // namespace

TEST(Compress, KnownInputsGiveTheDocumentedOutput)
{
    /* 255 bytes: below the default minimum, stored plain. */
    Compressed c = compress(std::string(255, 'a'), nullptr);
    EXPECT_EQ(c.size(), 263);
    EXPECT_FALSE(ZQLZ_IS_COMPRESSED(c.hdr()));

    /* 256 identical bytes: a control byte, a literal, a tag (offset 1, 255). */
    c = compress(std::string(256, 'a'), ZQLZ_strategy_default);
    ASSERT_EQ(c.size(), 13);
    EXPECT_EQ(c.hdr()->rawsize, 256);
    const unsigned char expect[] = {0x02, 'a', 0x0f, 0x01, 255 - 18};
    EXPECT_EQ(memcmp(c.body(), expect, sizeof(expect)), 0);

    /* 600 identical bytes: a literal and tags of 273, 273 and 53. */
    c = compress(std::string(600, 'x'), ZQLZ_strategy_default);
    std::vector<Item> it = items(c);
    ASSERT_EQ(it.size(), 4u);
    EXPECT_FALSE(it[0].tag);
    EXPECT_EQ(it[1].len, 273);
    EXPECT_EQ(it[2].len, 273);
    EXPECT_EQ(it[3].len, 53);
    EXPECT_EQ(c.size(), 8 + 1 + 1 + 3 * 3);

    /* 'abc' repeated: three literals, then tags at offset 3. */
    std::string abc;
    while (abc.size() < 300)
        abc += "abc";
    c = compress(abc, ZQLZ_strategy_default);
    it = items(c);
    ASSERT_GE(it.size(), 4u);
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(it[i].tag);
    for (size_t i = 3; i < it.size(); i++) {
        EXPECT_TRUE(it[i].tag);
        EXPECT_EQ(it[i].off, 3);
    }
}

TEST(Compress, TagFormsAtTheLengthLimits)
{
    /* One literal then a run: a run of L + 1 identical bytes gives one tag
     * of length L. */
    struct {
        int len;
        int tagbytes;
        int third;
    } cases[] = {{17, 2, -1}, {18, 3, 0}, {273, 3, 255}};
    for (auto &tc : cases) {
        Compressed c = compress(std::string(tc.len + 1, 'q'), ZQLZ_strategy_always);
        ASSERT_TRUE(ZQLZ_IS_COMPRESSED(c.hdr())) << tc.len;
        EXPECT_EQ(c.size(), 8 + 1 + 1 + tc.tagbytes) << tc.len;
        const unsigned char *tag = c.body() + 2;
        EXPECT_EQ(tag[1], 1) << "offset";
        if (tc.third < 0)
            EXPECT_EQ(tag[0] & 0x0f, tc.len - 3);
        else
            EXPECT_EQ(tag[2], tc.third);
    }
}

TEST(Compress, StrategiesDecideWhenToGiveUp)
{
    std::mt19937 rng(7);
    /* never: plain whatever the input. */
    Compressed c = compress(std::string(5000, 'z'), ZQLZ_strategy_never);
    EXPECT_EQ(c.size(), 5008);
    EXPECT_EQ(memcmp(c.body(), std::string(5000, 'z').data(), 5000), 0);

    /* Only a good-match length of 0 means never; a negative one is raised to
     * the smallest allowed (17) and the input is compressed as usual. */
    const ZQLZ_Strategy negative_good = {0, 0, 0, -5, 0};
    c = compress(std::string(256, 'a'), &negative_good);
    ASSERT_EQ(c.size(), 13);
    const unsigned char run[] = {0x02, 'a', 0x0f, 0x01, 255 - 18};
    EXPECT_EQ(memcmp(c.body(), run, sizeof(run)), 0);

    /* always: a single byte is tried, and given up as no smaller. */
    c = compress("k", ZQLZ_strategy_always);
    EXPECT_EQ(c.size(), 9);
    EXPECT_FALSE(ZQLZ_IS_COMPRESSED(c.hdr()));

    /* Incompressible input below accept_any_size is stored plain. */
    std::string noise = random_bytes(rng, 6143);
    c = compress(noise, ZQLZ_strategy_default);
    EXPECT_EQ(c.size(), 6143 + 8);

    /* Below 6144 bytes a 20% saving is needed; from 6144 on any saving. A
     * mix of noise and runs is measured with the default's match search but
     * no saving required, and the default strategy must keep it exactly when
     * the rule says so. */
    const ZQLZ_Strategy measure = {0, 0, 0, 128, 10};
    int kept = 0, plain = 0;
    for (int len : {1000, 3000, 10000}) {
        for (int runs = 0; runs <= 400; runs += 20) {
            std::string s = random_bytes(rng, len);
            for (int r = 0; r < runs && r * 40 + 30 < len; r++)
                memset(&s[r * 40], 'r', 30);
            Compressed a = compress(s, &measure);
            int32 body = a.size() - 8;
            int32 limit = len >= 6144 ? len : len - len * 20 / 100;
            bool keep = ZQLZ_IS_COMPRESSED(a.hdr()) && body < limit;
            Compressed d = compress(s, ZQLZ_strategy_default);
            EXPECT_EQ(ZQLZ_IS_COMPRESSED(d.hdr()), keep) << len << " " << runs;
            if (keep) {
                EXPECT_EQ(d.buf, a.buf);
                kept++;
            } else {
                plain++;
            }
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(plain, 0);
}

TEST(Compress, MatchWindowEndsBefore4095BytesBack)
{
    const std::string x = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11"
                          "\x12\x13\x14";
    for (int distance : {4094, 4095}) {
        std::string s = x + std::string(distance - x.size(), '\0') + x;
        Compressed c = compress(s, ZQLZ_strategy_always);
        ASSERT_TRUE(ZQLZ_IS_COMPRESSED(c.hdr()));
        bool found = false;
        for (const Item &i : items(c))
            if (i.tag && i.len >= (int)x.size())
                found |= i.off == distance;
        EXPECT_EQ(found, distance == 4094) << distance;
        EXPECT_EQ(decompress(c.buf), s);
    }
}

TEST(Compress, RoundTripsAreByteExact)
{
    std::mt19937 rng(42);
    std::vector<std::string> inputs = {"", "a", std::string(256, '\0'), std::string(70000, '\xff')};
    for (int n : {10, 300, 4000, 9000, 70000})
        inputs.push_back(random_bytes(rng, n));
    for (int n : {300, 5000, 100000}) {
        /* Repetitive text with high bytes and a slowly changing phrase. */
        std::string s;
        for (int i = 0; (int)s.size() < n; i++)
            s += "\xc3\xa9t\xc3\xa9 " + std::to_string(i / 7) + " abc\x80\x81 ";
        inputs.push_back(s.substr(0, n));
        /* Short random words drawn from a small alphabet. */
        std::string t;
        while ((int)t.size() < n)
            t.push_back("abcd\xf0"[rng() % 5]);
        inputs.push_back(t);
    }
    const ZQLZ_Strategy *strategies[] = {ZQLZ_strategy_default, ZQLZ_strategy_always,
                                         ZQLZ_strategy_never};
    for (const std::string &in : inputs) {
        for (const ZQLZ_Strategy *st : strategies) {
            Compressed c = compress(in, st);
            EXPECT_EQ(c.hdr()->rawsize, (int32)in.size());
            EXPECT_LE(c.size(), (int32)in.size() + 8);
            EXPECT_EQ(decompress(c.buf), in) << in.size();
            EXPECT_EQ(read_incrementally(c.buf), in) << in.size();
        }
    }
}

TEST(Compress, DamagedDataIsReported)
{
    auto make = [](int32 rawsize, std::vector<unsigned char> body, int32 size = -1) {
        std::vector<char> buf(8 + body.size());
        ZQLZ_Header *h = (ZQLZ_Header *)buf.data();
        h->varsize = size >= 0 ? size : (int32)buf.size();
        h->rawsize = rawsize;
        if (!body.empty()) /* an empty vector's data() may be null */
            memcpy(buf.data() + 8, body.data(), body.size());
        return buf;
    };
    struct {
        const char *what;
        std::vector<char> data;
    } cases[] = {
        {"tag before any output", make(10, {0x01, 0x00, 0x01})},
        {"offset reaching before the start", make(10, {0x02, 'a', 0x00, 0x02})},
        {"offset zero", make(10, {0x02, 'a', 0x00, 0x00})},
        {"tag longer than the rest of the output", make(5, {0x02, 'a', 0x02, 0x01})},
        {"literal beyond the raw size", make(2, {0x00, 'a', 'b', 'c'})},
        {"tag cut after its first byte", make(10, {0x02, 'a', 0x01})},
        {"three-byte tag without its third byte", make(40, {0x02, 'a', 0x0f, 0x01})},
        {"fewer bytes than the raw size", make(5, {0x00, 'a', 'b'})},
        {"size word below the header", make(0, {}, 4)},
        {"negative raw size", make(-3, {0x00, 'a'})},
    };
    for (auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        EXPECT_ZQ_ERROR(decompress(tc.data), ERRCODE_DATA_CORRUPTED, "compressed data is corrupt");
        if (((ZQLZ_Header *)tc.data.data())->rawsize >= 0 &&
            ZQLZ_SIZE((ZQLZ_Header *)tc.data.data()) >= 8 &&
            strcmp(tc.what, "fewer bytes than the raw size") != 0)
            EXPECT_ZQ_ERROR(read_incrementally(tc.data), ERRCODE_DATA_CORRUPTED,
                            "compressed data is corrupt");
    }
}

/* Random damage to valid compressed data: every attempt either expands to
 * exactly the raw size or reports corruption, and never writes outside the
 * output (the guards in decompress) nor reads past the size word. */
TEST(Compress, FuzzedDataNeverEscapesTheBuffers)
{
    std::mt19937 rng(1234);
    std::string base;
    for (int i = 0; (int)base.size() < 3000; i++)
        base += "row " + std::to_string(i % 37) + " value " + std::to_string(i * 7 % 101) + ";";
    Compressed c = compress(base, ZQLZ_strategy_default);
    ASSERT_TRUE(ZQLZ_IS_COMPRESSED(c.hdr()));

    int errors = 0, successes = 0;
    for (int iter = 0; iter < 3000; iter++) {
        std::vector<char> data = c.buf;
        ZQLZ_Header *h = (ZQLZ_Header *)data.data();
        int mutations = 1 + (int)(rng() % 8);
        for (int m = 0; m < mutations; m++) {
            size_t pos = 8 + rng() % (data.size() - 8);
            switch (rng() % 4) {
            case 0:
                data[pos] = (char)(rng() & 0xff);
                break;
            case 1:
                data[pos] ^= (char)(1 << (rng() % 8));
                break;
            case 2:
                h->rawsize = (int32)(rng() % (2 * base.size()));
                break;
            default: /* truncate the body */
                data.resize(8 + rng() % (data.size() - 8) + 1);
                h = (ZQLZ_Header *)data.data();
                break;
            }
        }
        h->varsize = (int32)data.size();
        if (h->varsize == h->rawsize + 8)
            h->rawsize++; /* keep it a compressed value */

        ErrorData *e = zq_catch_error([&] {
            std::string out = decompress(data);
            EXPECT_EQ((int32)out.size(), h->rawsize);
        });
        if (e != nullptr) {
            EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "XX001");
            EXPECT_STREQ(e->message, "compressed data is corrupt");
            FreeErrorData(e);
            errors++;
        } else {
            successes++;
        }
        e = zq_catch_error([&] { (void)read_incrementally(data); });
        if (e != nullptr) {
            EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "XX001");
            FreeErrorData(e);
        }
    }
    /* The mutations must actually exercise the error paths. */
    EXPECT_GT(errors, 100);
}
