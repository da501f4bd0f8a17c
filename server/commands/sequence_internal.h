/*
 * The stored form of a sequence, shared by the commands and functions
 * (sequence.cpp) and the WAL records (sequence_xlog.cpp).
 *
 * A sequence is a relation of kind 'S' with one page: block 0 holds the
 * standard page header, one row at line pointer 1 and a 4-byte special
 * space holding SEQ_MAGIC.  The row's data area is FormData_zq_sequence,
 * whose int8 fields lie at 4-aligned offsets as every stored int8 does;
 * the struct is packed to 4 so that its member offsets are the stored
 * ones, and rows are read and written through it only inside the page.
 */
#ifndef ZQ_COMMANDS_SEQUENCE_INTERNAL_H
#define ZQ_COMMANDS_SEQUENCE_INTERNAL_H

#include <cstddef>

#include "server/catalog/rel.h"
#include "server/foundation/c.h"
#include "server/storage/buffer/buf.h"
#include "server/storage/relfilenode.h"
#include "server/transam/xlogdefs.h"

#pragma pack(push, 4)
struct FormData_zq_sequence {
    NameData sequence_name;
    int64 last_value;
    int64 increment_by;
    int64 max_value;
    int64 min_value;
    int64 cache_value;
    int64 log_cnt;
    bool is_cycled;
    bool is_called;
};
#pragma pack(pop)

static_assert(offsetof(FormData_zq_sequence, last_value) == 64);
static_assert(offsetof(FormData_zq_sequence, increment_by) == 72);
static_assert(offsetof(FormData_zq_sequence, max_value) == 80);
static_assert(offsetof(FormData_zq_sequence, min_value) == 88);
static_assert(offsetof(FormData_zq_sequence, cache_value) == 96);
static_assert(offsetof(FormData_zq_sequence, log_cnt) == 104);
static_assert(offsetof(FormData_zq_sequence, is_cycled) == 112);
static_assert(offsetof(FormData_zq_sequence, is_called) == 113);
static_assert(alignof(FormData_zq_sequence) == 4);

typedef FormData_zq_sequence *Form_zq_sequence;

namespace zq_sequence
{

/* Bytes of the row's data area (the struct's tail padding is not stored). */
constexpr uint32 SEQ_DATA_LENGTH = offsetof(FormData_zq_sequence, is_called) + 1;

/* Column numbers, in the order of the struct. */
enum SeqColumn {
    SEQ_COL_NAME = 1,
    SEQ_COL_LASTVAL,
    SEQ_COL_INCBY,
    SEQ_COL_MAXVALUE,
    SEQ_COL_MINVALUE,
    SEQ_COL_CACHE,
    SEQ_COL_LOG,
    SEQ_COL_CYCLE,
    SEQ_COL_CALLED,
    SEQ_COL_LASTCOL = SEQ_COL_CALLED
};

constexpr uint32 SEQ_MAGIC = 0x1717;
constexpr Size SEQ_SPECIAL_SIZE = sizeof(uint32);

/* Record type in the high four bits of the info byte. */
constexpr uint8 XLOG_SEQ_LOG = 0x00;
constexpr uint32 SizeOfSeqRecordHeader = sizeof(RelFileNode);
static_assert(sizeof(RelFileNode) == 12);

/* Sets up an empty block 0 (header, special space with the magic). */
void init_sequence_page(char *page);
/* Whether block 0 carries the magic; the magic found goes to *magic. */
bool sequence_page_magic_ok(char *page, uint32 *magic);

/* Writes the WAL record of a sequence: its file node and the bytes given
 * (a row, or the page's whole tuple area). */
XLogRecPtr log_sequence_tuple(Relation rel, char *tuple, uint32 len);

} // namespace zq_sequence

#endif
