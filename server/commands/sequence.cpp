/*
 * Sequences: CREATE and ALTER SEQUENCE and the functions that hand out
 * values (nextval, currval, setval, lastval).
 *
 * The row on block 0 (layout in sequence_internal.h) is changed in place,
 * under the exclusive lock of its buffer, never as a new row version: a
 * value once handed out stays taken even if the transaction aborts.  The
 * buffer lock is what serialises sessions; the heavyweight lock is an
 * AccessShareLock taken once per transaction only to keep the sequence
 * from being dropped underneath.
 *
 * Invariants:
 * - The row's last_value is never behind a value any session returned or
 *   holds in its cache.  nextval reserves cache_value values per page
 *   access, and logs 32 values ahead: its WAL record carries a row whose
 *   last_value is the last value fetched including those 32, so after a
 *   crash replay restores a row ahead of everything handed out (values are
 *   skipped, never repeated).  The page change and its record are made in
 *   one critical section.
 * - A record is also written for the first change after a checkpoint (the
 *   page's LSN is not past the checkpoint's redo position), since replay
 *   starts there.
 * - A transaction that took a value flushes the WAL through the record
 *   that covers it before its commit is acknowledged, even when it wrote
 *   no record itself: that record may be another session's, still in the
 *   WAL buffers.
 * - Each session keeps, outside every transaction, one seqtab entry per
 *   sequence it touched: the last value it returned, the last value it
 *   reserved (equal when nothing is cached), the increment (0 until it
 *   read the row) and the end of the record covering its cached values.
 *   last_used_seq points at the entry of the last nextval.  These live as
 *   long as the process; they are malloc'd and never freed.
 */
#include "server/commands/sequence.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/commands/cmdsupport.h"
#include "server/commands/define.h"
#include "server/commands/sequence_internal.h"
#include "server/commands/tablecmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/resowner.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/page/bufpage.h"
#include "server/transam/transam.h"
#include "server/transam/xact.h"
#include "server/transam/xlog.h"
#include "server/types/acl.h"
#include "server/types/name.h"

using namespace zq_sequence;

namespace
{

/* Values logged ahead of the last one handed out. */
constexpr int64 SEQ_LOG_VALS = 32;

constexpr int64 SEQ_MAXVALUE = INT64CONST(0x7FFFFFFFFFFFFFFF);
constexpr int64 SEQ_MINVALUE = -SEQ_MAXVALUE;

/* One sequence this session touched. */
struct SeqTableData {
    SeqTableData *next;
    Oid relid;
    TransactionId xid; /* top-level transaction that holds our lock on it */
    int64 last;        /* value last returned by nextval */
    int64 cached;      /* last value reserved; == last: nothing cached */
    int64 increment;   /* 0 until the row was read in this session */
    XLogRecPtr lsn;    /* end of the record that covers the cached values */
};
typedef SeqTableData *SeqTable;

SeqTable seqtab = nullptr;
SeqTable last_used_seq = nullptr;

struct SeqColumnDef {
    const char *name;
    Oid type;
};

constexpr SeqColumnDef kSeqColumns[SEQ_COL_LASTCOL] = {
    {"sequence_name", NAMEOID}, {"last_value", INT8OID}, {"increment_by", INT8OID},
    {"max_value", INT8OID},     {"min_value", INT8OID},  {"cache_value", INT8OID},
    {"log_cnt", INT8OID},       {"is_cycled", BOOLOID},  {"is_called", BOOLOID},
};

/* A decimal int64 for messages. */
struct Int64Text {
    char buf[32];
    explicit Int64Text(int64 v) { snprintf(buf, sizeof(buf), INT64_FORMAT, (long long)v); }
};

/* ---- Options ---- */

struct SeqOptions {
    DefElem *increment_by = nullptr;
    DefElem *start = nullptr;
    DefElem *max_value = nullptr;
    DefElem *min_value = nullptr;
    DefElem *cache_value = nullptr;
    DefElem *is_cycled = nullptr;
};

SeqOptions collect_options(List *options)
{
    SeqOptions opts;
    ListCell *option;
    foreach (option, options) {
        auto *defel = (DefElem *)lfirst(option);
        const char *name = defel->defname;
        if (strcmp(name, "increment") == 0)
            take_option_once(&opts.increment_by, defel);
        else if (strcmp(name, "start") == 0 || strcmp(name, "restart") == 0)
            take_option_once(&opts.start, defel);
        else if (strcmp(name, "maxvalue") == 0)
            take_option_once(&opts.max_value, defel);
        else if (strcmp(name, "minvalue") == 0)
            take_option_once(&opts.min_value, defel);
        else if (strcmp(name, "cache") == 0)
            take_option_once(&opts.cache_value, defel);
        else if (strcmp(name, "cycle") == 0)
            take_option_once(&opts.is_cycled, defel);
        else
            unrecognized_option(defel);
    }
    return opts;
}

/* Applies the options to the row (all defaults when creating). */
void init_params(List *options, Form_zq_sequence seq, bool isInit)
{
    SeqOptions opts = collect_options(options);

    if (opts.increment_by != nullptr) {
        seq->increment_by = defGetInt64(opts.increment_by);
        if (seq->increment_by == 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("INCREMENT must not be zero")));
    } else if (isInit) {
        seq->increment_by = 1;
    }
    bool ascending = seq->increment_by > 0;

    if (opts.is_cycled != nullptr)
        seq->is_cycled = intVal(opts.is_cycled->arg) != 0;
    else if (isInit)
        seq->is_cycled = false;

    /* An option without a value is NO MAXVALUE / NO MINVALUE. */
    if (opts.max_value != nullptr && opts.max_value->arg != nullptr)
        seq->max_value = defGetInt64(opts.max_value);
    else if (opts.max_value != nullptr || isInit)
        seq->max_value = ascending ? SEQ_MAXVALUE : -1;

    if (opts.min_value != nullptr && opts.min_value->arg != nullptr)
        seq->min_value = defGetInt64(opts.min_value);
    else if (opts.min_value != nullptr || isInit)
        seq->min_value = ascending ? 1 : SEQ_MINVALUE;

    if (seq->min_value >= seq->max_value)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("MINVALUE (%s) must be less than MAXVALUE (%s)",
                               Int64Text(seq->min_value).buf, Int64Text(seq->max_value).buf)));

    if (opts.start != nullptr || isInit) {
        if (opts.start != nullptr)
            seq->last_value = defGetInt64(opts.start);
        else
            seq->last_value = ascending ? seq->min_value : seq->max_value;
        seq->is_called = false;
        seq->log_cnt = 1;
    }

    if (seq->last_value < seq->min_value)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("START value (%s) can't be less than MINVALUE (%s)",
                               Int64Text(seq->last_value).buf, Int64Text(seq->min_value).buf)));
    if (seq->last_value > seq->max_value)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("START value (%s) can't be greater than MAXVALUE (%s)",
                               Int64Text(seq->last_value).buf, Int64Text(seq->max_value).buf)));

    if (opts.cache_value != nullptr) {
        seq->cache_value = defGetInt64(opts.cache_value);
        if (seq->cache_value <= 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("CACHE (%s) must be greater than zero",
                                   Int64Text(seq->cache_value).buf)));
    } else if (isInit) {
        seq->cache_value = 1;
    }
}

/* ---- The page ---- */

/* The row's data area on a locked page of a sequence. */
Form_zq_sequence page_row(Page page)
{
    ItemId lp = PageGetItemId(page, FirstOffsetNumber);
    Assert(ItemIdIsUsed(lp));
    auto *tup = (HeapTupleHeader)PageGetItem(page, lp);
    return (Form_zq_sequence)((char *)tup + tup->t_hoff);
}

/* Logs the page's tuple area and stamps the page; inside a critical
 * section, with the buffer exclusively locked. */
void log_sequence_page(Relation rel, Page page)
{
    Assert(CritSectionCount > 0);
    PageHeader phdr = PageGetHeader(page);
    char *start = page + phdr->upper;
    uint32 len = uint32(PageGetSpecialPointer(page) - start);
    XLogRecPtr recptr = log_sequence_tuple(rel, start, len);
    PageSetLSN(page, recptr);
    PageSetTLI(page, ThisTimeLineID);
}

/*
 * Writes the row's final state.  Unless the relation is temporary, a record
 * is written first (when due) with last_value = logged_value, is_called true
 * and log_cnt 0, which is where replay will resume.
 */
void store_row(Relation rel, Page page, Form_zq_sequence seq, bool logit, int64 logged_value,
               int64 last_value, bool is_called, int64 log_cnt)
{
    START_CRIT_SECTION();
    if (logit && !rel->isTemp) {
        seq->last_value = logged_value;
        seq->is_called = true;
        seq->log_cnt = 0;
        log_sequence_page(rel, page);
    }
    seq->last_value = last_value;
    seq->is_called = is_called;
    seq->log_cnt = log_cnt;
    END_CRIT_SECTION();
}

/* ---- The session cache ---- */

/* Takes AccessShareLock once per top-level transaction, on behalf of that
 * transaction, so it lasts until its end even when the caller is a portal
 * or subtransaction that ends sooner. */
void acquire_share_lock(Relation seqrel, SeqTable elm)
{
    TransactionId thisxid = GetTopTransactionId();
    if (elm->xid == thisxid)
        return;
    ResourceOwner currentOwner = CurrentResourceOwner;
    ZQ_TRY();
    {
        CurrentResourceOwner = TopTransactionResourceOwner;
        LockRelation(&seqrel->lockInfo, AccessShareLock);
    }
    ZQ_CATCH();
    {
        CurrentResourceOwner = currentOwner;
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    CurrentResourceOwner = currentOwner;
    elm->xid = thisxid;
}

SeqTable find_or_add_entry(Oid relid)
{
    for (SeqTable elm = seqtab; elm != nullptr; elm = elm->next) {
        if (elm->relid == relid)
            return elm;
    }
    auto *elm = (SeqTable)malloc(sizeof(SeqTableData));
    if (elm == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    *elm = SeqTableData{seqtab, relid, InvalidTransactionId, 0, 0, 0, {0, 0}};
    seqtab = elm;
    return elm;
}

/* Opens the sequence (no lock beyond the share lock above) and finds its
 * session entry. */
void init_sequence(Oid relid, SeqTable *p_elm, Relation *p_rel)
{
    Relation seqrel = relation_open(relid, NoLock);
    if (seqrel->classRow->relkind != 'S')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a sequence", RelationGetRelationName(seqrel))));
    SeqTable elm = find_or_add_entry(relid);
    acquire_share_lock(seqrel, elm);
    *p_elm = elm;
    *p_rel = seqrel;
}

/* Block 0 pinned and exclusively locked; its row; the increment noted. */
Form_zq_sequence read_info(SeqTable elm, Relation rel, Buffer *buf)
{
    *buf = ReadBuffer(rel, 0);
    LockBuffer(*buf, BUF_EXCLUSIVE);
    Page page = BufferGetPage(*buf);
    uint32 magic;
    if (!sequence_page_magic_ok(page, &magic))
        elog(ERROR, "bad magic number in sequence \"%s\": %08X", RelationGetRelationName(rel),
             magic);
    Form_zq_sequence seq = page_row(page);
    elm->increment = seq->increment_by;
    return seq;
}

void release_sequence(Relation rel, Buffer buf)
{
    LockBuffer(buf, BUF_UNLOCK);
    WriteBuffer(buf);
    relation_close(rel, NoLock);
}

void require_right(Relation seqrel, AclRights mode)
{
    if (zq_class_aclcheck(RelationGetRelid(seqrel), GetUserId(), mode) != ACLCHECK_OK)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied for sequence %s", RelationGetRelationName(seqrel))));
}

/* ---- nextval ---- */

[[noreturn]] void bound_reached(Relation rel, const char *which, int64 bound)
{
    ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("nextval: reached %s value of sequence \"%s\" (%s)", which,
                           RelationGetRelationName(rel), Int64Text(bound).buf)));
}

/*
 * The value after next, or false when the bound is reached and we already
 * have a value to return (count > 0).  The comparisons are written so they
 * cannot overflow.
 */
bool step(Relation rel, Form_zq_sequence seq, int64 *next, int64 count)
{
    int64 incby = seq->increment_by;
    int64 maxv = seq->max_value;
    int64 minv = seq->min_value;
    bool atBound;
    if (incby > 0)
        atBound = (maxv >= 0 && *next > maxv - incby) || (maxv < 0 && *next + incby > maxv);
    else
        atBound = (minv < 0 && *next < minv - incby) || (minv >= 0 && *next + incby < minv);
    if (!atBound) {
        *next += incby;
        return true;
    }
    if (count > 0)
        return false;
    if (!seq->is_cycled)
        bound_reached(rel, incby > 0 ? "maximum" : "minimum", incby > 0 ? maxv : minv);
    *next = incby > 0 ? minv : maxv;
    return true;
}

int64 nextval_internal(Oid relid)
{
    SeqTable elm;
    Relation seqrel;
    init_sequence(relid, &elm, &seqrel);
    require_right(seqrel, ACL_UPDATE);

    if (elm->last != elm->cached) {
        Assert(elm->increment != 0);
        elm->last += elm->increment;
        last_used_seq = elm;
        XLogFlushAtCommit(elm->lsn);
        relation_close(seqrel, NoLock);
        return elm->last;
    }

    Buffer buf;
    Form_zq_sequence seq = read_info(elm, seqrel, &buf);
    Page page = BufferGetPage(buf);

    int64 next = seq->last_value, result = next, last = next;
    int64 cache = seq->cache_value, fetch = cache, log = seq->log_cnt;
    int64 count = 0;
    if (!seq->is_called) {
        count = 1; /* the stored value itself is the first result */
        fetch--;
        log--;
    }

    bool logit = false;
    if (log < fetch || XLByteLE(PageGetLSN(page), GetRedoRecPtr())) {
        fetch = log = fetch + SEQ_LOG_VALS;
        logit = true;
    }

    while (fetch > 0) {
        if (!step(seqrel, seq, &next, count))
            break;
        fetch--;
        if (count < cache) {
            log--;
            count++;
            last = next;
            if (count == 1)
                result = next;
        }
    }
    log -= fetch; /* values not fetched are not covered by the record */
    Assert(log >= 0);

    elm->last = result;
    elm->cached = last;
    last_used_seq = elm;

    store_row(seqrel, page, seq, logit, next, last, true, log);
    /* The values are covered by the page's latest record, which may be
     * another session's and still unflushed: our commit flushes it. */
    if (!seqrel->isTemp) {
        elm->lsn = PageGetLSN(page);
        XLogFlushAtCommit(elm->lsn);
    }
    release_sequence(seqrel, buf);
    return result;
}

/* ---- setval ---- */

void do_setval(Oid relid, int64 next, bool iscalled)
{
    SeqTable elm;
    Relation seqrel;
    init_sequence(relid, &elm, &seqrel);
    require_right(seqrel, ACL_UPDATE);

    Buffer buf;
    Form_zq_sequence seq = read_info(elm, seqrel, &buf);
    if (next < seq->min_value || next > seq->max_value)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("setval: value %s is out of bounds for sequence \"%s\" (%s..%s)",
                               Int64Text(next).buf, RelationGetRelationName(seqrel),
                               Int64Text(seq->min_value).buf, Int64Text(seq->max_value).buf)));

    /* Forget this session's cached values; last_used_seq stays. */
    elm->last = elm->cached = next;

    store_row(seqrel, BufferGetPage(buf), seq, true, next, next, iscalled, iscalled ? 0 : 1);
    release_sequence(seqrel, buf);
}

/* ---- CREATE SEQUENCE ---- */

List *sequence_columns()
{
    List *elts = NIL;
    for (const SeqColumnDef &col : kSeqColumns) {
        TypeName *typnam = makeNode(TypeName);
        typnam->typeid_ = col.type;
        typnam->typmod = -1;
        ColumnDef *coldef = makeNode(ColumnDef);
        coldef->colname = pstrdup(col.name);
        coldef->typename_ = typnam;
        coldef->is_local = true;
        coldef->is_not_null = true;
        elts = lappend(elts, coldef);
    }
    return elts;
}

/* The row of a new sequence, visible to every snapshot from the start: its
 * inserting transaction is the frozen one, marked committed. */
HeapTuple form_sequence_row(TupleDesc tupdesc, const FormData_zq_sequence &init)
{
    Datum values[SEQ_COL_LASTCOL];
    bool nulls[SEQ_COL_LASTCOL] = {};
    values[SEQ_COL_NAME - 1] = NameGetDatum(&init.sequence_name);
    values[SEQ_COL_LASTVAL - 1] = Int64GetDatum(init.last_value);
    values[SEQ_COL_INCBY - 1] = Int64GetDatum(init.increment_by);
    values[SEQ_COL_MAXVALUE - 1] = Int64GetDatum(init.max_value);
    values[SEQ_COL_MINVALUE - 1] = Int64GetDatum(init.min_value);
    values[SEQ_COL_CACHE - 1] = Int64GetDatum(init.cache_value);
    values[SEQ_COL_LOG - 1] = Int64GetDatum(init.log_cnt);
    values[SEQ_COL_CYCLE - 1] = BoolGetDatum(init.is_cycled);
    values[SEQ_COL_CALLED - 1] = BoolGetDatum(init.is_called);
    HeapTuple tuple = heap_form_tuple(tupdesc, values, nulls);
    Assert(tuple->t_len - tuple->t_data->t_hoff == SEQ_DATA_LENGTH);

    HeapTupleHeader td = tuple->t_data;
    HeapTupleHeaderSetXmin(td, FrozenTransactionId);
    HeapTupleHeaderSetCmin(td, FirstCommandId);
    HeapTupleHeaderSetXmax(td, InvalidTransactionId);
    HeapTupleHeaderSetCmax(td, FirstCommandId);
    td->t_infomask &= ~TUP_XACT_MASK;
    td->t_infomask |= TUP_XMIN_COMMITTED | TUP_XMAX_INVALID;
    ItemPointerSet(&td->t_ctid, 0, FirstOffsetNumber);
    return tuple;
}

} // namespace

void DefineSequence(CreateSeqStmt *seq)
{
    FormData_zq_sequence init;
    memset(&init, 0, sizeof(init));
    init_params(seq->options, &init, true);
    namestrcpy(&init.sequence_name, seq->sequenceName->relname);

    CreateStmt *stmt = makeNode(CreateStmt);
    stmt->relation = seq->sequenceName;
    stmt->tableElts = sequence_columns();
    stmt->inhRelations = NIL;
    stmt->constraints = NIL;
    stmt->hasoids = MUST_NOT_HAVE_OIDS;
    stmt->oncommit = ONCOMMIT_NOOP;
    stmt->tablespacename = nullptr;
    Oid seqoid = DefineRelation(stmt, 'S');

    Relation rel = relation_open(seqoid, AccessExclusiveLock);
    HeapTuple tuple = form_sequence_row(RelationGetDescr(rel), init);

    Buffer buf = ReadBuffer(rel, P_NEW);
    Assert(BufferGetBlockNumber(buf) == 0);
    LockBuffer(buf, BUF_EXCLUSIVE);
    Page page = BufferGetPage(buf);

    START_CRIT_SECTION();
    init_sequence_page(page);
    if (PageAddItem(page, (Item)tuple->t_data, tuple->t_len, FirstOffsetNumber,
                    ITEM_USED | PAGE_ADD_OVERWRITE) == InvalidOffsetNumber)
        elog(PANIC, "failed to add sequence tuple to page");
    /* The record says the start value is taken, so the first nextval after
     * a crash starts beyond it. */
    store_row(rel, page, page_row(page), true, init.last_value, init.last_value, false, 1);
    END_CRIT_SECTION();

    release_sequence(rel, buf);
}

void AlterSequence(AlterSeqStmt *stmt)
{
    Oid relid = RangeVarGetRelid(stmt->sequenceName, false);
    SeqTable elm;
    Relation seqrel;
    init_sequence(relid, &elm, &seqrel);
    if (!zq_class_ownercheck(relid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, stmt->sequenceName->relname);

    Buffer buf;
    Form_zq_sequence seq = read_info(elm, seqrel, &buf);
    FormData_zq_sequence changed;
    memcpy(&changed, seq, SEQ_DATA_LENGTH);
    init_params(stmt->options, &changed, false);

    /* Values this session cached under the old settings are forgotten. */
    elm->last = elm->cached = changed.last_value;
    elm->increment = changed.increment_by;

    Page page = BufferGetPage(buf);
    START_CRIT_SECTION();
    memcpy(seq, &changed, SEQ_DATA_LENGTH);
    if (!seqrel->isTemp)
        log_sequence_page(seqrel, page);
    END_CRIT_SECTION();
    release_sequence(seqrel, buf);
}

/* ---- SQL-callable functions ---- */

Datum nextval(ZQ_FUNCTION_ARGS)
{
    text *seqin = ZQ_GETARG_TEXT_P(0);
    RangeVar *sequence = makeRangeVarFromNameList(textToQualifiedNameList(seqin));
    Oid relid = RangeVarGetRelid(sequence, false);
    ZQ_RETURN_INT64(nextval_internal(relid));
}

Datum nextval_oid(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64(nextval_internal(ZQ_GETARG_OID(0)));
}

Datum currval_oid(ZQ_FUNCTION_ARGS)
{
    SeqTable elm;
    Relation seqrel;
    init_sequence(ZQ_GETARG_OID(0), &elm, &seqrel);
    require_right(seqrel, ACL_SELECT);
    if (elm->increment == 0)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("currval of sequence \"%s\" is not yet defined in this session",
                               RelationGetRelationName(seqrel))));
    int64 result = elm->last;
    relation_close(seqrel, NoLock);
    ZQ_RETURN_INT64(result);
}

Datum lastval(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    /* A dropped sequence has no last value any more. */
    if (last_used_seq == nullptr ||
        !SearchSysCacheExists(CACHE_REL_BY_OID, ObjectIdGetDatum(last_used_seq->relid), 0, 0, 0))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("lastval is not yet defined in this session")));
    Relation seqrel = relation_open(last_used_seq->relid, NoLock);
    acquire_share_lock(seqrel, last_used_seq);
    Assert(last_used_seq->increment != 0);
    require_right(seqrel, ACL_SELECT);
    int64 result = last_used_seq->last;
    relation_close(seqrel, NoLock);
    ZQ_RETURN_INT64(result);
}

Datum setval_oid(ZQ_FUNCTION_ARGS)
{
    int64 next = ZQ_GETARG_INT64(1);
    do_setval(ZQ_GETARG_OID(0), next, true);
    ZQ_RETURN_INT64(next);
}

Datum setval3_oid(ZQ_FUNCTION_ARGS)
{
    int64 next = ZQ_GETARG_INT64(1);
    do_setval(ZQ_GETARG_OID(0), next, ZQ_GETARG_BOOL(2));
    ZQ_RETURN_INT64(next);
}
