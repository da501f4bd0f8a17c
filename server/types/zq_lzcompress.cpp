/*
 * LZ77-style compression of stored values (format in zq_lzcompress.h).
 *
 * The compressor keeps, for every input position already passed, an entry
 * in one of 8192 hash lists keyed by the next four bytes; the ring of 4096
 * entries is reused in order, so only the most recent positions stay
 * reachable.  A match search walks one list from the newest entry and
 * gives up early once a match is "good enough"; that threshold shrinks with
 * every entry examined.  The compressor checks before every item whether the
 * output has already outgrown the strategy's limit and then stores the
 * value plain instead.
 *
 * The decompressor never trusts its input: every tag and literal is checked
 * against the input end and the output bounds.
 */
#include "server/types/zq_lzcompress.h"

#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"

namespace
{
int zqlz_get_next_decomp_char_from_plain(ZQLZ_DecompState *dstate);
int zqlz_get_next_decomp_char_from_lzdata(ZQLZ_DecompState *dstate);
} // namespace

#define ZQLZ_HISTORY_LISTS 8192
#define ZQLZ_HISTORY_MASK (ZQLZ_HISTORY_LISTS - 1)
#define ZQLZ_HISTORY_SIZE 4096
#define ZQLZ_MAX_MATCH 273
#define ZQLZ_MAX_OFFSET 4095 /* offsets at or beyond this are not used */

namespace
{

struct ZQLZ_HistEntry {
    ZQLZ_HistEntry *next;
    ZQLZ_HistEntry *prev;
    int hindex;      /* list this entry is on */
    const char *pos; /* input position */
};

constexpr ZQLZ_Strategy strategy_default = {256, 6144, 20, 128, 10};
constexpr ZQLZ_Strategy strategy_always = {0, 0, 0, 128, 6};
constexpr ZQLZ_Strategy strategy_never = {0, 0, 0, 0, 0};

/* Process-global: compression allocates nothing. */
ZQLZ_HistEntry *hist_start[ZQLZ_HISTORY_LISTS];
ZQLZ_HistEntry hist_entries[ZQLZ_HISTORY_SIZE];

/* List index of position s (e = input end).  Bytes are taken as signed. */
inline int hist_idx(const char *s, const char *e)
{
    const signed char *p = (const signed char *)s;
    if (e - s < 4)
        return (int)p[0] & ZQLZ_HISTORY_MASK;
    return (((int)p[0] << 9) ^ ((int)p[1] << 6) ^ ((int)p[2] << 3) ^ (int)p[3]) & ZQLZ_HISTORY_MASK;
}

struct History {
    int next = 0;         /* ring entry used next */
    bool recycle = false; /* the ring has wrapped in this call */

    void add(const char *s, const char *e)
    {
        int hindex = hist_idx(s, e);
        ZQLZ_HistEntry *entry = &hist_entries[next];
        if (recycle) {
            if (entry->prev == nullptr)
                hist_start[entry->hindex] = entry->next;
            else
                entry->prev->next = entry->next;
            if (entry->next != nullptr)
                entry->next->prev = entry->prev;
        }
        entry->next = hist_start[hindex];
        entry->prev = nullptr;
        entry->hindex = hindex;
        entry->pos = s;
        if (entry->next != nullptr)
            entry->next->prev = entry;
        hist_start[hindex] = entry;
        if (++next >= ZQLZ_HISTORY_SIZE) {
            next = 0;
            recycle = true;
        }
    }
};

/* Longest earlier match of the bytes at input; true when it is 3 or more. */
bool find_match(const char *input, const char *end, int *lenp, int *offp, int good_match,
                int good_drop)
{
    ZQLZ_HistEntry *hent = hist_start[hist_idx(input, end)];
    int len = 0;
    int off = 0;

    while (hent != nullptr) {
        const char *ip = input;
        const char *hp = hent->pos;
        int thisoff = (int)(ip - hp);
        if (thisoff >= ZQLZ_MAX_OFFSET)
            break;

        int thislen = 0;
        if (len >= 16) {
            /* The best length so far is known to fit before the input end. */
            if (memcmp(ip, hp, len) == 0) {
                thislen = len;
                ip += len;
                hp += len;
                while (ip < end && *ip == *hp && thislen < ZQLZ_MAX_MATCH) {
                    thislen++;
                    ip++;
                    hp++;
                }
            }
        } else {
            while (ip < end && *ip == *hp && thislen < ZQLZ_MAX_MATCH) {
                thislen++;
                ip++;
                hp++;
            }
        }
        if (thislen > len) {
            len = thislen;
            off = thisoff;
        }

        hent = hent->next;
        if (hent != nullptr) {
            if (len >= good_match)
                break;
            good_match -= (good_match * good_drop) / 100;
        }
    }

    if (len > 2) {
        *lenp = len;
        *offp = off;
        return true;
    }
    return false;
}

/* Output of items, with a control byte reserved before every eight. */
struct Writer {
    unsigned char *bp;
    unsigned char ctrl_dummy = 0;
    unsigned char *ctrlp = &ctrl_dummy;
    unsigned char ctrlb = 0;
    unsigned int ctrl = 0;

    void out_ctrl()
    {
        if ((ctrl & 0xff) == 0) {
            *ctrlp = ctrlb;
            ctrlp = bp++;
            ctrlb = 0;
            ctrl = 1;
        }
    }
    void literal(char byte)
    {
        out_ctrl();
        *bp++ = (unsigned char)byte;
        ctrl <<= 1;
    }
    void tag(int len, int off)
    {
        out_ctrl();
        ctrlb |= (unsigned char)ctrl;
        ctrl <<= 1;
        if (len > 17) {
            bp[0] = (unsigned char)(((off & 0xf00) >> 4) | 0x0f);
            bp[1] = (unsigned char)(off & 0xff);
            bp[2] = (unsigned char)(len - 18);
            bp += 3;
        } else {
            bp[0] = (unsigned char)(((off & 0xf00) >> 4) | (len - 3));
            bp[1] = (unsigned char)(off & 0xff);
            bp += 2;
        }
    }
    void finish() { *ctrlp = ctrlb; }
};

int store_plain(const char *source, int32 slen, ZQLZ_Header *dest)
{
    memcpy((char *)dest + ZQLZ_HDRSZ, source, slen);
    dest->varsize = slen + ZQLZ_HDRSZ;
    return dest->varsize;
}

template <typename T> T clamp(T v, T lo, T hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

[[noreturn]] void corrupt()
{
    ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("compressed data is corrupt")));
    __builtin_unreachable();
}

} // namespace

const ZQLZ_Strategy *const ZQLZ_strategy_default = &strategy_default;
const ZQLZ_Strategy *const ZQLZ_strategy_always = &strategy_always;
const ZQLZ_Strategy *const ZQLZ_strategy_never = &strategy_never;

int zqlz_compress(const char *source, int32 slen, ZQLZ_Header *dest, const ZQLZ_Strategy *strategy)
{
    if (strategy == nullptr)
        strategy = ZQLZ_strategy_default;
    dest->rawsize = slen;

    /* Only a good-match length of exactly 0 means "never"; any other value
     * is clamped into range below. */
    if (strategy->good_match_length == 0 || slen < strategy->minimum_input_size)
        return store_plain(source, slen, dest);

    int good_match = clamp<int32>(strategy->good_match_length, 17, ZQLZ_MAX_MATCH);
    int good_drop = clamp<int32>(strategy->good_match_drop_percent, 0, 100);

    for (auto &head : hist_start)
        head = nullptr;
    History hist;

    /* The largest compressed body worth keeping.  64-bit arithmetic keeps
     * the product exact for inputs up to the largest value size. */
    int32 result_max;
    if (slen >= strategy->accept_any_size) {
        result_max = slen;
    } else {
        int64 rate = clamp<int32>(strategy->minimum_saving_percent, 0, 99);
        result_max = (int32)(slen - ((int64)slen * rate) / 100);
    }

    unsigned char *bstart = (unsigned char *)dest + ZQLZ_HDRSZ;
    Writer w;
    w.bp = bstart;
    const char *dp = source;
    const char *dend = source + slen;

    while (dp < dend) {
        if (w.bp - bstart >= result_max)
            return store_plain(source, slen, dest);

        int match_len, match_off;
        if (find_match(dp, dend, &match_len, &match_off, good_match, good_drop)) {
            w.tag(match_len, match_off);
            while (match_len-- > 0) {
                hist.add(dp, dend);
                dp++;
            }
        } else {
            w.literal(*dp);
            hist.add(dp, dend);
            dp++;
        }
    }

    w.finish();
    int32 result_size = (int32)(w.bp - bstart);
    if (result_size >= result_max)
        return store_plain(source, slen, dest);
    dest->varsize = result_size + ZQLZ_HDRSZ;
    return dest->varsize;
}

/* Expands the items between in and in_end into out .. out_end, checking
 * every step; returns the new output position. */
static unsigned char *decompress_items(const unsigned char *in, const unsigned char *in_end,
                                       unsigned char *out_start, unsigned char *out,
                                       unsigned char *out_end)
{
    while (in < in_end) {
        unsigned char ctrl = *in++;
        for (int i = 0; i < 8 && in < in_end; i++) {
            if (ctrl & 0x01) {
                if (in_end - in < 2)
                    corrupt();
                int len = (in[0] & 0x0f) + 3;
                int off = ((in[0] & 0xf0) << 4) | in[1];
                in += 2;
                if (len == 18) {
                    if (in >= in_end)
                        corrupt();
                    len += *in++;
                }
                if (off == 0 || off > out - out_start || len > out_end - out)
                    corrupt();
                /* Byte by byte: the source may overlap what is written. */
                const unsigned char *src = out - off;
                while (len-- > 0)
                    *out++ = *src++;
            } else {
                if (out >= out_end)
                    corrupt();
                *out++ = *in++;
            }
            ctrl >>= 1;
        }
    }
    return out;
}

int zqlz_decompress(const ZQLZ_Header *source, char *dest)
{
    int32 size = ZQLZ_SIZE(source);
    int32 rawsize = source->rawsize;
    if (size < ZQLZ_HDRSZ || rawsize < 0)
        corrupt();

    const unsigned char *in = (const unsigned char *)source + ZQLZ_HDRSZ;
    if (size == (int64)rawsize + ZQLZ_HDRSZ) {
        memcpy(dest, in, rawsize);
        return rawsize;
    }

    unsigned char *out_start = (unsigned char *)dest;
    unsigned char *out_end = out_start + rawsize;
    unsigned char *out =
        decompress_items(in, (const unsigned char *)source + size, out_start, out_start, out_end);
    /* Anything short of the raw size would leave the caller's buffer
     * partly unwritten. */
    if (out != out_end)
        corrupt();
    return (int)(out - out_start);
}

void zqlz_decomp_init(ZQLZ_DecompState *dstate, const ZQLZ_Header *source, unsigned char *outbuf)
{
    int32 size = ZQLZ_SIZE(source);
    int32 rawsize = source->rawsize;
    if (size < ZQLZ_HDRSZ || rawsize < 0)
        corrupt();
    unsigned char *in = (unsigned char *)source + ZQLZ_HDRSZ;

    dstate->out_start = outbuf;
    dstate->out_pos = outbuf;
    dstate->out_end = outbuf + rawsize;
    dstate->copy_pos = nullptr;
    dstate->to_copy = 0;
    dstate->ctrl_count = 0;
    dstate->ctrl = 0;
    if (size == (int64)rawsize + ZQLZ_HDRSZ) {
        dstate->in_pos = in;
        dstate->in_end = in + rawsize;
        dstate->next_char = zqlz_get_next_decomp_char_from_plain;
    } else {
        dstate->in_pos = in;
        dstate->in_end = (unsigned char *)source + size;
        dstate->next_char = zqlz_get_next_decomp_char_from_lzdata;
    }
}

namespace
{

int zqlz_get_next_decomp_char_from_lzdata(ZQLZ_DecompState *dstate)
{
    if (dstate->to_copy > 0) {
        /* Continuing a tag: its bounds were checked when it was read. */
        int retval = *dstate->copy_pos++;
        *dstate->out_pos++ = (unsigned char)retval;
        dstate->to_copy--;
        return retval;
    }

    if (dstate->ctrl_count == 0) {
        if (dstate->in_pos >= dstate->in_end)
            return -1;

        /* Once 256 bytes are out, expand the rest at once and continue as
         * plain data over the produced output. */
        if (dstate->out_pos - dstate->out_start >= 256) {
            unsigned char *old_out = dstate->out_pos;
            unsigned char *new_end = decompress_items(dstate->in_pos, dstate->in_end,
                                                      dstate->out_start, old_out, dstate->out_end);
            dstate->in_pos = old_out;
            dstate->in_end = new_end;
            dstate->next_char = zqlz_get_next_decomp_char_from_plain;
            return zqlz_get_next_decomp_char_from_plain(dstate);
        }

        dstate->ctrl = *dstate->in_pos++;
        dstate->ctrl_count = 8;
    }

    if (dstate->in_pos >= dstate->in_end)
        return -1;
    dstate->ctrl_count--;

    int retval;
    if (dstate->ctrl & 0x01) {
        if (dstate->in_end - dstate->in_pos < 2)
            corrupt();
        int len = (dstate->in_pos[0] & 0x0f) + 3;
        int off = ((dstate->in_pos[0] & 0xf0) << 4) | dstate->in_pos[1];
        dstate->in_pos += 2;
        if (len == 18) {
            if (dstate->in_pos >= dstate->in_end)
                corrupt();
            len += *dstate->in_pos++;
        }
        if (off == 0 || off > dstate->out_pos - dstate->out_start ||
            len > dstate->out_end - dstate->out_pos)
            corrupt();
        dstate->to_copy = len;
        dstate->copy_pos = dstate->out_pos - off;
        retval = *dstate->copy_pos++;
        dstate->to_copy--;
    } else {
        if (dstate->out_pos >= dstate->out_end)
            corrupt();
        retval = *dstate->in_pos++;
    }
    *dstate->out_pos++ = (unsigned char)retval;
    dstate->ctrl >>= 1;
    return retval;
}

int zqlz_get_next_decomp_char_from_plain(ZQLZ_DecompState *dstate)
{
    if (dstate->in_pos >= dstate->in_end)
        return -1;
    return *dstate->in_pos++;
}

} // namespace
