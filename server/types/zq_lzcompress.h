/*
 * Compression of long values before they are stored.
 *
 * The format (part of the stored form of every table):
 *
 *   ZQLZ_Header { size word, raw size } followed by the body.
 *
 * The size word holds the total size (header included) in its low 30 bits;
 * the caller keeps its own flag bits in the top two.  When size == raw size
 * + 8 the body is the raw bytes stored plain.  Otherwise the body is a series
 * of groups: a control byte, then up to eight items, bit i (least
 * significant first) telling whether item i is a literal byte (0) or a tag
 * (1).  A tag copies length bytes starting offset bytes back in the output:
 *
 *   byte 0: offset bits 8..11 in the high nibble; length - 3 in the low
 *           nibble, or 15 when a third byte follows
 *   byte 1: offset bits 0..7
 *   byte 2: length - 18 (only when the low nibble of byte 0 is 15)
 *
 * so lengths run from 3 to 273 and offsets from 1 to 4095 (the compressor
 * writes at most 4094).  A length larger than the offset repeats the last
 * offset bytes.
 *
 * Compression uses process-global history tables and is not re-entrant.
 * Decompression checks every item against both buffers and raises
 * "compressed data is corrupt" (XX001) on damaged input.
 */
#ifndef ZQ_TYPES_ZQ_LZCOMPRESS_H
#define ZQ_TYPES_ZQ_LZCOMPRESS_H

#include "server/foundation/c.h"

struct ZQLZ_Header {
    int32 varsize; /* total size in the low 30 bits; flag bits above */
    int32 rawsize; /* uncompressed size */
};
static_assert(sizeof(ZQLZ_Header) == 8, "ZQLZ_Header is two int32 words");

#define ZQLZ_HDRSZ ((int32)sizeof(ZQLZ_Header))
/* Room the destination of zqlz_compress needs for an input of _dlen bytes. */
#define ZQLZ_MAX_OUTPUT(_dlen) ((_dlen) + 12)
#define ZQLZ_RAW_SIZE(_lzdata) ((_lzdata)->rawsize)
#define ZQLZ_SIZE(_lzdata) ((_lzdata)->varsize & 0x3FFFFFFF)
#define ZQLZ_IS_COMPRESSED(_lzdata) (ZQLZ_SIZE(_lzdata) != (_lzdata)->rawsize + ZQLZ_HDRSZ)

/* When compression pays off, and how hard the match search tries. */
struct ZQLZ_Strategy {
    int32 minimum_input_size;      /* shorter inputs are stored plain */
    int32 accept_any_size;         /* from this size on, any saving will do */
    int32 minimum_saving_percent;  /* otherwise this saving is required (0..99) */
    int32 good_match_length;       /* stop searching at a match this long (17..273; 0: never) */
    int32 good_match_drop_percent; /* lowered by this percentage per entry examined */
};

extern const ZQLZ_Strategy *const ZQLZ_strategy_default;
extern const ZQLZ_Strategy *const ZQLZ_strategy_always;
extern const ZQLZ_Strategy *const ZQLZ_strategy_never;

/*
 * Compresses slen bytes into dest, which must hold ZQLZ_MAX_OUTPUT(slen)
 * bytes; a null strategy means the default.  Returns the size word written
 * (header included, no flag bits).  The result is stored plain when the
 * strategy's saving is not reached.
 */
int zqlz_compress(const char *source, int32 slen, ZQLZ_Header *dest, const ZQLZ_Strategy *strategy);

/*
 * Expands source into dest, which must hold ZQLZ_RAW_SIZE(source) bytes;
 * returns the number of bytes written (the raw size).  The size word tells
 * how many bytes of source may be read.
 */
int zqlz_decompress(const ZQLZ_Header *source, char *dest);

/*
 * Byte-at-a-time reading of a value.  zqlz_decomp_init prepares the state for
 * either form (plain or compressed); next_char then returns the next byte
 * (0..255) or -1 at the end.  The output buffer receives the bytes produced
 * (it must hold the raw size), since later tags copy from them.
 */
struct ZQLZ_DecompState {
    unsigned char *out_start; /* the output buffer */
    unsigned char *in_pos;    /* next input byte */
    unsigned char *in_end;    /* end of the input */
    unsigned char *out_pos;   /* next output byte */
    unsigned char *copy_pos;  /* source of the tag being copied */
    int (*next_char)(ZQLZ_DecompState *dstate);
    int to_copy;            /* bytes left of the current tag */
    int ctrl_count;         /* items left under the current control byte */
    unsigned char ctrl;     /* current control byte, consumed bits shifted out */
    unsigned char *out_end; /* end of the output buffer (bounds checks) */
};

void zqlz_decomp_init(ZQLZ_DecompState *dstate, const ZQLZ_Header *source, unsigned char *outbuf);

#define zqlz_decomp_getchar(_ds) ((*(_ds)->next_char)((_ds)))

#endif
