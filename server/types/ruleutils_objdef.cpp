/*
 * The SQL-callable functions that return the SQL text of a stored object:
 * a rule, a view's query, a trigger, an index, a constraint, a stored
 * expression; the name of a role; the sequence behind a serial column.
 * The dump program and the terminal build their output from them, and
 * ALTER TABLE recreates indexes and constraints from the two C-string
 * entries.
 *
 * Rule and view rows are read from zq_rewrite through its indexes under
 * the catalog snapshot, like every other definition here; nothing is kept
 * between calls.  Every text is made so that executing it again makes an
 * equal object: names go through quote_identifier, constants through the
 * expression deparser's escaping.
 */
#include <cstdio>
#include <cstring>

#include "server/access/common/heaptuple.h"
#include "server/access/common/scankey.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/rel.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/nodes/nodes.h"
#include "server/nodes/primnodes.h"
#include "server/access/btree/nbtree.h"
#include "server/parser/parse_expr.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/rewrite/rewriteManip.h"
#include "server/storage/lmgr/lock.h"
#include "server/transam/snapshot.h"
#include "server/types/array.h"
#include "server/types/name.h"
#include "server/types/quote_text.h"
#include "server/types/ruleutils_internal.h"
#include "server/types/varlena.h"

using namespace zq_ruleutils;

namespace
{

// One SQL boolean turns on both the parenthesis and the indentation flag. The entries that take no
// boolean pass 0 instead, which is the plain form.
int pretty_flags(bool pretty)
{
    return pretty ? (PRETTYFLAG_PAREN | PRETTYFLAG_INDENT) : 0;
}

// The length comes from strlen, so str must end in a zero byte and the text stops at the first
// one.
text *string_to_text(const char *str)
{
    return text_from_bytes(str, (int)strlen(str));
}

// Goes through the type's own output function, so the caller needs to know nothing about how the
// text value is stored.
char *text_to_cstring(Datum t)
{
    return DatumGetCString(DirectFunctionCall1(textout, t));
}

/* A text column of a catalog row as a C string; null stays null. */
char *text_column(HeapTuple tup, int attnum, TupleDesc desc)
{
    // Nullable and variable-length columns have no fixed place in the row struct, so they are read
    // by attribute number with an explicit null flag. The null test must come before the
    // conversion, because d holds no usable pointer when isnull is set.
    bool isnull;
    Datum d = heap_getattr(tup, attnum, desc, &isnull);
    return isnull ? nullptr : text_to_cstring(d);
}

/* The first row of catalog whose oid is objid, read through its oid index,
 * copied; null when there is none. */
HeapTuple fetch_by_oid(Oid catalog, Oid oidIndex, Oid objid, TupleDesc *descp)
{
    // The row and its descriptor are both handed back as copies. Callers go on using them with
    // heap_getattr after the catalog is closed, and have nothing to release. The descriptor is set
    // even when no row is found, so callers must test the tuple and not descp.
    ScanKeyData skey;
    ScanKeyInit(&skey, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(objid));
    Relation rel = heap_open(catalog, AccessShareLock);
    CatalogScanDescriptor scan = systable_beginscan(rel, oidIndex, true, SnapshotNow, 1, &skey);
    HeapTuple tup = systable_getnext(scan);
    // The tuple returned by the scan belongs to the scan, so it has to be copied before
    // systable_endscan gives it up.
    if (HeapTupleIsValid(tup))
        tup = heap_copytuple(tup);
    systable_endscan(scan);
    *descp = CreateTupleDescCopy(RelationGetDescr(rel));
    heap_close(rel, AccessShareLock);
    return tup;
}

/* ---- Rules and views ---- */

struct RuleRow {
    // Duplicated from the catalog row, so it stays readable after that row is released.
    const char *rulename;
    // A digit character, not a number: '1' SELECT, '2' UPDATE, '3' INSERT, '4' DELETE.
    char ev_type;
    Oid ev_class;
    // A positive value names one column of ev_class. A view's rule must have a negative value
    // here, and make_ruledef writes no column for zero or below.
    int16 ev_attr;
    bool is_instead;
    // The qualification as node text, not SQL. The text "<>" means that there is none, and a null
    // column gives a null pointer.
    char *ev_qual;
    // The Query nodes the rule runs, in order; NIL when the column is null or the list is empty.
    List *actions;
};

// Takes everything out of the tuple: the name is duplicated, the scalars are assigned and the two
// text columns become fresh strings. The caller may therefore release the tuple as soon as this
// returns. desc must be the descriptor of zq_rewrite, since the column numbers are those of that
// catalog.
RuleRow read_rule_row(HeapTuple tup, TupleDesc desc)
{
    auto *form = (Form_zq_rewrite)GETSTRUCT(tup);
    RuleRow row;
    row.rulename = pstrdup(NameStr(form->rulename));
    row.ev_type = form->ev_type;
    row.ev_class = form->ev_class;
    row.ev_attr = form->ev_attr;
    row.is_instead = form->is_instead;
    row.ev_qual = text_column(tup, Anum_zq_rewrite_ev_qual, desc);
    char *action = text_column(tup, Anum_zq_rewrite_ev_action, desc);
    // The stored text is parsed back into a node tree, and a null column is treated like an empty
    // action list.
    row.actions = action ? static_cast<List *>(stringToNode(action)) : NIL;
    return row;
}

// Writes the command clause by clause in the order the grammar expects: name, event, table,
// optional WHERE, then the actions. The text is appended to buf, so anything already there is
// kept.
void make_ruledef(StringInfo buf, const RuleRow &row, int prettyFlags)
{
    appendStringInfo(buf, "CREATE RULE %s AS", quote_identifier(row.rulename));
    appendStringInfoString(buf, (prettyFlags & PRETTYFLAG_INDENT) ? "\n    ON " : " ON ");
    switch (row.ev_type) {
    case '1':
        appendStringInfoString(buf, "SELECT");
        break;
    case '2':
        appendStringInfoString(buf, "UPDATE");
        break;
    case '3':
        appendStringInfoString(buf, "INSERT");
        break;
    case '4':
        appendStringInfoString(buf, "DELETE");
        break;
    default:
        // The error is raised before any more text is added. The type is printed as its character
        // code, so an event type of '5' is reported as 53.
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("rule \"%s\" has unsupported event type %d", row.rulename, row.ev_type)));
    }
    appendStringInfo(buf, " TO %s", generate_relation_name(row.ev_class));
    if (row.ev_attr > 0)
        appendStringInfo(buf, ".%s", quote_identifier(get_relid_attribute_name(row.ev_class, row.ev_attr)));

    // Three forms count as no condition: a null pointer, an empty string and the node text "<>".
    // Without the last test, the string would be parsed to an empty tree and a WHERE with nothing
    // after it would be written.
    if (row.ev_qual && row.ev_qual[0] != '\0' && strcmp(row.ev_qual, "<>") != 0) {
        if (prettyFlags & PRETTYFLAG_INDENT)
            appendStringInfoString(buf, "\n  ");
        appendStringInfoString(buf, " WHERE ");
        Node *qual = static_cast<Node *>(stringToNode(row.ev_qual));
        /* The qualification speaks of the first action's *OLD* and *NEW*
         * (for INSERT ... SELECT, those of its SELECT). */
        Assert(row.actions != NIL);
        // The condition's column references are numbers into a range table, so the query that owns
        // that range table has to be found before they can be turned into names.
        Query *query = getInsertSelectQuery(static_cast<Query *>(linitial(row.actions)), nullptr);
        // Locks the relations the query refers to before their names and columns are looked up, so
        // that they cannot be altered while the text is being built.
        AcquireRewriteLocks(query);
        // get_query_def sets up its own context, but the condition is a bare expression passed
        // straight to get_rule_expr, so one is filled in by hand. It has a single query level, the
        // one whose range table was just found.
        DeparseContext context;
        context.buf = buf;
        context.namespaces = list_make1(make_namespace(query->rtable));
        // With a single range table entry a bare column name is unambiguous. With two, say the
        // entries for old and new, the length is 2, the flag is true and each column is written
        // with its table's name.
        context.varprefix = list_length(query->rtable) != 1;
        context.prettyFlags = prettyFlags;
        context.indentLevel = PRETTYINDENT_STD;
        get_rule_expr(qual, &context, false);
    }
    // Without INSTEAD the actions run in addition to the original command, so the word must follow
    // the stored flag exactly.
    appendStringInfo(buf, " DO %s", row.is_instead ? "INSTEAD " : "");

    int nactions = list_length(row.actions);
    if (nactions == 0) {
        appendStringInfoString(buf, "NOTHING;");
    } else if (nactions == 1) {
        // Each action is deparsed as a top-level query: NIL says there is no enclosing namespace,
        // and the null descriptor says there are no result column names to match.
        get_query_def(static_cast<Query *>(linitial(row.actions)), buf, NIL, nullptr, prettyFlags, 0);
        appendStringInfoChar(buf, ';');
    } else {
        // Several actions need parentheses, and each one gets its own separator, the last
        // included. With flags 0, two actions q1 and q2 come out as "(q1; q2; );".
        appendStringInfoChar(buf, '(');
        ListCell *l;
        foreach (l, row.actions) {
            get_query_def(static_cast<Query *>(lfirst(l)), buf, NIL, nullptr, prettyFlags, 0);
            // Tests for any pretty flag here, not for the indentation flag alone as the clauses
            // above do.
            appendStringInfoString(buf, prettyFlags ? ";\n" : "; ");
        }
        appendStringInfoString(buf, ");");
    }
}

// An unknown rule gives the text "-" and not an error, so a query over many oids is not aborted by
// one that has just been dropped.
char *zq_get_ruledef_worker(Oid ruleoid, int prettyFlags)
{
    TupleDesc desc;
    HeapTuple tup = fetch_by_oid(ZQ_REWRITE_RELATION_ID, ZQ_REWRITE_OID_INDEX_ID, ruleoid, &desc);
    if (!HeapTupleIsValid(tup))
        return pstrdup("-");
    StringInfoData buf;
    initStringInfo(&buf);
    make_ruledef(&buf, read_rule_row(tup, desc), prettyFlags);
    return buf.data;
}

void make_viewdef(StringInfo buf, const RuleRow &row, int prettyFlags)
{
    // query stays null unless there is exactly one action. The test below checks it first, so
    // commandType is not read through a null pointer.
    Query *query = list_length(row.actions) == 1 ? static_cast<Query *>(linitial(row.actions)) : nullptr;
    // A view is recognised by the shape of its rule: an unconditional INSTEAD rule on SELECT for
    // the whole relation, with one SELECT as its action. A rule that fails any part gets the
    // notice text instead of a definition.
    if (query == nullptr || row.ev_type != '1' || row.ev_attr >= 0 || !row.is_instead ||
        row.ev_qual == nullptr || strcmp(row.ev_qual, "<>") != 0 ||
        query->commandType != CMD_SELECT) {
        appendStringInfoString(buf, "Not a view");
        return;
    }
    // The view's own descriptor is passed along so that the output columns can carry the view's
    // column names. It belongs to the open relation, so the close has to wait until the query has
    // been written.
    Relation ev_relation = heap_open(row.ev_class, AccessShareLock);
    get_query_def(query, buf, NIL, RelationGetDescr(ev_relation), prettyFlags, 0);
    appendStringInfoChar(buf, ';');
    heap_close(ev_relation, AccessShareLock);
}

// Finds the view through its rule named "_RETURN", using the cache keyed by relation and rule
// name. A table, an index or an unknown oid has no such rule and yields "Not a view" without an
// error.
char *zq_get_viewdef_worker(Oid viewoid, int prettyFlags)
{
    StringInfoData buf;
    initStringInfo(&buf);
    NameData rulename;
    // The cache key is of type name, a fixed-size buffer, so the literal is copied into one before
    // the lookup.
    namestrcpy(&rulename, "_RETURN");
    HeapTuple tup = SearchSysCache(CACHE_RULE_BY_REL_NAME, ObjectIdGetDatum(viewoid),
                                   NameGetDatum(&rulename), 0, 0);
    if (!HeapTupleIsValid(tup)) {
        appendStringInfoString(&buf, "Not a view");
        return buf.data;
    }
    // The relation is opened just for its descriptor, which read_rule_row needs to find the text
    // columns. The row itself comes from the cache.
    Relation rel = heap_open(ZQ_REWRITE_RELATION_ID, AccessShareLock);
    RuleRow row = read_rule_row(tup, RelationGetDescr(rel));
    heap_close(rel, AccessShareLock);
    // The cached tuple can be given back here because row holds copies; releasing it before
    // read_rule_row would leave that function reading a tuple it no longer holds.
    ReleaseSysCache(tup);
    make_viewdef(&buf, row, prettyFlags);
    return buf.data;
}

// Splits a possibly qualified name and resolves it to an oid. The false argument asks for an error
// when no such relation exists, so the callers do not test the result.
Oid view_name_to_oid(Datum viewname)
{
    List *names = textToQualifiedNameList(reinterpret_cast<text *>(DatumGetPointer(viewname)));
    return RangeVarGetRelid(makeRangeVarFromNameList(names), false);
}

/* ---- Indexes ---- */

char *zq_get_indexdef_worker(Oid indexrelid, int colno, int prettyFlags)
{
    // Serves two uses. With colno 0 it writes the whole CREATE INDEX command; with colno n it
    // writes the text of the nth key alone, counted from 1. A colno beyond the number of keys
    // matches nothing and gives an empty string.
    HeapTuple ht_idx = SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(indexrelid), 0, 0, 0);
    if (!HeapTupleIsValid(ht_idx))
        elog(ERROR, "cache lookup failed for index %u", indexrelid);
    auto *idxrec = (Form_zq_index)GETSTRUCT(ht_idx);
    Oid indrelid = idxrec->indrelid;
    Assert(indexrelid == idxrec->indexrelid);

    // The index has a row in both zq_index and zq_class: the first holds its keys, the second its
    // name and access method. The three cached tuples stay held to the end, because the record
    // pointers taken from them are used throughout.
    HeapTuple ht_idxrel = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(indexrelid), 0, 0, 0);
    if (!HeapTupleIsValid(ht_idxrel))
        elog(ERROR, "cache lookup failed for relation %u", indexrelid);
    auto *idxrelrec = (Form_zq_class)GETSTRUCT(ht_idxrel);
    HeapTuple ht_am = SearchSysCache(CACHE_AM_BY_OID, ObjectIdGetDatum(idxrelrec->relam), 0, 0, 0);
    if (!HeapTupleIsValid(ht_am))
        elog(ERROR, "cache lookup failed for access method %u", idxrelrec->relam);
    auto *amrec = (Form_zq_am)GETSTRUCT(ht_am);

    bool isnull;
    // Read through the cache's attribute function because the column lies behind the
    // variable-length indkey and so has no fixed offset in the struct.
    Datum indclassDatum = SysCacheGetAttr(CACHE_INDEX_BY_RELID, ht_idx, Anum_zq_index_indclass, &isnull);
    Assert(!isnull);
    auto *indclass = reinterpret_cast<oidvector *>(DatumGetPointer(indclassDatum));
    List *indexprs = NIL;
    // Null here means that the index has no expression keys, and the list stays empty.
    Datum exprsDatum = SysCacheGetAttr(CACHE_INDEX_BY_RELID, ht_idx, Anum_zq_index_indexprs, &isnull);
    if (!isnull)
        indexprs = static_cast<List *>(stringToNode(text_to_cstring(exprsDatum)));
    // This cursor advances once for each zero in indkey. With indkey 0 2 0, the first key takes
    // the first expression, the second is column 2 and leaves the cursor alone, and the third
    // takes the second expression.
    ListCell *indexpr_item = list_head(indexprs);

    // Key expressions and the predicate refer to the columns of the indexed table, so that table
    // is the one relation in the context.
    List *context = deparse_context_for(get_rel_name(indrelid), indrelid);
    StringInfoData buf;
    initStringInfo(&buf);
    if (colno == 0)
        appendStringInfo(&buf, "CREATE %sINDEX %s ON %s USING %s (", idxrec->indisunique ? "UNIQUE " : "",
                         quote_identifier(NameStr(idxrelrec->relname)), generate_relation_name(indrelid),
                         quote_identifier(NameStr(amrec->amname)));

    // Empty before the first key and ", " from then on. It is used just for the full command,
    // since a single key needs no separator.
    const char *sep = "";
    for (int keyno = 0; keyno < idxrec->indnatts; keyno++) {
        AttrNumber attnum = idxrec->indkey.values[keyno];
        if (colno == 0) {
            appendStringInfoString(&buf, sep);
            sep = ", ";
        }
        // colno counts from 1 and keyno from 0, so colno 2 selects the pass where keyno is 1.
        bool show = colno == 0 || colno == keyno + 1;
        Oid keycoltype;
        // A nonzero entry is a column of the table; zero marks a key that is an expression.
        if (attnum != 0) {
            char *attname = get_relid_attribute_name(indrelid, attnum);
            if (show)
                appendStringInfoString(&buf, quote_identifier(attname));
            keycoltype = get_atttype(indrelid, attnum);
        } else {
            // The expression is fetched and the cursor moved even when this key is not shown.
            // Skipping that step would pair a later expression key with the wrong list entry.
            if (indexpr_item == nullptr)
                elog(ERROR, "too few entries in indexprs list");
            auto *indexkey = static_cast<Node *>(lfirst(indexpr_item));
            indexpr_item = lnext(indexpr_item);
            char *str = deparse_expression_pretty(indexkey, context, false, false, prettyFlags, 0);
            if (show) {
                /* A plain function call reads back bare; other expressions
                 * need parentheses in CREATE INDEX. */
                if (IsA(indexkey, FuncExpr) &&
                    reinterpret_cast<FuncExpr *>(indexkey)->funcformat == COERCE_EXPLICIT_CALL)
                    appendStringInfoString(&buf, str);
                else
                    appendStringInfo(&buf, "(%s)", str);
            }
            // The operator class step below needs the type of the key, whether it came from a
            // column or from an expression.
            keycoltype = exprType(indexkey);
        }
        // The operator class is part of the full command and is left out when one key is asked
        // for.
        if (colno == 0)
            get_opclass_name(indclass->values[keyno], keycoltype, &buf);
    }

    // The closing parenthesis and a partial index's WHERE belong to the whole command, so a
    // request for one key ends without them.
    if (colno == 0) {
        appendStringInfoChar(&buf, ')');
        Datum predDatum = SysCacheGetAttr(CACHE_INDEX_BY_RELID, ht_idx, Anum_zq_index_indpred, &isnull);
        if (!isnull) {
            Node *node = static_cast<Node *>(stringToNode(text_to_cstring(predDatum)));
            appendStringInfo(&buf, " WHERE %s",
                             deparse_expression_pretty(node, context, false, false, prettyFlags, 0));
        }
    }
    // The names and flags in buf were copied from these tuples, so they can be released once the
    // last clause is written.
    ReleaseSysCache(ht_idx);
    ReleaseSysCache(ht_idxrel);
    ReleaseSysCache(ht_am);
    return buf.data;
}

/* ---- Constraints ---- */

void decompile_column_index_array(Datum column_index_array, Oid relId, StringInfo buf)
{
    // The array holds two-byte column numbers, hence the length 2, by-value and 's' alignment
    // arguments. The numbers mean something just in combination with relId: {1,3} on a table with
    // columns a, b, c writes "a, c". An empty array writes nothing.
    Datum *keys;
    int nKeys;
    deconstruct_array(DatumGetArrayValueP(column_index_array), INT2OID, 2, true, 's', &keys, &nKeys);
    for (int j = 0; j < nKeys; j++) {
        char *colName = get_relid_attribute_name(relId, DatumGetInt16(keys[j]));
        appendStringInfo(buf, "%s%s", j == 0 ? "" : ", ", quote_identifier(colName));
    }
}

// For columns that the constraint kinds using this function must have. A null is reported as an
// error, with what naming the column in the message, so callers can use the result unchecked.
Datum key_array(HeapTuple tup, int attnum, TupleDesc desc, const char *what, Oid constraintId)
{
    bool isnull;
    Datum val = heap_getattr(tup, attnum, desc, &isnull);
    if (isnull)
        elog(ERROR, "null %s for constraint %u", what, constraintId);
    return val;
}

// Turns an action code into its SQL words. A null result means that no clause is to be written,
// and an unknown code raises an error in which which names the catalog column at fault.
const char *fk_action(char type, const char *which)
{
    switch (type) {
    case 'a':
        return nullptr; /* NO ACTION is the default and writes nothing */
    case 'r':
        return "RESTRICT";
    case 'c':
        return "CASCADE";
    case 'n':
        return "SET NULL";
    case 'd':
        return "SET DEFAULT";
    default:
        elog(ERROR, "unrecognized %s: %d", which, type);
        // Not reached, since an ERROR does not return; it gives the branch a value.
        return nullptr;
    }
}

// The two column lists belong to different tables: conkey is resolved against the referencing
// table and confkey against the referenced one. Swapping the relation oids would print the wrong
// names or fail to find the columns.
void foreign_key_def(HeapTuple tup, TupleDesc desc, Oid constraintId, StringInfo buf)
{
    auto *conForm = (Form_zq_constraint)GETSTRUCT(tup);
    appendStringInfoString(buf, "FOREIGN KEY (");
    decompile_column_index_array(key_array(tup, Anum_zq_constraint_conkey, desc, "conkey", constraintId),
                                 conForm->conrelid, buf);
    appendStringInfo(buf, ") REFERENCES %s(", generate_relation_name(conForm->conrefrelid));
    decompile_column_index_array(key_array(tup, Anum_zq_constraint_confkey, desc, "confkey", constraintId),
                                 conForm->conrefrelid, buf);
    appendStringInfoChar(buf, ')');
    switch (conForm->confmatchtype) {
    case 'f':
        appendStringInfoString(buf, " MATCH FULL");
        break;
    case 'p':
        appendStringInfoString(buf, " MATCH PARTIAL");
        break;
    // The default match type needs no words, but it has its own case so that it is told apart from
    // an unknown code.
    case 'u':
        break;
    default:
        elog(ERROR, "unrecognized confmatchtype: %d", conForm->confmatchtype);
    }
    // A null from fk_action skips the clause. With update code 'a' and delete code 'c', the text
    // gets " ON DELETE CASCADE" and nothing for the update.
    if (const char *s = fk_action(conForm->confupdtype, "confupdtype"))
        appendStringInfo(buf, " ON UPDATE %s", s);
    if (const char *s = fk_action(conForm->confdeltype, "confdeltype"))
        appendStringInfo(buf, " ON DELETE %s", s);
    if (conForm->condeferok)
        appendStringInfoString(buf, " DEFERRABLE");
    if (conForm->condeferinit)
        appendStringInfoString(buf, " INITIALLY DEFERRED");
}

// Writes the constraint clause alone, or with fullCommand the ALTER TABLE command that adds it.
// Unlike the rule worker, it raises an error for an unknown oid.
char *zq_get_constraintdef_worker(Oid constraintId, bool fullCommand, int prettyFlags)
{
    TupleDesc desc;
    HeapTuple tup = fetch_by_oid(ZQ_CONSTRAINT_RELATION_ID, ZQ_CONSTRAINT_OID_INDEX_ID, constraintId, &desc);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "could not find tuple for constraint %u", constraintId);
    auto *conForm = (Form_zq_constraint)GETSTRUCT(tup);
    StringInfoData buf;
    initStringInfo(&buf);
    // A constraint without a table, such as one on a domain, gets no ALTER TABLE prefix even when
    // the full command is asked for, because there is no table to name.
    if (fullCommand && OidIsValid(conForm->conrelid))
        appendStringInfo(&buf, "ALTER TABLE ONLY %s ADD CONSTRAINT %s ", generate_relation_name(conForm->conrelid),
                         quote_identifier(NameStr(conForm->conname)));

    switch (conForm->contype) {
    case 'f':
        foreign_key_def(tup, desc, constraintId, &buf);
        break;
    // Primary key and unique constraints differ in the keyword alone and share the column list
    // code.
    case 'p':
    case 'u':
        appendStringInfoString(&buf, conForm->contype == 'p' ? "PRIMARY KEY (" : "UNIQUE (");
        decompile_column_index_array(key_array(tup, Anum_zq_constraint_conkey, desc, "conkey", constraintId),
                                     conForm->conrelid, &buf);
        appendStringInfoChar(&buf, ')');
        break;
    // The condition is stored as a node tree in conbin and is deparsed afresh, so the text shows
    // the present names of the columns.
    case 'c': {
        bool isnull;
        Datum val = heap_getattr(tup, Anum_zq_constraint_conbin, desc, &isnull);
        if (isnull)
            elog(ERROR, "null conbin for constraint %u", constraintId);
        Node *expr = static_cast<Node *>(stringToNode(text_to_cstring(val)));
        /* A domain constraint has no table to resolve columns against. */
        List *context = OidIsValid(conForm->conrelid)
                            ? deparse_context_for(get_rel_name(conForm->conrelid), conForm->conrelid)
                            : NIL;
        appendStringInfo(&buf, "CHECK (%s)",
                         deparse_expression_pretty(expr, context, false, false, prettyFlags, 0));
        break;
    }
    default:
        elog(ERROR, "invalid constraint type \"%c\"", conForm->contype);
    }
    return buf.data;
}

/* ---- Triggers ---- */

void trigger_args(HeapTuple tup, TupleDesc desc, Oid trigid, int nargs, StringInfo buf)
{
    // tgargs is one byte string holding the arguments one after another, each ended by a zero
    // byte. For the 5 bytes a, 0, b, c, 0 and nargs 2, the first pass takes length 1 and moves p
    // by 2, the second takes length 2 and moves it by 3, to end. The output is 'a', 'bc'.
    bool isnull;
    Datum val = heap_getattr(tup, Anum_zq_trigger_tgargs, desc, &isnull);
    if (isnull)
        elog(ERROR, "tgargs is null for trigger %u", trigid);
    // The stored value may be compressed or kept out of line, so it is expanded before its bytes
    // are walked.
    auto *args = reinterpret_cast<bytea *>(ZQ_DETOAST_DATUM(val));
    const char *p = VARDATA(args);
    const char *end = p + VARDATA_LEN(args);
    // The loop stops at the argument count or at the end of the bytes, whichever comes first.
    for (int i = 0; i < nargs && p < end; i++) {
        if (i > 0)
            appendStringInfoString(buf, ", ");
        // The search for the zero byte is bounded by what is left of the value, so it does not run
        // past the end.
        size_t len = strnlen(p, (size_t)(end - p));
        // The E has to stand before the opening quote, so whether the argument needs escapes is
        // decided before any of it is written.
        if (literal_needs_escape_prefix(p, len, false))
            appendStringInfoChar(buf, 'E');
        appendStringInfoChar(buf, '\'');
        append_literal_body(buf, p, len, false);
        p += len + 1; /* and the zero byte ending this argument */
        appendStringInfoChar(buf, '\'');
    }
}

char *zq_get_triggerdef_worker(Oid trigid)
{
    TupleDesc desc;
    HeapTuple tup = fetch_by_oid(ZQ_TRIGGER_RELATION_ID, ZQ_TRIGGER_OID_INDEX_ID, trigid, &desc);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "could not find tuple for trigger %u", trigid);
    auto *trigrec = (Form_zq_trigger)GETSTRUCT(tup);
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "CREATE %sTRIGGER %s ", trigrec->tgisconstraint ? "CONSTRAINT " : "",
                     quote_identifier(NameStr(trigrec->tgname)));
    // tgtype is a bit mask. A value of 21 is 16 + 4 + 1, which gives AFTER, since bit 2 is clear,
    // then INSERT OR UPDATE and FOR EACH ROW. A value of 7 gives BEFORE INSERT and FOR EACH ROW.
    constexpr int TRIGGER_TYPE_ROW = 1, TRIGGER_TYPE_BEFORE = 2, TRIGGER_TYPE_INSERT = 4,
                  TRIGGER_TYPE_DELETE = 8, TRIGGER_TYPE_UPDATE = 16;
    appendStringInfoString(&buf, (trigrec->tgtype & TRIGGER_TYPE_BEFORE) ? "BEFORE" : "AFTER");
    // Records whether an event has been written yet, so that later ones are joined with OR.
    bool findx = false;
    if (trigrec->tgtype & TRIGGER_TYPE_INSERT) {
        appendStringInfoString(&buf, " INSERT");
        findx = true;
    }
    if (trigrec->tgtype & TRIGGER_TYPE_DELETE) {
        appendStringInfoString(&buf, findx ? " OR DELETE" : " DELETE");
        findx = true;
    }
    if (trigrec->tgtype & TRIGGER_TYPE_UPDATE)
        appendStringInfoString(&buf, findx ? " OR UPDATE" : " UPDATE");
    appendStringInfo(&buf, " ON %s ", generate_relation_name(trigrec->tgrelid));

    // The FROM table and the deferral words are written for constraint triggers alone. With both
    // deferral flags off the text is "NOT DEFERRABLE INITIALLY IMMEDIATE ".
    if (trigrec->tgisconstraint) {
        if (OidIsValid(trigrec->tgconstrrelid))
            appendStringInfo(&buf, "FROM %s ", generate_relation_name(trigrec->tgconstrrelid));
        if (!trigrec->tgdeferrable)
            appendStringInfoString(&buf, "NOT ");
        appendStringInfoString(&buf, "DEFERRABLE INITIALLY ");
        appendStringInfoString(&buf, trigrec->tginitdeferred ? "DEFERRED " : "IMMEDIATE ");
    }
    appendStringInfoString(&buf, (trigrec->tgtype & TRIGGER_TYPE_ROW) ? "FOR EACH ROW " : "FOR EACH STATEMENT ");
    // The function name is generated for zero arguments, because a trigger function declares none;
    // the values from tgargs are written as literals between the parentheses.
    appendStringInfo(&buf, "EXECUTE PROCEDURE %s(", generate_function_name(trigrec->tgfoid, 0, nullptr));
    if (trigrec->tgnargs > 0)
        trigger_args(tup, desc, trigid, trigrec->tgnargs, &buf);
    appendStringInfoChar(&buf, ')');
    return buf.data;
}

// The stored expression may refer to columns of relid, so the relation's name is needed first.
// When it has none, the result is null, which the SQL entries turn into SQL NULL.
char *zq_get_expr_worker(Datum expr, Oid relid, int prettyFlags)
{
    char *relname = get_rel_name(relid);
    if (relname == nullptr)
        return nullptr;
    Node *node = static_cast<Node *>(stringToNode(text_to_cstring(expr)));
    return deparse_expression_pretty(node, deparse_context_for(relname, relid), false, false, prettyFlags, 0);
}

/* The sequence a serial column owns: the relation that depends on the
 * column with an internal dependency. */
Oid serial_sequence_of(Oid tableOid, AttrNumber attnum)
{
    // The keys describe the column as the object depended on: the class catalog, the table's oid
    // and the column number. The rows found are therefore the objects that depend on this column.
    ScanKeyData key[3];
    ScanKeyInit(&key[0], Anum_zq_depend_refclassid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(ZQ_CLASS_RELATION_ID));
    ScanKeyInit(&key[1], Anum_zq_depend_refobjid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(tableOid));
    // The catalog column is a four-byte integer while attnum is narrower, so the value is widened
    // to suit F_INT4EQ.
    ScanKeyInit(&key[2], Anum_zq_depend_refobjsubid, BTEqualStrategyNumber, F_INT4EQ, Int32GetDatum(attnum));
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor scan =
        systable_beginscan(depRel, ZQ_DEPEND_REFERENCE_INDEX_ID, true, SnapshotNow, 3, key);
    Oid sequenceId = InvalidOid;
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *deprec = (Form_zq_depend)GETSTRUCT(tup);
        // Other things can depend on the column too. A match must be a relation as a whole, with
        // objsubid 0, and have the internal dependency code 'i'. The first match ends the scan,
        // and without one InvalidOid is returned.
        if (deprec->classid == ZQ_CLASS_RELATION_ID && deprec->objsubid == 0 && deprec->deptype == 'i') {
            sequenceId = deprec->objid;
            break;
        }
    }
    systable_endscan(scan);
    heap_close(depRel, AccessShareLock);
    return sequenceId;
}

} // namespace

/* ---- SQL-callable entries ---- */

Datum zq_get_ruledef(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(string_to_text(zq_get_ruledef_worker(ZQ_GETARG_OID(0), 0)));
}

Datum zq_get_ruledef_ext(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(string_to_text(zq_get_ruledef_worker(ZQ_GETARG_OID(0), pretty_flags(ZQ_GETARG_BOOL(1)))));
}

Datum zq_get_viewdef(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(string_to_text(zq_get_viewdef_worker(ZQ_GETARG_OID(0), 0)));
}

Datum zq_get_viewdef_ext(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(string_to_text(zq_get_viewdef_worker(ZQ_GETARG_OID(0), pretty_flags(ZQ_GETARG_BOOL(1)))));
}

// Takes the view by name. A name that cannot be resolved is an error here, while a relation that
// is not a view still gives the "Not a view" text.
Datum zq_get_viewdef_name(ZQ_FUNCTION_ARGS)
{
    Oid viewoid = view_name_to_oid(ZQ_GETARG_DATUM(0));
    ZQ_RETURN_TEXT_P(string_to_text(zq_get_viewdef_worker(viewoid, 0)));
}

Datum zq_get_viewdef_name_ext(ZQ_FUNCTION_ARGS)
{
    Oid viewoid = view_name_to_oid(ZQ_GETARG_DATUM(0));
    ZQ_RETURN_TEXT_P(string_to_text(zq_get_viewdef_worker(viewoid, pretty_flags(ZQ_GETARG_BOOL(1)))));
}

Datum zq_get_triggerdef(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(string_to_text(zq_get_triggerdef_worker(ZQ_GETARG_OID(0))));
}

Datum zq_get_indexdef(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(string_to_text(zq_get_indexdef_worker(ZQ_GETARG_OID(0), 0, 0)));
}

// The second argument is the key number, where 0 asks for the whole command as zq_get_indexdef
// does.
Datum zq_get_indexdef_ext(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(string_to_text(
        zq_get_indexdef_worker(ZQ_GETARG_OID(0), ZQ_GETARG_INT32(1), pretty_flags(ZQ_GETARG_BOOL(2)))));
}

// For callers inside the server: returns the C string itself, in the plain form and always as the
// whole command.
char *zq_get_indexdef_string(Oid indexrelid)
{
    return zq_get_indexdef_worker(indexrelid, 0, 0);
}

// Gives the clause without the ALTER TABLE prefix, unlike zq_get_constraintdef_string, which
// passes true to get a command that can be run as it is.
Datum zq_get_constraintdef(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(string_to_text(zq_get_constraintdef_worker(ZQ_GETARG_OID(0), false, 0)));
}

Datum zq_get_constraintdef_ext(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(string_to_text(
        zq_get_constraintdef_worker(ZQ_GETARG_OID(0), false, pretty_flags(ZQ_GETARG_BOOL(1)))));
}

char *zq_get_constraintdef_string(Oid constraintId)
{
    return zq_get_constraintdef_worker(constraintId, true, 0);
}

Datum zq_get_expr(ZQ_FUNCTION_ARGS)
{
    char *result = zq_get_expr_worker(ZQ_GETARG_DATUM(0), ZQ_GETARG_OID(1), 0);
    // The null must be caught here, since string_to_text would call strlen on it.
    if (result == nullptr)
        ZQ_RETURN_NULL();
    ZQ_RETURN_TEXT_P(string_to_text(result));
}

Datum zq_get_expr_ext(ZQ_FUNCTION_ARGS)
{
    char *result = zq_get_expr_worker(ZQ_GETARG_DATUM(0), ZQ_GETARG_OID(1), pretty_flags(ZQ_GETARG_BOOL(2)));
    if (result == nullptr)
        ZQ_RETURN_NULL();
    ZQ_RETURN_TEXT_P(string_to_text(result));
}

Datum zq_get_userbyid(ZQ_FUNCTION_ARGS)
{
    Oid roleid = ZQ_GETARG_OID(0);
    // A name value has a fixed size, so the full NAMEDATALEN bytes are allocated and zeroed, which
    // leaves no stray bytes after the text.
    auto *result = static_cast<Name>(palloc0(NAMEDATALEN));
    HeapTuple roletup = SearchSysCache(CACHE_ROLE_BY_OID, ObjectIdGetDatum(roleid), 0, 0, 0);
    if (HeapTupleIsValid(roletup)) {
        namestrcpy(result, NameStr(((Form_zq_authid)GETSTRUCT(roletup))->rolname));
        ReleaseSysCache(roletup);
    } else {
        // A missing role gives a readable placeholder and not an error: roleid 12345 yields
        // "unknown (OID=12345)". snprintf cuts the text to the size of the name buffer.
        snprintf(NameStr(*result), NAMEDATALEN, "unknown (OID=%u)", roleid);
    }
    ZQ_RETURN_NAME(result);
}

Datum zq_get_serial_sequence(ZQ_FUNCTION_ARGS)
{
    // The table argument is parsed as a possibly qualified name, while the column argument is
    // passed on to get_attnum as it was given.
    text *tablename = ZQ_GETARG_TEXT_P(0);
    char *column = text_to_cstring(ZQ_GETARG_DATUM(1));
    RangeVar *tablerv = makeRangeVarFromNameList(textToQualifiedNameList(tablename));
    Oid tableOid = RangeVarGetRelid(tablerv, false);
    AttrNumber attnum = get_attnum(tableOid, column);
    if (attnum == InvalidAttrNumber)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" of relation \"%s\" does not exist", column, tablerv->relname)));
    Oid sequenceId = serial_sequence_of(tableOid, attnum);
    // A column that exists but owns no sequence gives NULL, whereas a missing table or column is
    // an error.
    if (!OidIsValid(sequenceId))
        ZQ_RETURN_NULL();
    HeapTuple classtup = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(sequenceId), 0, 0, 0);
    if (!HeapTupleIsValid(classtup))
        elog(ERROR, "cache lookup failed for relation %u", sequenceId);
    auto *classtuple = (Form_zq_class)GETSTRUCT(classtup);
    char *nspname = get_namespace_name(classtuple->relnamespace);
    if (nspname == nullptr)
        elog(ERROR, "cache lookup failed for namespace %u", classtuple->relnamespace);
    // The schema is written in all cases, so the result does not depend on the search path, and
    // both parts are quoted where needed. This has to come before the release, as relname lies
    // inside the cached tuple.
    char *result = quote_qualified_identifier(nspname, NameStr(classtuple->relname));
    ReleaseSysCache(classtup);
    ZQ_RETURN_TEXT_P(string_to_text(result));
}
