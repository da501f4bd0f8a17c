/*
 * Byte-level operations on large objects (see inv_api.h).
 *
 * zq_largeobject and its (loid, lopageno) index are opened once per
 * transaction, on first need, under the top transaction's resource owner:
 * the references then belong to the whole transaction even when the first
 * operation runs inside a subtransaction or a portal, and
 * close_lo_relation ends them.
 *
 * Reads and writes walk the object's pages in page order through the
 * index, from the page of the current offset on.  A write updates the
 * pages it touches and inserts the missing ones; the new row versions
 * belong to the current command, which a writable descriptor's SnapshotNow
 * does not see, so the walk never meets its own output.  The command
 * counter is advanced after every create, write and drop so that the next
 * operation of the transaction sees the change.
 *
 * Invariants: a descriptor's offset never exceeds MAX_LARGE_OBJECT_SIZE,
 * and no write lets an object grow beyond it, so offsets and sizes fit in
 * a signed 32-bit integer.
 */
#include "server/storage/large_object/inv_api.h"

#include <algorithm>
#include <cstring>

#include "server/access/btree/nbtree.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/indexing.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_largeobject.h"
#include "server/commands/defrem.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/resowner.h"
#include "server/transam/xact.h"

namespace
{

/* The catalog and its index, open for the current transaction or null. */
Relation lo_heap_r = nullptr;
Relation lo_index_r = nullptr;

void open_lo_relation(void)
{
    if (lo_heap_r != nullptr && lo_index_r != nullptr)
        return;
    ResourceOwner currentOwner = CurrentResourceOwner;
    ZQ_TRY();
    {
        CurrentResourceOwner = TopTransactionResourceOwner;
        if (lo_heap_r == nullptr)
            lo_heap_r = heap_open(ZQ_LARGEOBJECT_RELATION_ID, RowExclusiveLock);
        if (lo_index_r == nullptr)
            lo_index_r = index_open(ZQ_LARGEOBJECT_LOID_PN_INDEX_ID);
    }
    ZQ_CATCH();
    {
        CurrentResourceOwner = currentOwner;
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    CurrentResourceOwner = currentOwner;
}

/* The page row's data, uncompressed; *pfreeit when it is a copy. */
bytea *page_data(HeapTuple tuple, bool *pfreeit)
{
    bool isnull;
    Datum d = heap_getattr(tuple, Anum_zq_largeobject_lodata, RelationGetDescr(lo_heap_r), &isnull);
    Assert(!isnull);
    auto *datafield = reinterpret_cast<bytea *>(DatumGetPointer(d));
    *pfreeit = false;
    if (VARATT_IS_EXTENDED(datafield)) {
        datafield = reinterpret_cast<bytea *>(zq_detoast_datum(reinterpret_cast<varlena *>(datafield)));
        *pfreeit = true;
    }
    if (VARSIZE(datafield) < VARHDRSZ || VARSIZE(datafield) - VARHDRSZ > LOBLKSIZE)
        elog(ERROR, "invalid VARSIZE(data)");
    return datafield;
}

/* An index scan of the object's pages from page firstpage on, in order. */
IndexScanDescriptor begin_page_scan(const LargeObjectDescriptor *obj_desc, int32 firstpage,
                                    ScanKeyData skey[2])
{
    ScanKeyInit(&skey[0], 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(obj_desc->id));
    ScanKeyInit(&skey[1], 2, BTGreaterEqualStrategyNumber, F_INT4GE, Int32GetDatum(firstpage));
    return index_beginscan(lo_heap_r, lo_index_r, obj_desc->snapshot, 2, skey);
}

/* The object's size under the descriptor's snapshot: the end of its last
 * page's data. */
int64 inv_getsize(LargeObjectDescriptor *obj_desc)
{
    open_lo_relation();
    ScanKeyData skey;
    ScanKeyInit(&skey, 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(obj_desc->id));
    IndexScanDescriptor sd =
        index_beginscan(lo_heap_r, lo_index_r, obj_desc->snapshot, 1, &skey);
    HeapTuple tuple = index_getnext(sd, BackwardScanDirection);
    if (tuple == nullptr) {
        index_endscan(sd);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("large object %u does not exist", obj_desc->id)));
    }
    auto *form = reinterpret_cast<Form_zq_largeobject>(GETSTRUCT(tuple));
    bool pfreeit;
    bytea *datafield = page_data(tuple, &pfreeit);
    int64 size = int64(form->lopageno) * LOBLKSIZE + (VARSIZE(datafield) - VARHDRSZ);
    if (pfreeit)
        pfree(datafield);
    index_endscan(sd);
    return size;
}

} // namespace

Oid inv_create(Oid lobjId)
{
    if (!OidIsValid(lobjId)) {
        open_lo_relation();
        lobjId = GetNewOidWithIndex(lo_heap_r, lo_index_r);
    }
    LargeObjectCreate(lobjId);
    CommandCounterIncrement();
    return lobjId;
}

LargeObjectDescriptor *inv_open(Oid lobjId, int flags)
{
    Snapshot snapshot;
    int descflags;
    if (flags & INV_WRITE) {
        snapshot = SnapshotNow;
        descflags = IFS_WRLOCK | IFS_RDLOCK;
    } else if (flags & INV_READ) {
        /* Every statement and fast-path call sets one. */
        Assert(ActiveSnapshot != nullptr);
        snapshot = CopySnapshot(ActiveSnapshot);
        descflags = IFS_RDLOCK;
    } else {
        elog(ERROR, "invalid flags: %d", flags);
    }
    if (!LargeObjectExists(lobjId, snapshot)) {
        if (snapshot != SnapshotNow)
            FreeSnapshot(snapshot);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("large object %u does not exist", lobjId)));
    }
    auto *desc = palloc_object(LargeObjectDescriptor);
    desc->id = lobjId;
    desc->snapshot = snapshot;
    desc->subid = GetCurrentSubTransactionId();
    desc->offset = 0;
    desc->flags = descflags;
    return desc;
}

void inv_close(LargeObjectDescriptor *obj_desc)
{
    Assert(obj_desc != nullptr);
    if (obj_desc->snapshot != SnapshotNow)
        FreeSnapshot(obj_desc->snapshot);
    pfree(obj_desc);
}

int inv_drop(Oid lobjId)
{
    LargeObjectDrop(lobjId);
    DeleteComments(lobjId, ZQ_LARGEOBJECT_RELATION_ID, 0);
    CommandCounterIncrement();
    return 1;
}

int inv_seek(LargeObjectDescriptor *obj_desc, int offset, int whence)
{
    Assert(obj_desc != nullptr);
    int64 newoffset;
    switch (whence) {
    case 0:
        newoffset = offset;
        break;
    case 1:
        newoffset = int64(obj_desc->offset) + offset;
        break;
    case 2:
        newoffset = inv_getsize(obj_desc) + offset;
        break;
    default:
        elog(ERROR, "invalid whence: %d", whence);
    }
    if (newoffset < 0 || newoffset > MAX_LARGE_OBJECT_SIZE)
        elog(ERROR, "invalid seek offset: %d", offset);
    obj_desc->offset = uint32(newoffset);
    return int(newoffset);
}

int inv_tell(LargeObjectDescriptor *obj_desc)
{
    Assert(obj_desc != nullptr);
    return int(obj_desc->offset);
}

int inv_read(LargeObjectDescriptor *obj_desc, char *buf, int nbytes)
{
    Assert(obj_desc != nullptr && (obj_desc->flags & IFS_RDLOCK));
    if (nbytes <= 0)
        return 0;
    open_lo_relation();

    int nread = 0;
    ScanKeyData skey[2];
    IndexScanDescriptor sd = begin_page_scan(obj_desc, int32(obj_desc->offset / LOBLKSIZE), skey);
    HeapTuple tuple;
    while ((tuple = index_getnext(sd, ForwardScanDirection)) != nullptr) {
        auto *form = reinterpret_cast<Form_zq_largeobject>(GETSTRUCT(tuple));
        int64 pageoff = int64(form->lopageno) * LOBLKSIZE;
        /* A hole before this page (or the unwritten end of the one
         * before) reads as zeros. */
        if (pageoff > obj_desc->offset) {
            int n = int(std::min<int64>(pageoff - obj_desc->offset, nbytes - nread));
            memset(buf + nread, 0, size_t(n));
            nread += n;
            obj_desc->offset += uint32(n);
        }
        if (nread < nbytes) {
            Assert(obj_desc->offset >= pageoff);
            int64 off = obj_desc->offset - pageoff;
            Assert(off < LOBLKSIZE);
            bool pfreeit;
            bytea *datafield = page_data(tuple, &pfreeit);
            int64 len = VARSIZE(datafield) - VARHDRSZ;
            if (len > off) {
                int n = int(std::min<int64>(len - off, nbytes - nread));
                memcpy(buf + nread, VARDATA(datafield) + off, size_t(n));
                nread += n;
                obj_desc->offset += uint32(n);
            }
            if (pfreeit)
                pfree(datafield);
        }
        if (nread >= nbytes)
            break;
    }
    index_endscan(sd);
    return nread;
}

int inv_write(LargeObjectDescriptor *obj_desc, const char *buf, int nbytes)
{
    Assert(obj_desc != nullptr);
    /* Checked first: a read-only descriptor's snapshot is no base for a
     * change. */
    if (!(obj_desc->flags & IFS_WRLOCK))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("large object %u was not opened for writing", obj_desc->id)));
    if (nbytes <= 0)
        return 0;
    if (int64(obj_desc->offset) + nbytes > MAX_LARGE_OBJECT_SIZE)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("large object %u cannot grow beyond 2147483647 bytes",
                               obj_desc->id)));
    open_lo_relation();
    CatalogIndexState indstate = CatalogOpenIndexes(lo_heap_r);
    TupleDesc tupdesc = RelationGetDescr(lo_heap_r);

    /* The work page, with room for its length word. */
    union {
        bytea hdr;
        char data[LOBLKSIZE + VARHDRSZ];
        int32 align_it; /* the length word must be aligned */
    } workbuf;
    char *workb = VARDATA(&workbuf.hdr);

    int nwritten = 0;
    int32 pageno = int32(obj_desc->offset / LOBLKSIZE);
    ScanKeyData skey[2];
    IndexScanDescriptor sd = begin_page_scan(obj_desc, pageno, skey);
    HeapTuple oldtuple = nullptr;
    Form_zq_largeobject olddata = nullptr;
    bool neednextpage = true;

    while (nwritten < nbytes) {
        if (neednextpage) {
            oldtuple = index_getnext(sd, ForwardScanDirection);
            olddata = oldtuple != nullptr ? reinterpret_cast<Form_zq_largeobject>(GETSTRUCT(oldtuple))
                                          : nullptr;
            Assert(olddata == nullptr || olddata->lopageno >= pageno);
            neednextpage = false;
        }
        int off = int(obj_desc->offset % LOBLKSIZE);
        int n = std::min(LOBLKSIZE - off, nbytes - nwritten);
        HeapTuple newtup;
        if (olddata != nullptr && olddata->lopageno == pageno) {
            /* The page exists: change its bytes in a copy. */
            bool pfreeit;
            bytea *datafield = page_data(oldtuple, &pfreeit);
            int len = int(VARSIZE(datafield) - VARHDRSZ);
            memcpy(workb, VARDATA(datafield), size_t(len));
            if (pfreeit)
                pfree(datafield);
            if (off > len)
                memset(workb + len, 0, size_t(off - len));
            memcpy(workb + off, buf + nwritten, size_t(n));
            len = std::max(len, off + n);
            SET_VARSIZE(&workbuf.hdr, len + VARHDRSZ);

            Datum values[Natts_zq_largeobject] = {};
            char nulls[Natts_zq_largeobject];
            char replace[Natts_zq_largeobject];
            memset(nulls, ' ', sizeof nulls);
            memset(replace, ' ', sizeof replace);
            values[Anum_zq_largeobject_lodata - 1] = PointerGetDatum(&workbuf.hdr);
            replace[Anum_zq_largeobject_lodata - 1] = 'r';
            newtup = heap_modifytuple(oldtuple, tupdesc, values, nulls, replace);
            simple_heap_update(lo_heap_r, &newtup->t_self, newtup);
            neednextpage = true;
        } else {
            /* A hole or beyond the end: a new page, zeros before the data. */
            if (off > 0)
                memset(workb, 0, size_t(off));
            memcpy(workb + off, buf + nwritten, size_t(n));
            SET_VARSIZE(&workbuf.hdr, off + n + VARHDRSZ);

            Datum values[Natts_zq_largeobject];
            bool nulls[Natts_zq_largeobject] = {};
            values[Anum_zq_largeobject_loid - 1] = ObjectIdGetDatum(obj_desc->id);
            values[Anum_zq_largeobject_lopageno - 1] = Int32GetDatum(pageno);
            values[Anum_zq_largeobject_lodata - 1] = PointerGetDatum(&workbuf.hdr);
            newtup = heap_form_tuple(tupdesc, values, nulls);
            simple_heap_insert(lo_heap_r, newtup);
        }
        CatalogIndexInsert(indstate, newtup);
        heap_freetuple(newtup);
        obj_desc->offset += uint32(n);
        nwritten += n;
        pageno++;
    }
    index_endscan(sd);
    CatalogCloseIndexes(indstate);

    /* The next operation of the transaction sees these pages. */
    CommandCounterIncrement();
    return nwritten;
}

void close_lo_relation(bool isCommit)
{
    if (lo_heap_r == nullptr && lo_index_r == nullptr)
        return;
    if (isCommit) {
        ResourceOwner currentOwner = CurrentResourceOwner;
        ZQ_TRY();
        {
            CurrentResourceOwner = TopTransactionResourceOwner;
            if (lo_index_r != nullptr)
                index_close(lo_index_r);
            /* The lock is kept to the end of the transaction. */
            if (lo_heap_r != nullptr)
                heap_close(lo_heap_r, NoLock);
        }
        ZQ_CATCH();
        {
            CurrentResourceOwner = currentOwner;
            ZQ_RE_THROW();
        }
        ZQ_END_TRY();
        CurrentResourceOwner = currentOwner;
    }
    /* On abort the release of the resource owner gives them back. */
    lo_heap_r = nullptr;
    lo_index_r = nullptr;
}
