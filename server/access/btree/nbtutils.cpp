/*
 * B-tree keys: insertion keys (one order procedure per index column, with
 * the value to place or find), the preparation of a scan's qualifications,
 * and the test of an item against them.
 *
 * Preprocessing turns the caller's keys (sorted by column) into a smaller
 * equivalent set: per column the tightest key of each strategy, an
 * equality replacing the inequalities it implies (or proving them
 * contradictory), and the keys that can end the scan counted at the front
 * (required keys: those of the leading columns that all have equality, and
 * the column after them).  Keys of another subtype cannot be compared with
 * the column's own keys without a cross-type operator, so they are kept as
 * they are and rechecked per item.
 */
#include "server/access/btree/nbtree.h"

#include <cstring>

#include "server/foundation/elog.h"

namespace
{

BTScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<BTScanState *>(scan->opaque);
}

bool key_holds(ScanKey key, Datum value, Datum argument)
{
    return DatumGetBool(FunctionCall2(&key->sk_func, value, argument));
}

/* The per-column reduction of preprocessing. */
struct ColumnKeys {
    ScanKey xform[BTMaxStrategyNumber]; /* the kept key of each strategy, subtype 0 */
    bool other_type_equal;              /* an equality of another subtype was copied */
};

/* Applies the column's equality to its other kept keys and picks one of
 * each pair of same-direction bounds; false when the keys contradict. */
bool reduce_column(ColumnKeys &col, bool *has_equality)
{
    ScanKey *xform = col.xform;
    ScanKey eq = xform[BTEqualStrategyNumber - 1];
    if (eq != nullptr) {
        static const int implied[] = {BTGreaterStrategyNumber, BTGreaterEqualStrategyNumber,
                                      BTLessEqualStrategyNumber, BTLessStrategyNumber};
        for (int strat : implied) {
            ScanKey chk = xform[strat - 1];
            if (chk != nullptr && !key_holds(chk, eq->sk_argument, chk->sk_argument))
                return false;
        }
        for (int strat : implied)
            xform[strat - 1] = nullptr;
        *has_equality = true;
    } else {
        *has_equality = col.other_type_equal;
    }
    ScanKey lt = xform[BTLessStrategyNumber - 1];
    ScanKey le = xform[BTLessEqualStrategyNumber - 1];
    if (lt != nullptr && le != nullptr) {
        if (key_holds(le, lt->sk_argument, le->sk_argument))
            xform[BTLessEqualStrategyNumber - 1] = nullptr;
        else
            xform[BTLessStrategyNumber - 1] = nullptr;
    }
    ScanKey gt = xform[BTGreaterStrategyNumber - 1];
    ScanKey ge = xform[BTGreaterEqualStrategyNumber - 1];
    if (gt != nullptr && ge != nullptr) {
        if (key_holds(ge, gt->sk_argument, ge->sk_argument))
            xform[BTGreaterEqualStrategyNumber - 1] = nullptr;
        else
            xform[BTGreaterStrategyNumber - 1] = nullptr;
    }
    return true;
}

void check_strategy(StrategyNumber strategy)
{
    if (strategy < 1 || strategy > BTMaxStrategyNumber)
        elog(ERROR, "unrecognized StrategyNumber: %d", (int)strategy);
}

} // namespace

/* ---- Insertion keys and items ---- */

ScanKey _bt_mkscankey(Relation rel, IndexTuple itup)
{
    TupleDesc itupdesc = RelationGetDescr(rel);
    int natts = itupdesc->natts;
    ScanKey skey = palloc_array(ScanKeyData, natts);
    for (int i = 0; i < natts; i++) {
        FmgrInfo *procinfo = index_getprocinfo(rel, (AttrNumber)(i + 1), BTORDER_PROC);
        bool null;
        Datum arg = index_getattr(itup, i + 1, itupdesc, &null);
        ScanKeyEntryInitializeWithInfo(&skey[i], null ? SK_ISNULL : 0, (AttrNumber)(i + 1),
                                       InvalidStrategy, InvalidOid, procinfo, arg);
    }
    return skey;
}

ScanKey _bt_mkscankey_nodata(Relation rel)
{
    int natts = RelationGetDescr(rel)->natts;
    ScanKey skey = palloc_array(ScanKeyData, natts);
    for (int i = 0; i < natts; i++) {
        FmgrInfo *procinfo = index_getprocinfo(rel, (AttrNumber)(i + 1), BTORDER_PROC);
        ScanKeyEntryInitializeWithInfo(&skey[i], SK_ISNULL, (AttrNumber)(i + 1), InvalidStrategy,
                                       InvalidOid, procinfo, (Datum)0);
    }
    return skey;
}

void _bt_freeskey(ScanKey skey)
{
    pfree(skey);
}

void _bt_freestack(BTStack stack)
{
    while (stack != nullptr) {
        BTStack parent = stack->parent;
        pfree(stack);
        stack = parent;
    }
}

IndexTuple _bt_formitem(IndexTuple itup)
{
    Size size = IndexTupleSize(itup);
    auto copy = (IndexTuple)palloc(size);
    memcpy(copy, itup, size);
    return copy;
}

/* ---- Scan keys ---- */

void _bt_preprocess_keys(IndexScanDescriptor scan)
{
    Relation relation = scan->indexRelation;
    BTScanState *so = scan_state(scan);
    int numberOfKeys = scan->numberOfKeys;
    ScanKey inkeys = scan->keyData;
    ScanKey outkeys = so->keys;
    int natts = RelationGetDescr(relation)->natts;
    bool unique = relation->indexRow != nullptr && relation->indexRow->indisunique;

    so->keys_satisfiable = true;
    so->key_count = 0;
    so->required_key_count = 0;
    scan->keys_are_unique = false;
    if (numberOfKeys < 1)
        return;
    if (inkeys[0].sk_attno < 1)
        elog(ERROR, "btree index keys must be ordered by attribute");

    if (numberOfKeys == 1) {
        ScanKey cur = &inkeys[0];
        check_strategy(cur->sk_strategy);
        if (cur->sk_flags & SK_ISNULL)
            so->keys_satisfiable = false;
        else if (unique && natts == 1 && cur->sk_strategy == BTEqualStrategyNumber)
            scan->keys_are_unique = true;
        outkeys[0] = *cur;
        so->key_count = 1;
        if (cur->sk_attno == 1)
            so->required_key_count = 1;
        return;
    }

    int emitted = 0;
    int equalColumns = 0;
    bool allEqualSoFar = true;
    AttrNumber attno = 1;
    ColumnKeys col{};
    ScanKey cur = inkeys;
    for (int i = 0;; cur++, i++) {
        if (i < numberOfKeys && (cur->sk_flags & SK_ISNULL)) {
            so->keys_satisfiable = false;
            return;
        }
        if (i == numberOfKeys || cur->sk_attno != attno) {
            if (i < numberOfKeys && cur->sk_attno < attno)
                elog(ERROR, "btree index keys must be ordered by attribute");
            /* The keys of column attno are all seen. */
            bool priorAllEqualSoFar = allEqualSoFar;
            bool hasEquality;
            if (!reduce_column(col, &hasEquality)) {
                so->keys_satisfiable = false;
                return;
            }
            if (hasEquality)
                equalColumns++;
            else
                allEqualSoFar = false;
            for (int j = BTMaxStrategyNumber; j >= 1; j--)
                if (col.xform[j - 1] != nullptr)
                    outkeys[emitted++] = *col.xform[j - 1];
            if (priorAllEqualSoFar)
                so->required_key_count = emitted;
            if (i == numberOfKeys)
                break;
            col = ColumnKeys{};
            attno = cur->sk_attno;
        }
        check_strategy(cur->sk_strategy);
        int j = cur->sk_strategy - 1;
        if (cur->sk_subtype != InvalidOid) {
            /* Not comparable with the column's own keys: kept as it is. */
            outkeys[emitted++] = *cur;
            if (cur->sk_strategy == BTEqualStrategyNumber)
                col.other_type_equal = true;
            continue;
        }
        if (col.xform[j] == nullptr)
            col.xform[j] = cur;
        else if (key_holds(cur, cur->sk_argument, col.xform[j]->sk_argument))
            col.xform[j] = cur;
        else if (cur->sk_strategy == BTEqualStrategyNumber) {
            /* Two different equalities on one column. */
            so->keys_satisfiable = false;
            return;
        }
    }
    so->key_count = emitted;
    if (unique && equalColumns == natts)
        scan->keys_are_unique = true;
}

bool _bt_checkkeys(IndexScanDescriptor scan, IndexTuple tuple, ScanDirection dir,
                   bool *continuescan)
{
    BTScanState *so = scan_state(scan);
    *continuescan = true;
    TupleDesc tupdesc = RelationGetDescr(scan->indexRelation);
    for (int ikey = 0; ikey < so->key_count; ikey++) {
        ScanKey key = &so->keys[ikey];
        bool required = ikey < so->required_key_count;
        bool isNull;
        Datum datum = index_getattr(tuple, key->sk_attno, tupdesc, &isNull);
        if (key->sk_flags & SK_ISNULL) {
            *continuescan = false;
            return false;
        }
        if (isNull) {
            /* Nulls sort last: a forward scan meets no more matches. */
            if (required && dir == ForwardScanDirection)
                *continuescan = false;
            return false;
        }
        if (key_holds(key, datum, key->sk_argument))
            continue;
        if (required) {
            switch (key->sk_strategy) {
            case BTLessStrategyNumber:
            case BTLessEqualStrategyNumber:
                if (dir == ForwardScanDirection)
                    *continuescan = false;
                break;
            case BTEqualStrategyNumber:
                *continuescan = false;
                break;
            case BTGreaterEqualStrategyNumber:
            case BTGreaterStrategyNumber:
                if (dir == BackwardScanDirection)
                    *continuescan = false;
                break;
            default:
                elog(ERROR, "unrecognized StrategyNumber: %d", (int)key->sk_strategy);
            }
        }
        return false;
    }
    return true;
}

/* ---- Shared helpers ---- */

namespace zq_btree
{

void check_item_size(Size itemsz)
{
    if (itemsz > BTMaxItemSize)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("index row size %lu exceeds btree maximum, %lu",
                               (unsigned long)itemsz, (unsigned long)BTMaxItemSize),
                        errhint("Values larger than 1/3 of a buffer page cannot be indexed.\n"
                                "Consider a function index of an MD5 hash of the value, "
                                "or use full text indexing.")));
}

bool is_local_index(Relation rel)
{
    return rel->isTemp || rel->createSubid != 0;
}

bool needs_wal(Relation rel)
{
    return !rel->isTemp;
}

void stamp_page(Page page, XLogRecPtr recptr)
{
    PageSetLSN(page, recptr);
    PageSetTLI(page, ThisTimeLineID);
}

char *item_area(Page page, uint32 *len)
{
    PageHeader hdr = PageGetHeader(page);
    *len = uint32(hdr->special - hdr->upper);
    return page + hdr->upper;
}

} // namespace zq_btree
