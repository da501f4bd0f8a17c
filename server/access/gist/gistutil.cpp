/*
 * GiST key utilities: the only places the core calls an operator class's
 * support procedures (compression and decompression of keys, unions,
 * adjustment of a parent key, the choice of a subtree by penalty, the
 * picksplit and its refinement over later columns), and the page routines
 * (formatting, the free-space test, filling, extracting, allocating).
 *
 * Keys handed to the procedures point into pages or entries where 8-byte
 * values lie only 4-aligned; the procedures copy them out before reading.
 * Unions of a single key are formed by offering it twice, so a union
 * procedure always sees at least two entries.
 */
#include "server/access/gist/gist_internal.h"

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/list.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/transam/xlog.h"

namespace
{
void gistpenalty(GISTstate *giststate, int attno, GistEntry *key1, bool isNull1, GistEntry *key2,
                 bool isNull2, float *penalty);
void gistadjsubkey(Relation r, IndexTuple *itup, int len, GistSplitPlan *v, GISTstate *giststate);
int gistfindgroup(GISTstate *giststate, GistEntry *valvec, GistSplitPlan *spl);
void gistcentryinit(GISTstate *giststate, int nkey, GistEntry *e, Datum k, Relation r, Page pg,
                    OffsetNumber o, int b, bool l, bool isNull);
} // namespace

using namespace zq_gist;

// Stamped on pages changed without a WAL record. It must differ from 0/0, which lsn_is_set in
// gistvacuum.cpp reads as an LSN that is not set; pushStackIfSplited would then stop following
// right links below such a page.
const XLogRecPtr XLogRecPtrForTemp = {1, 1};

namespace
{

/* A vector of n entries with room for two (a single key is doubled). */
GistEntryArray *new_entry_array(int n)
{
    // Two slots are reserved even for n of 0 or 1, because union_of writes vector[1] when it
    // doubles a single key.
    auto *evec = palloc_sized<GistEntryArray>(GistEntryArraySize(n < 2 ? 2 : n));
    evec->n = n;
    return evec;
}

/* The union of the first n entries of evec for column attno: a single entry
 * is offered twice. */
Datum union_of(GISTstate *giststate, Relation r, int attno, GistEntryArray *evec, int n,
               int *datumsize)
{
    if (n == 1) {
        evec->vector[1] = evec->vector[0];
        // The copy is set up afresh with the same key and size but no page and no leaf flag. This
        // needs room for a second entry, which new_entry_array provides.
        gistentryinit(evec->vector[1], evec->vector[0].key, r, nullptr, 0, evec->vector[0].bytes,
                      false);
        n = 2;
    }
    // The count is set on every call, so callers can fill one vector again for each column with a
    // different number of non-null keys.
    evec->n = n;
    return FunctionCall2(&giststate->unionFn[attno], PointerGetDatum(evec),
                         PointerGetDatum(datumsize));
}

/* Column attno (0-based) of an entry, decompressed without a page. */
void decompress_column(GISTstate *giststate, Relation r, IndexTuple itup, int attno, GistEntry *out,
                       bool *isnull)
{
    // index_getattr counts columns from 1, while attno here and the procedure arrays count from 0.
    Datum datum = index_getattr(itup, attno + 1, giststate->tupdesc, isnull);
    gistdentryinit(giststate, attno, out, datum, r, nullptr, 0,
                   key_size(giststate->tupdesc->attrs[attno], datum, *isnull), false, *isnull);
}

/* Whether two first-column keys are equal, by the same procedure. */
bool keys_equal(GISTstate *giststate, Datum a, Datum b)
{
    // The procedure answers through its third argument, not through its return value.
    bool result = false;
    FunctionCall3(&giststate->equalFn[0], a, b, PointerGetDatum(&result));
    return result;
}

/* Adds entry (whose decompressed columns are given) to one side of a plan:
 * every column after the first widens that side's union. */
void widen_side(Relation r, GISTstate *giststate, GistEntry *identry, bool *isnull,
                Datum *side_union, int *side_size, bool *side_null)
{
    GistEntryArray *evec = new_entry_array(2);
    // Column 0 is left alone. A group holds equal first keys that picksplit had placed on both
    // sides, so either side's first-column union already covers the entry.
    for (int j = 1; j < r->tupleDesc->natts; j++) {
        if (isnull[j] && side_null[j]) {
            side_union[j] = (Datum)0;
            side_size[j] = 0;
            continue;
        }
        // The side had only nulls in this column so far, so its union becomes the union of the
        // entry's key with itself.
        if (side_null[j]) {
            evec->vector[0] = identry[j];
            evec->vector[1] = identry[j];
        } else {
            gistentryinit(evec->vector[0], side_union[j], r, nullptr, 0, side_size[j], false);
            // A null key adds nothing: the side's union is offered twice and the result still
            // stands for the same keys.
            evec->vector[1] = isnull[j] ? evec->vector[0] : identry[j];
        }
        int datumsize;
        side_union[j] = union_of(giststate, r, j, evec, 2, &datumsize);
        side_size[j] = datumsize;
        side_null[j] = false;
    }
    pfree(evec);
}

/* Indexes this backend has reported as holding entries without a key. */
List *reported_invalid = NIL;

/* An insertion met an entry without a key: said once per index and
 * backend, since every later insertion through it meets it again.  Only
 * VACUUM FULL (or REINDEX) gives such entries their keys back. */
void report_invalid_entries(Relation r)
{
    Oid relid = RelationGetRelid(r);
    if (list_member_oid(reported_invalid, relid))
        return;
    // The list outlives the current command, so its cells must be allocated in TopMemoryContext;
    // in a shorter-lived context the static pointer would be left dangling.
    MemoryContext oldCxt = MemoryContextSwitchTo(TopMemoryContext);
    reported_invalid = lappend_oid(reported_invalid, relid);
    MemoryContextSwitchTo(oldCxt);
    ereport(LOG, (errmsg("index \"%s\" needs VACUUM FULL or REINDEX to finish crash recovery",
                         RelationGetRelationName(r))));
}

} // namespace

/* ---- Shared helpers ---- */

namespace zq_gist
{

// Callers use a true result to skip the relation extension lock: the index is temporary or was
// created by a transaction that is still open, so no other backend can be extending it.
bool is_local_index(Relation rel)
{
    return rel->isTemp || rel->createSubid != 0;
}

// The record comes first: recptr is the position its insertion returned, as in gistbulkdelete,
// where both steps lie in one critical section.
void stamp_page(Page page, XLogRecPtr recptr)
{
    PageSetLSN(page, recptr);
    PageSetTLI(page, ThisTimeLineID);
}

void stamp_temp_page(Page page)
{
    PageSetLSN(page, XLogRecPtrForTemp);
}

// The sizes argument also selects the kind of key. With nullptr the values are raw column values,
// passed with size -1 and the leaf flag set; with an array they are unions, passed with their
// sizes and the flag clear.
void compress_columns(GISTstate *giststate, Relation r, Datum *values, int *sizes, bool *isnull,
                      Datum *out)
{
    for (int i = 0; i < r->tupleDesc->natts; i++) {
        if (isnull[i]) {
            // Null columns never reach the compress procedure; the zero datum is a placeholder,
            // and isnull is what counts when the tuple is formed.
            out[i] = (Datum)0;
            continue;
        }
        GistEntry centry;
        gistcentryinit(giststate, i, &centry, values[i], nullptr, nullptr, 0,
                       sizes != nullptr ? sizes[i] : -1, sizes == nullptr, false);
        out[i] = centry.key;
    }
}

// Gives the size in bytes of a stored value: 0 for a null, attlen for a fixed-length type, the
// whole varlena including its header for attlen -1, and otherwise the string with its terminator,
// so "ab" counts 3. The 0 for a null matters, since gistdentryinit treats size 0 as no key.
int key_size(const FormData_zq_attribute *att, Datum value, bool isnull)
{
    if (isnull)
        return 0;
    if (att->attlen > 0)
        return att->attlen;
    if (att->attlen == -1)
        return int(VARSIZE(DatumGetPointer(value)));
    return int(strlen(DatumGetCString(value)) + 1);
}

} // namespace zq_gist

/* ---- Keys ---- */

namespace
{

void gistcentryinit(GISTstate *giststate, int nkey, GistEntry *e, Datum k, Relation r, Page pg,
                    OffsetNumber o, int b, bool l, bool isNull)
{
    if (isNull) {
        gistentryinit(*e, (Datum)0, r, pg, o, 0, l);
        return;
    }
    // The entry must be complete before the call, because the procedure receives only a pointer to
    // it.
    gistentryinit(*e, k, r, pg, o, b, l);
    auto *cep = reinterpret_cast<GistEntry *>(
        DatumGetPointer(FunctionCall1(&giststate->compressFn[nkey], PointerGetDatum(e))));
    // The procedure may hand back the entry it was given or another one; in the second case the
    // result is copied, so callers find it in *e either way.
    if (cep != e)
        *e = *cep;
}

} // namespace

void gistdentryinit(GISTstate *giststate, int nkey, GistEntry *e, Datum k, Relation r, Page pg,
                    OffsetNumber o, int b, bool l, bool isNull)
{
    // Size 0 counts as null even if the flag is not set, and the decompress procedure is not
    // called.
    if (isNull || b == 0) {
        gistentryinit(*e, (Datum)0, r, pg, o, 0, l);
        return;
    }
    gistentryinit(*e, k, r, pg, o, b, l);
    auto *dep = reinterpret_cast<GistEntry *>(
        DatumGetPointer(FunctionCall1(&giststate->decompressFn[nkey], PointerGetDatum(e))));
    if (dep != e)
        *e = *dep;
}

namespace
{

void gistDeCompressAtt(GISTstate *giststate, Relation r, IndexTuple tuple, Page p, OffsetNumber o,
                       GistEntry *attdata, bool *isnull)
{
    // Fills one slot per index column, so attdata and isnull must hold natts elements; callers in
    // this file size them by INDEX_MAX_KEYS.
    for (int i = 0; i < r->tupleDesc->natts; i++) {
        Datum datum = index_getattr(tuple, i + 1, giststate->tupdesc, &isnull[i]);
        gistdentryinit(giststate, i, &attdata[i], datum, r, p, o,
                       key_size(giststate->tupdesc->attrs[i], datum, isnull[i]), false, isnull[i]);
    }
}

} // namespace

IndexTuple gistFormTuple(GISTstate *giststate, Relation r, Datum *attdata, int *datumsize,
                         bool *isnull)
{
    Datum compatt[INDEX_MAX_KEYS];
    compress_columns(giststate, r, attdata, datumsize, isnull, compatt);
    IndexTuple tup = index_form_tuple(giststate->tupdesc, compatt, isnull);
    // Only the offset half of t_tid gets a meaning here, marking the entry as one that has its
    // key. The block half is carried over unchanged, so a caller that needs a downlink sets it
    // afterwards, as union_entry and gistgetadjusted do.
    ItemPointerSet(&tup->t_tid, ItemPointerGetBlockNumber(&tup->t_tid), GIST_TUPLE_VALID);
    return tup;
}

IndexTuple gistunion(Relation r, IndexTuple *itvec, int len, GISTstate *giststate)
{
    // A union over an entry without a key cannot be known, so the result is keyless as well and
    // the gap passes up to the parent entry.
    for (int i = 0; i < len; i++)
        if (GistTupleIsInvalid(itvec[i]))
            return gist_form_invalid_tuple(InvalidBlockNumber);

    // One vector serves all columns in turn; no column can have more than len non-null keys.
    GistEntryArray *evec = new_entry_array(len);
    Datum attr[INDEX_MAX_KEYS];
    int attrsize[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    for (int j = 0; j < r->tupleDesc->natts; j++) {
        int n = 0;
        for (int i = 0; i < len; i++) {
            bool colnull;
            // Each key is decompressed into slot n, which advances only past non-null keys, so the
            // next key overwrites a null. Keys a, null, b leave a and b in slots 0 and 1, with n =
            // 2.
            decompress_column(giststate, nullptr, itvec[i], j, &evec->vector[n], &colnull);
            if (!colnull)
                n++;
        }
        // The union of a column is null only if every entry is null there.
        if (n == 0) {
            isnull[j] = true;
            attr[j] = (Datum)0;
            attrsize[j] = 0;
        } else {
            isnull[j] = false;
            attr[j] = union_of(giststate, r, j, evec, n, &attrsize[j]);
        }
    }
    pfree(evec);
    return gistFormTuple(giststate, r, attr, attrsize, isnull);
}

// Returns the parent entry widened to cover addtup, or nullptr when oldtup already covers it and
// the parent page needs no change. If either entry has no key, the result has none, but it keeps
// oldtup's child block.
IndexTuple gistgetadjusted(Relation r, IndexTuple oldtup, IndexTuple addtup, GISTstate *giststate)
{
    if (GistTupleIsInvalid(oldtup) || GistTupleIsInvalid(addtup))
        return gist_form_invalid_tuple(ItemPointerGetBlockNumber(&oldtup->t_tid));

    GistEntry oldatt[INDEX_MAX_KEYS], addatt[INDEX_MAX_KEYS];
    bool oldisnull[INDEX_MAX_KEYS], addisnull[INDEX_MAX_KEYS];
    gistDeCompressAtt(giststate, r, oldtup, nullptr, 0, oldatt, oldisnull);
    gistDeCompressAtt(giststate, r, addtup, nullptr, 0, addatt, addisnull);

    GistEntryArray *evec = new_entry_array(2);
    Datum attr[INDEX_MAX_KEYS];
    int attrsize[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    bool neednew = false;
    for (int j = 0; j < r->tupleDesc->natts; j++) {
        if (oldisnull[j] && addisnull[j]) {
            isnull[j] = true;
            attr[j] = (Datum)0;
            attrsize[j] = 0;
            continue;
        }
        // When one side is null the other side's key fills both slots, so the union procedure
        // never sees a null.
        evec->vector[0] = oldisnull[j] ? addatt[j] : oldatt[j];
        evec->vector[1] = addisnull[j] ? oldatt[j] : addatt[j];
        int datumsize;
        Datum datum = union_of(giststate, r, j, evec, 2, &datumsize);
        // A column that was null and now gets a key changes the entry in any case, so there is
        // nothing to compare.
        if (oldisnull[j]) {
            neednew = true;
        } else if (!addisnull[j]) {
            // The old key covers the added one exactly when their union equals the old key. If the
            // added key is null this test is skipped, as the union was formed from the old key
            // alone.
            bool result = false;
            FunctionCall3(&giststate->equalFn[j], oldatt[j].key, datum, PointerGetDatum(&result));
            if (!result)
                neednew = true;
        }
        // Every column is recorded even if it did not change, because a change in a later one
        // forms the whole tuple from these arrays.
        isnull[j] = false;
        attr[j] = datum;
        attrsize[j] = datumsize;
    }
    pfree(evec);
    if (!neednew)
        return nullptr;
    IndexTuple newtup = gistFormTuple(giststate, r, attr, attrsize, isnull);
    // The new entry replaces the old one in the parent, so it has to point at the same child.
    newtup->t_tid = oldtup->t_tid;
    return newtup;
}

// Looks for the entry whose key grows least by taking in the new tuple, with earlier columns
// weighing more than later ones. With one column and penalties 3, 1, 0, 2, the choice moves from
// offset 1 to 2 to 3, and the fourth entry is not examined, since nothing can beat a total of 0.
OffsetNumber gistchoose(Relation r, Page p, IndexTuple it, GISTstate *giststate)
{
    int natts = r->tupleDesc->natts;
    GistEntry identry[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    gistDeCompressAtt(giststate, r, it, nullptr, 0, identry, isnull);

    OffsetNumber which = InvalidOffsetNumber;
    float which_grow[INDEX_MAX_KEYS];
    // A negative value means that no penalty has been kept yet, so the first one computed is
    // accepted.
    which_grow[0] = -1;
    // Any nonzero value will do; it only lets the loop start.
    float sum_grow = 1;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(p);
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff && sum_grow != 0; i++) {
        IndexTuple itup = GistPageGetItem(p, i);
        // Without a key there is no penalty to compute, so the entry is passed over.
        if (!GistPageIsLeaf(p) && GistTupleIsInvalid(itup)) {
            report_invalid_entries(r);
            continue;
        }
        sum_grow = 0;
        for (int j = 0; j < natts; j++) {
            bool colnull;
            Datum datum = index_getattr(itup, j + 1, giststate->tupdesc, &colnull);
            GistEntry entry;
            gistdentryinit(giststate, j, &entry, datum, r, p, i,
                           key_size(giststate->tupdesc->attrs[j], datum, colnull), false, colnull);
            float usize;
            gistpenalty(giststate, j, &entry, colnull, &identry[j], isnull[j], &usize);
            if (which_grow[j] < 0 || usize < which_grow[j]) {
                which = i;
                which_grow[j] = usize;
                if (j < natts - 1 && i == FirstOffsetNumber)
                    which_grow[j + 1] = -1;
                sum_grow += which_grow[j];
            } else if (which_grow[j] == usize) {
                // On a tie the earlier entry remains the choice, and the next column decides.
                sum_grow += usize;
            } else {
                // This entry is worse and is dropped. The sum must be made nonzero, since the
                // columns before may have added up to 0, which would end the search on an entry
                // that was not chosen.
                sum_grow = 1;
                break;
            }
        }
    }
    // If every entry was skipped, or the page has none, the first offset is returned.
    return which == InvalidOffsetNumber ? FirstOffsetNumber : which;
}

namespace
{

void gistpenalty(GISTstate *giststate, int attno, GistEntry *key1, bool isNull1, GistEntry *key2,
                 bool isNull2, float *penalty)
{
    // A strict procedure must not be called with a null argument, so the column is counted as
    // free. A procedure that is not strict gets the call, with a zero datum standing for the null
    // key.
    if (giststate->penaltyFn[attno].fn_strict && (isNull1 || isNull2)) {
        *penalty = 0.0f;
        return;
    }
    FunctionCall3(&giststate->penaltyFn[attno], PointerGetDatum(key1), PointerGetDatum(key2),
                  PointerGetDatum(penalty));
}

} // namespace

/* ---- Picksplit ---- */

void gistUserPicksplit(Relation r, GistEntryArray *entryvec, GistSplitPlan *v, IndexTuple *itup,
                       int len, GISTstate *giststate)
{
    // The operator class sees only the first column. It fills both lists with offsets counted from
    // 1 and sets the two first-column unions.
    FunctionCall2(&giststate->picksplitFn[0], PointerGetDatum(entryvec), PointerGetDatum(v));

    /* A trailing 0 stands for the last entry. */
    if (v->nleft > 0 && v->left[v->nleft - 1] == InvalidOffsetNumber)
        v->left[v->nleft - 1] = OffsetNumber(len);
    if (v->nright > 0 && v->right[v->nright - 1] == InvalidOffsetNumber)
        v->right[v->nright - 1] = OffsetNumber(len);

    const FormData_zq_attribute *att0 = giststate->tupdesc->attrs[0];
    // The first column's result goes into the per-column arrays, where the unions of the later
    // columns will stand beside it.
    v->left_col_union[0] = v->left_union;
    v->left_col_size[0] = key_size(att0, v->left_union, false);
    v->left_col_null[0] = false;
    v->right_col_union[0] = v->right_union;
    v->right_col_size[0] = key_size(att0, v->right_union, false);
    v->right_col_null[0] = false;

    if (r->tupleDesc->natts == 1)
        return;
    // These arrays have len + 1 elements because entry offsets and group ids both start at 1.
    // Zeroing matters: id 0 means that an entry is in no group.
    v->group_id = palloc0_array(int, len + 1);
    v->group_flags = palloc0_array(char, len + 1);
    v->group_size = palloc0_array(int, len + 1);
    // The result is the next unused id, so a value above 1 means that at least one group was
    // found.
    int maxgrpid = gistfindgroup(giststate, entryvec->vector, v);
    // Groups must be known before this call, which leaves their members out of the unions;
    // gistadjsubkey then deals the members out and widens the unions one by one.
    gistunionsubkey(r, giststate, itup, v, false);
    if (maxgrpid > 1)
        gistadjsubkey(r, itup, len, v, giststate);
}

namespace
{

// Collects entries whose first key occurs on both sides, so that later columns can decide where
// they go. With left keys 5, 7, 5 at offsets 1 to 3 and right keys 5, 9 at 4 and 5, group 1 gets
// offsets 1, 3 and 4 with size 3; 7 and 9 stay ungrouped and the function returns 2.
int gistfindgroup(GISTstate *giststate, GistEntry *valvec, GistSplitPlan *spl)
{
    int curid = 1;
    for (int i = 0; i < spl->nleft; i++) {
        OffsetNumber li = spl->left[i];
        if (spl->group_id[li] != 0)
            continue;
        int matches = 0;
        for (int j = 0; j < spl->nright; j++) {
            OffsetNumber rj = spl->right[j];
            if (spl->group_id[rj] != 0)
                continue;
            if (keys_equal(giststate, valvec[li].key, valvec[rj].key)) {
                spl->group_id[rj] = curid;
                matches++;
            }
        }
        // A key found on the left alone leaves nothing to choose: it stays where picksplit put it.
        if (matches == 0)
            continue;
        spl->group_id[li] = curid;
        // Earlier left entries need no look: one with an equal key would already have put this
        // entry in its group.
        for (int j = i + 1; j < spl->nleft; j++) {
            OffsetNumber lj = spl->left[j];
            if (spl->group_id[lj] != 0)
                continue;
            if (keys_equal(giststate, valvec[li].key, valvec[lj].key)) {
                spl->group_id[lj] = curid;
                matches++;
            }
        }
        // The one added is the left entry the others were compared with.
        spl->group_size[curid] = matches + 1;
        curid++;
    }
    return curid;
}

} // namespace

void gistunionsubkey(Relation r, GISTstate *giststate, IndexTuple *itvec, GistSplitPlan *spl,
                     bool isall)
{
    // One vector serves both sides, so it is sized for the longer list.
    GistEntryArray *evec = new_entry_array(spl->nleft > spl->nright ? spl->nleft : spl->nright);
    for (int side = 0; side < 2; side++) {
        bool right = side == 0;
        OffsetNumber *entries = right ? spl->right : spl->left;
        int nentries = right ? spl->nright : spl->nleft;
        Datum *unions = right ? spl->right_col_union : spl->left_col_union;
        int *sizes = right ? spl->right_col_size : spl->left_col_size;
        bool *nulls = right ? spl->right_col_null : spl->left_col_null;
        // Unless isall is set, column 0 keeps the union that picksplit computed.
        for (int j = isall ? 0 : 1; j < r->tupleDesc->natts; j++) {
            int n = 0;
            for (int i = 0; i < nentries; i++) {
                // Grouped entries have no final side yet. If all entries of a side are grouped,
                // its later columns come out null here and get their first keys from widen_side.
                if (spl->group_id != nullptr && spl->group_id[entries[i]] != 0)
                    continue;
                bool colnull;
                // The lists hold offsets from 1, while itvec is indexed from 0.
                decompress_column(giststate, nullptr, itvec[entries[i] - 1], j, &evec->vector[n],
                                  &colnull);
                if (!colnull)
                    n++;
            }
            if (n == 0) {
                unions[j] = (Datum)0;
                sizes[j] = 0;
                nulls[j] = true;
            } else {
                unions[j] = union_of(giststate, r, j, evec, n, &sizes[j]);
                nulls[j] = false;
            }
        }
    }
    pfree(evec);
}

namespace
{

void gistadjsubkey(Relation r, IndexTuple *itup, int len, GistSplitPlan *v, GISTstate *giststate)
{
    /* The grouped entries leave both lists. */
    int n = 0;
    // The list is packed in place; n never passes i, so no offset is overwritten before it is
    // read.
    for (int i = 0; i < v->nleft; i++)
        if (v->group_id[v->left[i]] == 0)
            v->left[n++] = v->left[i];
    v->nleft = n;
    n = 0;
    for (int i = 0; i < v->nright; i++)
        if (v->group_id[v->right[i]] == 0)
            v->right[n++] = v->right[i];
    v->nright = n;

    int natts = r->tupleDesc->natts;
    for (int i = 1; i <= len; i++) {
        int gid = v->group_id[i];
        if (gid == 0)
            continue;
        GistEntry identry[INDEX_MAX_KEYS];
        bool isnull[INDEX_MAX_KEYS];
        gistDeCompressAtt(giststate, r, itup[i - 1], nullptr, 0, identry, isnull);
        // After this the count holds the members still to be placed after this one, so 0 marks the
        // last.
        v->group_size[gid]--;

        float lpenalty = 0, rpenalty = 0;
        // Bit 0x1 records that the group has sent a member left, 0x2 that it has sent one right.
        // If all earlier members went left, the penalties are 2 and 1 and the last goes right; if
        // all went right, they are 0 and 1 and it goes left. Each group has at least two members,
        // so both sides receive one, even a side whose list was emptied above.
        if (v->group_size[gid] == 0 && v->group_flags[gid] != 0x3) {
            /* The group's last member goes where the group has not been. */
            rpenalty = 1.0f;
            lpenalty = (v->group_flags[gid] & 0x1) ? 2.0f : 0.0f;
        } else {
            // Later columns are tried in order, and the first whose penalties differ decides.
            for (int j = 1; j < natts; j++) {
                GistEntry entry;
                gistentryinit(entry, v->left_col_union[j], r, nullptr, 0, v->left_col_size[j],
                              false);
                gistpenalty(giststate, j, &entry, v->left_col_null[j], &identry[j], isnull[j],
                            &lpenalty);
                gistentryinit(entry, v->right_col_union[j], r, nullptr, 0, v->right_col_size[j],
                              false);
                gistpenalty(giststate, j, &entry, v->right_col_null[j], &identry[j], isnull[j],
                            &rpenalty);
                if (lpenalty != rpenalty)
                    break;
            }
        }
        // Equal penalties send the entry to the right.
        if (lpenalty < rpenalty) {
            v->group_flags[gid] |= 0x1;
            v->left[v->nleft++] = OffsetNumber(i);
            // The union is widened at once, so the next entry is weighed against a side that
            // already includes this one.
            widen_side(r, giststate, identry, isnull, v->left_col_union, v->left_col_size,
                       v->left_col_null);
        } else {
            v->group_flags[gid] |= 0x2;
            v->right[v->nright++] = OffsetNumber(i);
            widen_side(r, giststate, identry, isnull, v->right_col_union, v->right_col_size,
                       v->right_col_null);
        }
    }
}

} // namespace

/* ---- Pages ---- */

namespace zq_gist
{

void init_page(Page page, uint32 flags)
{
    // The page's special space is sized to hold the trailer, which is filled in next.
    PageInit(page, BLCKSZ, sizeof(GistPageTrailer));
    GistPageTrailer *opaque = GistPageGetTrailer(page);
    opaque->flags = flags;
    opaque->right_link = InvalidBlockNumber;
    // No parent LSN is lower than 0/0, so the bulk delete does not take a fresh page for one that
    // was split after its parent was read.
    opaque->split_lsn = XLogRecPtr{0, 0};
}

} // namespace zq_gist

void GISTInitBuffer(Buffer b, uint32 f)
{
    init_page(BufferGetPage(b), f);
}

// Returns the buffer pinned and exclusively locked, but not formatted: it may be new, or still
// carry the contents of a deleted page.
Buffer gistNewBuffer(Relation r)
{
    /* A page VACUUM recorded free, unless another backend holds it.  It
     * stays as it is until the caller's change replaces it whole, so a
     * change that fails leaves it free. */
    for (;;) {
        BlockNumber blkno = GetFreeIndexPage(&r->node);
        if (blkno == InvalidBlockNumber)
            break;
        Buffer buffer = ReadBuffer(r, blkno);
        // The lock is only tried, so a page in use by another backend is passed over instead of
        // waited for.
        if (ConditionalLockBuffer(buffer)) {
            Page page = BufferGetPage(buffer);
            // The free space map is only a hint, so the page itself is checked once it is locked.
            if (PageIsNew(page) || GistPageIsDeleted(page))
                return buffer;
            LockBuffer(buffer, BUF_UNLOCK);
        }
        // An unusable page loses its pin here, and the map is asked for another until it has none
        // left.
        ReleaseBuffer(buffer);
    }

    bool needLock = !is_local_index(r);
    if (needLock)
        LockRelationForExtension(&r->lockInfo, ExclusiveLock);
    Buffer buffer = ReadBuffer(r, P_NEW);
    // The new page is locked before the extension lock is released. A vacuum that counts blocks
    // under the extension lock therefore cannot get at the page until its taker has written it or
    // given up.
    LockBuffer(buffer, BUF_EXCLUSIVE);
    if (needLock)
        UnlockRelationForExtension(&r->lockInfo, ExclusiveLock);
    return buffer;
}

OffsetNumber gistfillbuffer(Relation r, Page page, IndexTuple *itup, int len, OffsetNumber off)
{
    // An invalid offset means append: on a page with four items the first new one goes to offset
    // 5. Otherwise the tuples take consecutive offsets from the one given.
    if (off == InvalidOffsetNumber)
        off =
            PageIsEmpty(page) ? FirstOffsetNumber : OffsetNumber(PageGetMaxOffsetNumber(page) + 1);
    OffsetNumber l = InvalidOffsetNumber;
    for (int i = 0; i < len; i++) {
        l = PageAddItem(page, (Item)itup[i], IndexTupleSize(itup[i]), off, ITEM_USED);
        // Running out of room is an error here, not a result, so callers test with gistnospace
        // beforehand.
        if (l == InvalidOffsetNumber)
            elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(r));
        off++;
    }
    // This is the offset of the last tuple added, or InvalidOffsetNumber if len was 0.
    return l;
}

bool gistnospace(Page page, IndexTuple *itvec, int len)
{
    Size size = 0;
    // Each tuple also needs a line pointer. A need exactly equal to the free space still fits.
    for (int i = 0; i < len; i++)
        size += IndexTupleSize(itvec[i]) + sizeof(ItemIdData);
    return PageGetFreeSpace(page) < size;
}

IndexTuple *gistjoinvector(IndexTuple *itvec, int *len, IndexTuple *additvec, int addlen)
{
    // The vector may move, so the caller must go on with the returned pointer and drop the old
    // one.
    itvec = repalloc_array(itvec, Size(*len + addlen));
    // Only the tuple pointers are copied, so both vectors refer to the same tuples. The old length
    // is still needed here as the place to append.
    memmove(&itvec[*len], additvec, sizeof(IndexTuple) * Size(addlen));
    *len += addlen;
    return itvec;
}
