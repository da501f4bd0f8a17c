/*
 * Gives backend tests a small two-column table to fill, thin out and inspect. Table creation,
 * inserts and deletes work directly on the heap and catalog routines in the caller's transaction,
 * and each ends by advancing the command counter so that later steps see its changes. Inserts keep
 * the indexes in step, while deletes leave the index entries behind, which gives a later VACUUM
 * something to remove. SQL text instead goes through the simple query path with stderr diverted to
 * a temporary file. The index checker then compares two views of the result: raw B-tree leaf
 * entries against heap slots, and index scans against a sequential scan.
 */
#include "tests/unit/commands/vacuum_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "server/access/btree/nbtree.h"
#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/heap.h"
#include "server/catalog/index.h"
#include "server/catalog/indexing.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/commands/indexcmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/nodes/makefuncs.h"
#include "server/process/simple_query.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/page/bufpage.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/datum.h"
#include "server/types/varlena.h"

namespace vactest
{

constexpr Oid kBtreeAm = 403;

namespace
{

void create_index(Oid relid, const char *name, AttrNumber attno, Oid type)
{
    IndexInfo *ii = makeNode(IndexInfo);
    ii->ii_NumIndexAttrs = 1;
    ii->ii_KeyAttrNumbers = palloc_array(AttrNumber, INDEX_MAX_KEYS);
    ii->ii_KeyAttrNumbers[0] = attno;
    Oid classes[1] = {GetDefaultOpClass(type, kBtreeAm)};
    index_create(relid, name, 0, ii, kBtreeAm, 0, classes, false, false, true, false);
    // Makes the new catalog rows visible to later commands of the same transaction, including a
    // second index build or the first insert.
    CommandCounterIncrement();
}

} // namespace

Oid CreateTable(const char *name, bool indexed, bool textIndex)
{
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "k", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "t", TEXTOID, -1, 0);
    Oid relid = heap_create_with_catalog(name, ZQ_CATALOG_NAMESPACE, 0, 0, 10, desc, 'r', false,
                                         true, 0, 0, true);
    // The index builds below look the table up by OID, so its catalog rows must be visible first.
    CommandCounterIncrement();
    if (indexed)
        create_index(relid, (std::string(name) + "_k").c_str(), 1, INT4OID);
    if (textIndex)
        create_index(relid, (std::string(name) + "_t").c_str(), 2, TEXTOID);
    return relid;
}

// Expects tup->t_self to hold the row's stored position already, because that is the pointer
// written into the index entries.
void InsertIndexEntries(Relation rel, HeapTuple tup)
{
    List *indexoids = RelationGetIndexList(rel);
    ListCell *lc;
    foreach (lc, indexoids) {
        Relation index = index_open(lfirst_oid(lc));
        IndexInfo *ii = BuildIndexInfo(index);
        Datum values[INDEX_MAX_KEYS];
        bool isnull[INDEX_MAX_KEYS];
        // Key numbers are heap column numbers, so an index on t reads column 2 of the row into
        // values[0].
        for (int k = 0; k < ii->ii_NumIndexAttrs; k++)
            values[k] = heap_getattr(tup, ii->ii_KeyAttrNumbers[k], rel->tupleDesc, &isnull[k]);
        index_insert(index, values, isnull, &tup->t_self, rel, false);
        index_close(index);
    }
    list_free(indexoids);
}

void InsertRows(Oid relid, int from, int n)
{
    Relation rel = heap_open(relid, RowExclusiveLock);
    for (int i = from; i < from + n; i++) {
        // "row " plus 36 zero-padded digits is 40 characters, and the 41st byte holds the
        // terminator. Every row with a non-negative k thus has the same text length, which keeps
        // the number of rows per page predictable.
        char text[41];
        snprintf(text, sizeof(text), "row %036d", i);
        Datum values[2] = {Int32GetDatum(i),
                           PointerGetDatum(text_from_bytes(text, (int)strlen(text)))};
        bool isnull[2] = {false, false};
        HeapTuple tup = heap_form_tuple(rel->tupleDesc, values, isnull);
        // Must come before the index step, since storing the row is what sets tup->t_self.
        simple_heap_insert(rel, tup);
        InsertIndexEntries(rel, tup);
        heap_freetuple(tup);
    }
    heap_close(rel, RowExclusiveLock);
    CommandCounterIncrement();
}

// Scans with SnapshotNow and passes pred both k and the block the row sits in, so a caller can
// empty chosen pages, such as a table's tail.
int DeleteRows(Oid relid, const std::function<bool(int32 k, BlockNumber blk)> &pred)
{
    Relation rel = heap_open(relid, RowExclusiveLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    HeapTuple tup;
    int n = 0;
    while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        bool isnull;
        int32 k = DatumGetInt32(heap_getattr(tup, 1, rel->tupleDesc, &isnull));
        if (pred(k, ItemPointerGetBlockNumber(&tup->t_self))) {
            simple_heap_delete(rel, &tup->t_self);
            n++;
        }
    }
    heap_endscan(scan);
    heap_close(rel, RowExclusiveLock);
    CommandCounterIncrement();
    return n;
}

std::string RunSql(const char *sql)
{
    /* Reports at INFO and above go to the log that is captured here. */
    log_min_messages = INFO;
    if (MessageContext == nullptr)
        MessageContext =
            AllocSetContextCreate(TopMemoryContext, "MessageContext", 0, 8192, 8 * 1024 * 1024);
    char path[] = "/tmp/zq_vacuum_reportsXXXXXX";
    int fd = mkstemp(path);
    // Pushes out text already buffered, which would otherwise land in the capture file.
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    close(fd);
    // Flushes before switching back, so the last buffered reports still reach the file; run on
    // both the normal and the error path.
    auto restore = [&] {
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
    };
    ZQ_TRY();
    {
        // Frees what the previous statement left here, so sql must not itself live in
        // MessageContext.
        MemoryContextResetAndDeleteChildren(MessageContext);
        exec_simple_query(sql);
    }
    ZQ_CATCH();
    {
        // Puts stderr back and removes the file before the error travels on, so an outer handler
        // reports to the real stderr. The captured text is dropped in this case.
        restore();
        unlink(path);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    restore();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str();
}

void ClassCounts(Oid relid, int32 *relpages, float4 *reltuples)
{
    HeapTuple tup = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    // On a missing row this records a failure and returns at once, leaving both outputs unwritten.
    ASSERT_NE(tup, nullptr);
    auto *form = (Form_zq_class)GETSTRUCT(tup);
    *relpages = form->relpages;
    *reltuples = form->reltuples;
    heap_freetuple(tup);
}

namespace
{

/* Every leaf entry of the B-tree must point at a used heap slot whose row
 * has the entry's key. */
void check_btree_leaves(Relation heap, Relation index, IndexCheck *result)
{
    AttrNumber attno = BuildIndexInfo(index)->ii_KeyAttrNumbers[0];
    BlockNumber nblocks = RelationGetNumberOfBlocks(index);
    // Block 0 is the B-tree's metapage and holds no entries, so the walk starts at 1.
    for (BlockNumber blk = 1; blk < nblocks; blk++) {
        Buffer buf = ReadBuffer(index, blk);
        LockBuffer(buf, BUF_SHARE);
        Page page = BufferGetPage(buf);
        BTPageTrailer *opaque = BTPageGetTrailer(page);
        // Skips uninitialised pages, inner pages, and pages deleted or half-dead that scans ignore
        // as well.
        if (!PageIsNew(page) && P_ISLEAF(opaque) && !P_IGNORE(opaque)) {
            // On a page with a right sibling the first item is the high key, a bound and not an
            // entry; P_FIRSTDATAKEY steps past it.
            for (OffsetNumber off = P_FIRSTDATAKEY(opaque); off <= PageGetMaxOffsetNumber(page);
                 off++) {
                auto itup = (IndexTuple)PageGetItem(page, PageGetItemId(page, off));
                bool isnull;
                Datum key = index_getattr(itup, 1, index->tupleDesc, &isnull);
                result->entries++;
                Buffer hbuf = ReadBuffer(heap, ItemPointerGetBlockNumber(&itup->t_tid));
                Page hpage = BufferGetPage(hbuf);
                OffsetNumber hoff = ItemPointerGetOffsetNumber(&itup->t_tid);
                // Stays false for an offset past the page's last slot, an unused slot or a
                // differing key, so all three count as bad.
                bool good = false;
                if (hoff <= PageGetMaxOffsetNumber(hpage)) {
                    ItemId lp = PageGetItemId(hpage, hoff);
                    if (ItemIdIsUsed(lp)) {
                        HeapTupleData htup;
                        htup.t_data = (HeapTupleHeader)PageGetItem(hpage, lp);
                        htup.t_len = ItemIdGetLength(lp);
                        Datum hkey = heap_getattr(&htup, attno, heap->tupleDesc, &isnull);
                        Form_zq_attribute att = heap->tupleDesc->attrs[attno - 1];
                        // Compares by value or by bytes according to the heap column's type, so
                        // one check serves both int4 and text keys.
                        good = datumIsEqual(hkey, key, att->attbyval, att->attlen);
                    }
                }
                ReleaseBuffer(hbuf);
                if (!good)
                    result->bad_entries++;
            }
        }
        LockBuffer(buf, BUF_UNLOCK);
        ReleaseBuffer(buf);
    }
}

} // namespace

IndexCheck CheckIndexes(Oid relid)
{
    IndexCheck result;
    Relation heap = heap_open(relid, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(heap, SnapshotNow, 0, nullptr);
    HeapTuple tup;
    bool isnull;
    while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        result.heap_rows++;
        result.heap_sum += DatumGetInt32(heap_getattr(tup, 1, heap->tupleDesc, &isnull));
        if (tup->t_data->t_infomask & (TUP_MOVED_IN | TUP_MOVED_OFF))
            result.moved_bits++;
    }
    // The heap totals are complete from here on; the loop below measures each index against them.
    heap_endscan(scan);

    List *indexes = RelationGetIndexList(heap);
    bool first = true;
    ListCell *lc;
    foreach (lc, indexes) {
        Relation index = index_open(lfirst_oid(lc));
        // Adds to running totals, so two indexes over 100 rows give 200 entries.
        check_btree_leaves(heap, index, &result);
        long rows = 0, sum = 0;
        IndexScanDescriptor iscan = index_beginscan(heap, index, SnapshotNow, 0, nullptr);
        while ((tup = index_getnext(iscan, ForwardScanDirection)) != nullptr) {
            rows++;
            // The scan returns heap rows, so column 1 is k even when the index is on t.
            sum += DatumGetInt32(heap_getattr(tup, 1, heap->tupleDesc, &isnull));
        }
        index_endscan(iscan);
        if (first) {
            result.index_rows = rows;
            result.index_sum = sum;
            first = false;
        }
        // The sum catches what a count misses: keys 0, 1, 2 and 0, 1, 1 both give three rows, but
        // sums of 3 and 2.
        if (rows != result.heap_rows || sum != result.heap_sum)
            result.indexes_disagreeing++;
        index_close(index);
    }
    heap_close(heap, AccessShareLock);
    return result;
}

} // namespace vactest
