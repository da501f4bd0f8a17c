/*
 * Operations on the common page layout (see bufpage.h): initialising and
 * checking a header, adding items, and the compactions that remove items of
 * heap pages (PageRepairFragmentation) and of index pages
 * (PageIndexTupleDelete, PageIndexMultiDelete).
 *
 * Every operation that moves data first checks the header's pointers and
 * every line pointer it relies on, and raises its error before it moves
 * anything: a damaged page is reported, never made worse.  The one
 * exception is PageAddItem, whose callers are in the middle of WAL-logged
 * changes: damaged pointers there are a PANIC.
 */
#include "server/storage/page/bufpage.h"

#include <algorithm>
#include <cstring>

#include "port/zq_sort.h"
#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"

namespace
{

/* One live item being moved by a compaction. */
typedef struct ItemIdSortData {
    int offsetindex;      /* 0-based index of its line pointer (after the move) */
    unsigned itemoff;     /* its offset before the move */
    unsigned alignedlen;  /* its length rounded up to 4 */
    ItemIdData olditemid; /* its line pointer before the move */
} ItemIdSortData;

[[noreturn]] void corrupted_page_pointers(int elevel, const PageHeaderData *phdr)
{
    ereport(elevel, (errcode(ERRCODE_DATA_CORRUPTED),
                     errmsg("corrupted page pointers: lower = %u, upper = %u, special = %u",
                            phdr->lower, phdr->upper, phdr->special)));
    /* PANIC does not return either. */
    __builtin_unreachable();
}

/* The four ordering conditions of the header's pointers. */
bool page_pointers_ordered(const PageHeaderData *phdr)
{
    return phdr->lower >= SizeOfPageHeaderData && phdr->lower <= phdr->upper &&
           phdr->upper <= phdr->special && phdr->special <= BLCKSZ;
}

/* The ordering conditions plus a 4-aligned special space, as the
 * compactions that pack items against it require. */
void check_pointers_for_compaction(const PageHeaderData *phdr)
{
    if (!page_pointers_ordered(phdr) || phdr->special != MAXALIGN(phdr->special))
        corrupted_page_pointers(ERROR, phdr);
}

/*
 * Packs the items against the special space, highest offset first, so each
 * item moves toward the end by the total of the gaps below it and never
 * overwrites an item not yet moved.  Gives each item's line pointer its new
 * offset; returns the new upper.
 */
unsigned pack_items(Page page, ItemIdSortData *items, int nitems, bool restoreOldItemIds)
{
    /* By decreasing offset (offsets of a sound page's items differ, so the
     * order among equals does not matter); rows appended to a page sit at
     * falling offsets in line-pointer order, so the items often come
     * sorted already. */
    int sorted = 1;
    while (sorted < nitems && items[sorted - 1].itemoff >= items[sorted].itemoff)
        sorted++;
    if (sorted < nitems)
        zq_sort_unstable_typed(items, Size(nitems), [](const ItemIdSortData &a,
                                                       const ItemIdSortData &b) {
            return int(b.itemoff) - int(a.itemoff);
        });
    unsigned upper = PageGetHeader(page)->special;
    for (int i = 0; i < nitems; i++) {
        ItemIdSortData *item = &items[i];
        ItemId lp = PageGetItemId(page, OffsetNumber(item->offsetindex + 1));
        upper -= item->alignedlen;
        memmove(page + upper, page + item->itemoff, item->alignedlen);
        if (restoreOldItemIds)
            *lp = item->olditemid;
        ItemIdSetOffset(lp, upper);
    }
    return upper;
}

[[noreturn]] void corrupted_item_lengths(unsigned total, unsigned available)
{
    ereport(ERROR,
            (errcode(ERRCODE_DATA_CORRUPTED),
             errmsg("corrupted item lengths: total %u, available space %u", total, available)));
}

[[noreturn]] void corrupted_index_item(unsigned offset, unsigned size)
{
    ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("corrupted item pointer: offset = %u, size = %u", offset, size)));
}

/* A free line pointer: not in use and without space. */
bool item_id_is_free(const ItemIdData *itemId)
{
    return !ItemIdIsUsed(itemId) && ItemIdGetLength(itemId) == 0;
}

/* The first free line pointer of the page at or after from, or limit when
 * there is none.  Pointers in use are skipped four at a time (two 64-bit
 * words, tested for the in-use bit of all four at once): heap pages filled
 * by appends have no free pointer, and a new row looks at every pointer
 * the caller does not know to be in use. */
OffsetNumber first_free_item_id(Page page, OffsetNumber from, OffsetNumber limit)
{
    constexpr uint64 kUsedPair = (uint64(ITEM_USED) << ITEMID_FLAGS_SHIFT) * 0x0000000100000001ULL;
    if (from >= limit)
        return limit;
    const char *pointers = reinterpret_cast<const char *>(PageGetItemId(page, from));
    unsigned count = unsigned(limit) - from;
    unsigned i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64 a, b;
        memcpy(&a, pointers + i * sizeof(ItemIdData), sizeof(a));
        memcpy(&b, pointers + (i + 2) * sizeof(ItemIdData), sizeof(b));
        if ((a & b & kUsedPair) != kUsedPair)
            break;
    }
    for (; i < count; i++) {
        if (item_id_is_free(PageGetItemId(page, OffsetNumber(i + from))))
            return OffsetNumber(i + from);
    }
    return limit;
}

OffsetNumber add_item(Page page, Item item, Size size, OffsetNumber offsetNumber, unsigned flags,
                      OffsetNumber searchFrom);

} // namespace

void PageInit(Page page, Size pageSize, Size specialSize)
{
    specialSize = MAXALIGN(specialSize);
    Assert(pageSize == BLCKSZ);
    Assert(pageSize > specialSize + SizeOfPageHeaderData);

    memset(page, 0, pageSize);
    PageHeader phdr = PageGetHeader(page);
    phdr->lower = SizeOfPageHeaderData;
    phdr->upper = uint16(pageSize - specialSize);
    phdr->special = uint16(pageSize - specialSize);
    phdr->pagesize_version = uint16(pageSize | PAGE_LAYOUT_VERSION);
}

bool PageHeaderIsValid(PageHeader page)
{
    if ((page->pagesize_version & 0xFF00) == BLCKSZ &&
        (page->pagesize_version & 0x00FF) == PAGE_LAYOUT_VERSION && page_pointers_ordered(page) &&
        page->special == MAXALIGN(page->special))
        return true;

    /* An all-zero page was never initialised; that is not damage. */
    const char *bytes = reinterpret_cast<const char *>(page);
    for (int i = 0; i < BLCKSZ; i++)
        if (bytes[i] != 0)
            return false;
    return true;
}

OffsetNumber PageAddItem(Page page, Item item, Size size, OffsetNumber offsetNumber, unsigned flags)
{
    return add_item(page, item, size, offsetNumber, flags, FirstOffsetNumber);
}

OffsetNumber PageAddItemAfterUsed(Page page, Item item, Size size, unsigned flags,
                                  OffsetNumber usedBelow)
{
    return add_item(page, item, size, InvalidOffsetNumber, flags,
                    std::max(usedBelow, OffsetNumber(FirstOffsetNumber)));
}

namespace
{

/* PageAddItem, looking for a free line pointer from searchFrom on. */
OffsetNumber add_item(Page page, Item item, Size size, OffsetNumber offsetNumber, unsigned flags,
                      OffsetNumber searchFrom)
{
    PageHeader phdr = PageGetHeader(page);
    if (!page_pointers_ordered(phdr))
        corrupted_page_pointers(PANIC, phdr);

    /* No item longer than a page fits (and its rounded length must not wrap). */
    if (size > BLCKSZ)
        return InvalidOffsetNumber;

    OffsetNumber limit = OffsetNumber(PageGetMaxOffsetNumber(page) + 1);
    bool needshuffle = false;
    if (OffsetNumberIsValid(offsetNumber)) {
        if (flags & PAGE_ADD_OVERWRITE) {
            if (offsetNumber < limit && !item_id_is_free(PageGetItemId(page, offsetNumber))) {
                elog(WARNING, "will not overwrite a used ItemId");
                return InvalidOffsetNumber;
            }
        } else if (offsetNumber < limit) {
            needshuffle = true; /* the line pointers from here on move up */
        }
    } else {
        /* Reuse the first free line pointer, else append one. */
        offsetNumber = first_free_item_id(page, searchFrom, limit);
    }

    if (offsetNumber > limit) {
        elog(WARNING, "specified item offset is too large");
        return InvalidOffsetNumber;
    }

    int lower = phdr->lower;
    if (offsetNumber == limit || needshuffle)
        lower += int(sizeof(ItemIdData));
    int upper = int(phdr->upper) - int(MAXALIGN(size));
    if (lower > upper)
        return InvalidOffsetNumber;

    ItemId itemId = PageGetItemId(page, offsetNumber);
    if (needshuffle)
        memmove(itemId + 1, itemId, (limit - offsetNumber) * sizeof(ItemIdData));
    ItemIdSet(itemId, unsigned(upper), flags & ITEMID_FLAGS_MASK, unsigned(size));
    if (item != nullptr)
        memcpy(page + upper, item, size);
    phdr->lower = uint16(lower);
    phdr->upper = uint16(upper);
    return offsetNumber;
}

} // namespace

Page PageGetTempPage(Page page, Size specialSize)
{
    Size pageSize = PageGetPageSize(page);
    Size keptSpecial = MAXALIGN(specialSize);
    Page temp = static_cast<Page>(palloc(pageSize));
    memcpy(temp, page, pageSize);

    /* Clear everything between the header and the special space. */
    memset(temp + SizeOfPageHeaderData, 0, pageSize - SizeOfPageHeaderData - keptSpecial);
    PageHeader thdr = PageGetHeader(temp);
    thdr->lower = SizeOfPageHeaderData;
    thdr->upper = uint16(pageSize - keptSpecial);
    return temp;
}

void PageRestoreTempPage(Page tempPage, Page oldPage)
{
    memcpy(oldPage, tempPage, PageGetPageSize(tempPage));
    pfree(tempPage);
}

Size PageGetFreeSpace(Page page)
{
    int space = int(PageGetHeader(page)->upper) - int(PageGetHeader(page)->lower);
    /* Room for the new item's line pointer is reserved. */
    if (space < int(sizeof(ItemIdData)))
        return 0;
    return Size(space) - sizeof(ItemIdData);
}

int PageRepairFragmentation(Page page, OffsetNumber *unused)
{
    PageHeader phdr = PageGetHeader(page);
    check_pointers_for_compaction(phdr);
    unsigned pd_lower = phdr->lower, pd_upper = phdr->upper, pd_special = phdr->special;

    int nline = PageGetMaxOffsetNumber(page);
    int nused = 0;
    for (int i = 0; i < nline; i++) {
        ItemId lp = PageGetItemId(page, OffsetNumber(i + 1));
        if (ItemIdDeleted(lp))
            ItemIdSetFlags(lp, ItemIdGetFlags(lp) & ~unsigned(ITEM_USED | ITEM_DELETE_PENDING));
        if (ItemIdIsUsed(lp))
            nused++;
        else if (unused != nullptr)
            unused[i - nused] = OffsetNumber(i);
    }

    if (nused == 0) {
        /* Every line pointer stays, all free. */
        for (int i = 0; i < nline; i++)
            ItemIdSetLength(PageGetItemId(page, OffsetNumber(i + 1)), 0);
        phdr->upper = uint16(pd_special);
        return nline;
    }

    ItemIdSortData *items = palloc_array<ItemIdSortData>(Size(nused));
    int nitems = 0;
    unsigned totallen = 0;
    for (int i = 0; i < nline; i++) {
        ItemId lp = PageGetItemId(page, OffsetNumber(i + 1));
        if (!ItemIdIsUsed(lp)) {
            ItemIdSetLength(lp, 0);
            continue;
        }
        unsigned itemoff = ItemIdGetOffset(lp);
        if (itemoff < pd_upper || itemoff >= pd_special)
            ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
                            errmsg("corrupted item pointer: %u", itemoff)));
        ItemIdSortData *item = &items[nitems++];
        item->offsetindex = i;
        item->itemoff = itemoff;
        item->alignedlen = unsigned(MAXALIGN(ItemIdGetLength(lp)));
        item->olditemid = *lp;
        totallen += item->alignedlen;
    }
    if (totallen > pd_special - pd_lower)
        corrupted_item_lengths(totallen, pd_special - pd_lower);

    phdr->upper = uint16(pack_items(page, items, nitems, false));
    pfree(items);
    return nline - nused;
}

void PageIndexTupleDelete(Page page, OffsetNumber offnum)
{
    PageHeader phdr = PageGetHeader(page);
    /* Unlike the multi-item delete, no alignment of special is required. */
    if (!page_pointers_ordered(phdr))
        corrupted_page_pointers(ERROR, phdr);

    int nline = PageGetMaxOffsetNumber(page);
    if (offnum == 0 || offnum > nline)
        elog(ERROR, "invalid index offnum: %u", unsigned(offnum));

    ItemId tup = PageGetItemId(page, offnum);
    unsigned size = ItemIdGetLength(tup);
    unsigned offset = ItemIdGetOffset(tup);
    if (offset < phdr->upper || offset + size > phdr->special || offset != MAXALIGN(offset) ||
        size != MAXALIGN(size))
        corrupted_index_item(offset, size);

    /* Close the gap in the line pointer array. */
    int nbytes = int(phdr->lower) - (SizeOfPageHeaderData + int(sizeof(ItemIdData)) * offnum);
    if (nbytes > 0)
        memmove(tup, tup + 1, Size(nbytes));

    /* Close the gap in the item data: what lay below the item moves up. */
    char *addr = page + phdr->upper;
    if (offset > phdr->upper)
        memmove(addr + size, addr, offset - phdr->upper);

    phdr->upper = uint16(phdr->upper + size);
    phdr->lower = uint16(phdr->lower - sizeof(ItemIdData));

    /* Items that lay below the deleted one moved up by its size. */
    if (!PageIsEmpty(page)) {
        for (int i = 1; i <= nline - 1; i++) {
            ItemId ii = PageGetItemId(page, OffsetNumber(i));
            if (ItemIdGetOffset(ii) <= offset)
                ItemIdSetOffset(ii, ItemIdGetOffset(ii) + size);
        }
    }
}

void PageIndexMultiDelete(Page page, OffsetNumber *itemnos, int nitems)
{
    /* One or two items: the simple path needs no sorting and no memory;
     * the last first, so the earlier number stays valid. */
    if (nitems <= 2) {
        while (--nitems >= 0)
            PageIndexTupleDelete(page, itemnos[nitems]);
        return;
    }

    PageHeader phdr = PageGetHeader(page);
    check_pointers_for_compaction(phdr);
    unsigned pd_lower = phdr->lower, pd_upper = phdr->upper, pd_special = phdr->special;

    /* Collect the items to keep; the page is not touched until every check
     * has passed. */
    int nline = PageGetMaxOffsetNumber(page);
    ItemIdSortData *items = palloc_array<ItemIdSortData>(Size(nline > 0 ? nline : 1));
    int nused = 0;
    int nextitm = 0;
    unsigned totallen = 0;
    for (int offnum = FirstOffsetNumber; offnum <= nline; offnum++) {
        ItemId lp = PageGetItemId(page, OffsetNumber(offnum));
        unsigned size = ItemIdGetLength(lp);
        unsigned offset = ItemIdGetOffset(lp);
        if (offset < pd_upper || offset + size > pd_special || offset != MAXALIGN(offset))
            corrupted_index_item(offset, size);

        if (nextitm < nitems && offnum == itemnos[nextitm]) {
            nextitm++;
            continue;
        }
        ItemIdSortData *item = &items[nused];
        item->offsetindex = nused;
        item->itemoff = offset;
        item->olditemid = *lp;
        item->alignedlen = unsigned(MAXALIGN(size));
        totallen += item->alignedlen;
        nused++;
    }

    /* Unsorted, duplicate or out-of-range numbers leave some unmatched. */
    if (nextitm != nitems)
        elog(ERROR, "incorrect index offsets supplied");
    if (totallen > pd_special - pd_lower)
        corrupted_item_lengths(totallen, pd_special - pd_lower);

    unsigned upper = pack_items(page, items, nused, true);
    phdr->lower = uint16(SizeOfPageHeaderData + nused * sizeof(ItemIdData));
    phdr->upper = uint16(upper);
    pfree(items);
}
