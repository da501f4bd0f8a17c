/*
 * The page layout shared by every relation file (heap, index, sequence).
 *
 * An 8192-byte page holds a 20-byte header, an array of 4-byte line
 * pointers growing up from the header, item data growing down from the end,
 * and an optional special space at the very end that belongs to the access
 * method:
 *
 *     | header | linp 1 | linp 2 | ... -> free <- ... | item 2 | item 1 | special |
 *     0        20               lower              upper              special   8192
 *
 * The header is byte-exact (little-endian, the LSN as two u32).  A line
 * pointer is one u32: offset in bits 0-14, flags in bits 15-16 (ITEM_USED,
 * ITEM_DELETE_PENDING), length in bits 17-31; it is always read and written
 * with shifts and masks.  Items start at multiples of 4 and take their
 * length rounded up to 4; the bytes of that rounding are not written.
 *
 * A sane header has 20 <= lower <= upper <= special <= 8192, special a
 * multiple of 4, page size 8192 and layout version 3; an all-zero page
 * (never initialised: a hole, or a block read beyond the end of a file) is
 * valid too.  These operations take no locks: a page in a shared buffer is
 * changed under the buffer's exclusive content lock, and compacted only
 * under its cleanup lock.
 */
#ifndef ZQ_STORAGE_PAGE_BUFPAGE_H
#define ZQ_STORAGE_PAGE_BUFPAGE_H

#include "server/storage/itemptr.h"
#include "server/transam/xlogdefs.h"

typedef char *Page;
typedef char *Item;

/* ---- Line pointers ---- */

typedef uint32 ItemIdData;
typedef ItemIdData *ItemId;

/* Line pointer flags (the 2-bit field). */
#define ITEM_USED 0x01           /* refers to a live item */
#define ITEM_DELETE_PENDING 0x02 /* the item is marked for removal */

/* PageAddItem flag: overwrite a free line pointer instead of shifting. */
#define PAGE_ADD_OVERWRITE 0x10

#define ITEMID_OFFSET_MASK 0x7FFFu
#define ITEMID_FLAGS_SHIFT 15
#define ITEMID_FLAGS_MASK 0x3u
#define ITEMID_LENGTH_SHIFT 17
#define ITEMID_LENGTH_MASK 0x7FFFu

static inline unsigned ItemIdGetOffset(const ItemIdData *itemId)
{
    return *itemId & ITEMID_OFFSET_MASK;
}

static inline unsigned ItemIdGetFlags(const ItemIdData *itemId)
{
    return (*itemId >> ITEMID_FLAGS_SHIFT) & ITEMID_FLAGS_MASK;
}

static inline unsigned ItemIdGetLength(const ItemIdData *itemId)
{
    return (*itemId >> ITEMID_LENGTH_SHIFT) & ITEMID_LENGTH_MASK;
}

static inline bool ItemIdIsUsed(const ItemIdData *itemId)
{
    return (ItemIdGetFlags(itemId) & ITEM_USED) != 0;
}

static inline bool ItemIdDeleted(const ItemIdData *itemId)
{
    return (ItemIdGetFlags(itemId) & ITEM_DELETE_PENDING) != 0;
}

static inline void ItemIdSet(ItemId itemId, unsigned offset, unsigned flags, unsigned length)
{
    *itemId = (offset & ITEMID_OFFSET_MASK) | ((flags & ITEMID_FLAGS_MASK) << ITEMID_FLAGS_SHIFT) |
              ((length & ITEMID_LENGTH_MASK) << ITEMID_LENGTH_SHIFT);
}

static inline void ItemIdSetOffset(ItemId itemId, unsigned offset)
{
    ItemIdSet(itemId, offset, ItemIdGetFlags(itemId), ItemIdGetLength(itemId));
}

static inline void ItemIdSetFlags(ItemId itemId, unsigned flags)
{
    ItemIdSet(itemId, ItemIdGetOffset(itemId), flags, ItemIdGetLength(itemId));
}

static inline void ItemIdSetLength(ItemId itemId, unsigned length)
{
    ItemIdSet(itemId, ItemIdGetOffset(itemId), ItemIdGetFlags(itemId), length);
}

/* ---- The page header ---- */

typedef struct PageHeaderData {
    XLogRecPtr lsn;          /* last WAL record that changed the page */
    TimeLineID tli;          /* its timeline */
    uint16 lower;            /* start of free space */
    uint16 upper;            /* end of free space */
    uint16 special;          /* start of the special space */
    uint16 pagesize_version; /* page size | layout version */
} PageHeaderData;

typedef PageHeaderData *PageHeader;

#define SizeOfPageHeaderData 20
static_assert(sizeof(PageHeaderData) == SizeOfPageHeaderData);
static_assert(offsetof(PageHeaderData, lsn) == 0 && offsetof(PageHeaderData, tli) == 8);
static_assert(offsetof(PageHeaderData, lower) == 12 && offsetof(PageHeaderData, upper) == 14);
static_assert(offsetof(PageHeaderData, special) == 16 &&
              offsetof(PageHeaderData, pagesize_version) == 18);

#define PAGE_LAYOUT_VERSION 3

static inline PageHeader PageGetHeader(Page page)
{
    return reinterpret_cast<PageHeader>(page);
}

static inline bool PageIsEmpty(Page page)
{
    return PageGetHeader(page)->lower <= SizeOfPageHeaderData;
}

/* Never initialised: an all-zero page has upper 0. */
static inline bool PageIsNew(Page page)
{
    return PageGetHeader(page)->upper == 0;
}

static inline Size PageGetPageSize(Page page)
{
    return Size(PageGetHeader(page)->pagesize_version & 0xFF00);
}

static inline unsigned PageGetPageLayoutVersion(Page page)
{
    return PageGetHeader(page)->pagesize_version & 0x00FF;
}

/* The highest offset number in use (0 when there are no line pointers). */
static inline OffsetNumber PageGetMaxOffsetNumber(Page page)
{
    unsigned lower = PageGetHeader(page)->lower;
    return lower <= SizeOfPageHeaderData ? 0 : OffsetNumber((lower - SizeOfPageHeaderData) / 4);
}

static inline ItemId PageGetItemId(Page page, OffsetNumber offsetNumber)
{
    Assert(offsetNumber >= FirstOffsetNumber);
    return reinterpret_cast<ItemId>(page + SizeOfPageHeaderData) + (offsetNumber - 1);
}

static inline Item PageGetItem(Page page, const ItemIdData *itemId)
{
    Assert(ItemIdIsUsed(itemId));
    return page + ItemIdGetOffset(itemId);
}

static inline char *PageGetSpecialPointer(Page page)
{
    return page + PageGetHeader(page)->special;
}

static inline Size PageGetSpecialSize(Page page)
{
    return PageGetPageSize(page) - PageGetHeader(page)->special;
}

static inline XLogRecPtr PageGetLSN(Page page)
{
    return PageGetHeader(page)->lsn;
}

static inline void PageSetLSN(Page page, XLogRecPtr lsn)
{
    PageGetHeader(page)->lsn = lsn;
}

static inline TimeLineID PageGetTLI(Page page)
{
    return PageGetHeader(page)->tli;
}

static inline void PageSetTLI(Page page, TimeLineID tli)
{
    PageGetHeader(page)->tli = tli;
}

/* ---- Operations ---- */

void PageInit(Page page, Size pageSize, Size specialSize);
bool PageHeaderIsValid(PageHeader page);
OffsetNumber PageAddItem(Page page, Item item, Size size, OffsetNumber offsetNumber,
                         unsigned flags);
/* PageAddItem at the first free line pointer or the end, where the caller
 * knows every line pointer below usedBelow to be in use.  A null item
 * leaves the size bytes reserved for the caller to write. */
OffsetNumber PageAddItemAfterUsed(Page page, Item item, Size size, unsigned flags,
                                  OffsetNumber usedBelow);
Page PageGetTempPage(Page page, Size specialSize);
void PageRestoreTempPage(Page tempPage, Page oldPage);
Size PageGetFreeSpace(Page page);
int PageRepairFragmentation(Page page, OffsetNumber *unused);
void PageIndexTupleDelete(Page page, OffsetNumber offset);
void PageIndexMultiDelete(Page page, OffsetNumber *itemnos, int nitems);

#endif
