/*
 * The version-dependent catalog queries of zq_export (see
 * dump_queries.h).  Servers before 7.3 have no schemas, no owner of
 * operator classes and no dependency catalog, and 7.0 has no tableoid
 * column: their queries supply constants instead.
 */
#include "clients/dump/dump_queries.h"

namespace
{

/* 7.0 has no tableoid column: the catalog's own OID stands in. */
void appendTableoid(WZExpBuffer q, int version, const char *catalog)
{
    // Writes one column expression and no separator, so the caller has already written "SELECT "
    // and carries on with a comma. Version 70000 with zq_type gives (SELECT oid FROM zq_class
    // WHERE relname = 'zq_type') AS tableoid, under the same column name as the real one. The
    // catalog name goes between quotes without escaping, so pass plain catalog names.
    if (version >= 70100)
        appendWZExpBufferStr(q, "tableoid");
    else
        appendWZExpBuffer(q, "(SELECT oid FROM zq_class WHERE relname = '%s') AS tableoid",
                          catalog);
}

} // namespace

// Returns an unfinished subquery that stops after the equals sign. The query builders wrap it as
// "(%s typowner) as rolname", so the server sees (SELECT ... = typowner) and looks the owner up
// row by row; an owner ID without a match yields null. The result is a string literal and must not
// be freed.
const char *ownerSubquery(int version)
{
    // The tests run from newest to oldest, and the first match wins. Swapping them would let
    // version 80100 stop at the 70300 test.
    if (version >= 80100)
        return "SELECT rolname FROM zq_catalog.zq_roles WHERE oid =";
    // The zq_catalog prefix has to stay out of the last return, because servers before 7.3 have no
    // schemas and would reject a qualified name.
    if (version >= 70300)
        return "SELECT usename FROM zq_catalog.zq_user WHERE usesysid =";
    return "SELECT usename FROM zq_user WHERE usesysid =";
}

// Like the other builders here, this appends to q without clearing it, so the caller must supply
// an empty buffer. The owner argument is meant to be the fragment from ownerSubquery for the same
// server version.
void namespacesQuery(WZExpBuffer q, int version, const char *owner)
{
    (void)version; /* only 7.3 and later have schemas */
    // There is no filter, so system schemas come back along with the user's own and the caller has
    // to tell them apart.
    appendWZExpBuffer(q,
                      "SELECT tableoid, oid, nspname, (%s nspowner) as rolname, nspacl "
                      "FROM zq_namespace",
                      owner);
}

// Lists the types of the whole database, built-in ones included. Column names are the same for old
// and new servers, so the reader of the result needs no version test.
void typesQuery(WZExpBuffer q, int version, const char *owner)
{
    appendWZExpBufferStr(q, "SELECT ");
    appendTableoid(q, version, "zq_type");
    // The two %s take the namespace column and then the owner fragment; swapping them yields
    // broken SQL. A type with typrelid 0 belongs to no relation and gets a blank typrelkind, where
    // the bare subquery would give null. The others get the relkind of their relation, such as 'c'
    // for a composite type.
    appendWZExpBuffer(q,
                      ", oid, typname, %s, (%s typowner) as rolname, "
                      "typinput::oid as typinput, typoutput::oid as typoutput, typelem, "
                      "typrelid, CASE WHEN typrelid = 0 THEN ' '::\"char\" ELSE (SELECT relkind "
                      "FROM zq_class WHERE oid = typrelid) END as typrelkind, typtype, "
                      "typisdefined FROM zq_type",
                      version >= 70300 ? "typnamespace" : "0::oid as typnamespace", owner);
}

// Reads zq_constraint and uses the zq_catalog prefix without a fallback, so it must be sent to
// servers from 7.3 on.
void domainConstraintsQuery(WZExpBuffer q, int version, Oid typeOid)
{
    // From 7.4 on the server renders the whole constraint. For 7.3 the text is built from consrc:
    // a source of VALUE > 0 becomes CHECK (VALUE > 0), so consrc has the same shape either way.
    // The OID is printed with %u because it is unsigned; 3000000000 would turn negative with %d.
    // Sorting by name keeps the output order stable.
    appendWZExpBuffer(q,
                      "SELECT tableoid, oid, conname, %s AS consrc "
                      "FROM zq_catalog.zq_constraint WHERE contypid = '%u'::zq_catalog.oid "
                      "ORDER BY conname",
                      version >= 70400 ? "zq_catalog.zq_get_constraintdef(oid)"
                                       : "'CHECK (' || consrc || ')'",
                      typeOid);
}

// Leaves out built-in functions in one of two ways, by schema or by OID, depending on the version.
// lastBuiltinOid is ignored from 7.3 on, but older servers depend on it being right.
void funcsQuery(WZExpBuffer q, int version, const char *owner, Oid lastBuiltinOid)
{
    if (version >= 70300) {
        // Aggregates also have rows in zq_proc here, so NOT proisagg keeps them out;
        // aggregatesQuery picks up exactly those rows. Dropping the test would list an aggregate
        // twice, once as a plain function.
        appendWZExpBuffer(q,
                          "SELECT tableoid, oid, proname, prolang, pronargs, proargtypes, "
                          "prorettype, proacl, pronamespace, (%s proowner) as rolname "
                          "FROM zq_proc WHERE NOT proisagg AND pronamespace != (select oid "
                          "from zq_namespace where nspname = 'zq_catalog')",
                          owner);
        return;
    }
    // Older servers keep aggregates in zq_aggregate, so this path has no proisagg test.
    appendWZExpBufferStr(q, "SELECT ");
    if (version >= 70100)
        appendWZExpBufferStr(q, "tableoid");
    else
        appendWZExpBufferStr(q,
                             "(SELECT oid FROM zq_class  WHERE relname = 'zq_proc') AS tableoid");
    // The comparison is strict: with lastBuiltinOid 17000, function 17000 is skipped and 17001 is
    // listed. The constant '{=X}' is an access list that grants execute to everyone, and namespace
    // 0 stands for no schema.
    appendWZExpBuffer(q,
                      ", oid, proname, prolang, pronargs, proargtypes, prorettype, "
                      "'{=X}' as proacl, 0::oid as pronamespace, (%s proowner) as rolname "
                      "FROM zq_proc where zq_proc.oid > '%u'::oid",
                      owner, lastBuiltinOid);
}

// The counterpart of funcsQuery, with the same two ways of leaving out built-ins. The source
// catalog changes with the version, and aliases bring both forms to the same agg... column names.
void aggregatesQuery(WZExpBuffer q, int version, const char *owner, Oid lastBuiltinOid)
{
    if (version >= 70300) {
        // Here an aggregate is a zq_proc row, so the returned tableoid and oid are those of
        // zq_proc. Only the first argument type is taken, as aggbasetype.
        appendWZExpBuffer(q,
                          "SELECT tableoid, oid, proname as aggname, pronamespace as "
                          "aggnamespace, proargtypes[0] as aggbasetype, (%s proowner) as "
                          "rolname, proacl as aggacl FROM zq_proc WHERE proisagg AND "
                          "pronamespace != (select oid from zq_namespace where nspname = "
                          "'zq_catalog')",
                          owner);
        return;
    }
    appendWZExpBufferStr(q, "SELECT ");
    appendTableoid(q, version, "zq_aggregate");
    // The OIDs come from zq_aggregate on this path, matching the tableoid written just before.
    // Anything that pairs the two must not assume zq_proc.
    appendWZExpBuffer(q,
                      ", oid, aggname, 0::oid as aggnamespace, aggbasetype, (%s aggowner) as "
                      "rolname, '{=X}' as aggacl FROM zq_aggregate where oid > '%u'::oid",
                      owner, lastBuiltinOid);
}

// Returns built-in operators as well, since there is neither a schema nor an OID filter. oprcode
// is cast to an OID so that the caller gets a number and not a function name; an operator with
// code 0 has no function behind it.
void operatorsQuery(WZExpBuffer q, int version, const char *owner)
{
    appendWZExpBufferStr(q, "SELECT ");
    appendTableoid(q, version, "zq_operator");
    // The namespace expression fills the first %s and the owner fragment the second. Before 7.3
    // the namespace is the constant 0, so the column is present in both forms.
    appendWZExpBuffer(q,
                      ", oid, oprname, %s, (%s oprowner) as rolname, oprcode::oid as oprcode "
                      "FROM zq_operator",
                      version >= 70300 ? "oprnamespace" : "0::oid as oprnamespace", owner);
}

// The owner fragment is used from 7.3 on only; the older form supplies a constant rolname, so an
// owner lookup must not be expected there.
void opclassesQuery(WZExpBuffer q, int version, const char *owner)
{
    if (version >= 70300) {
        appendWZExpBuffer(q,
                          "SELECT tableoid, oid, opcname, opcnamespace, (%s opcowner) as "
                          "rolname FROM zq_opclass",
                          owner);
        return;
    }
    appendWZExpBufferStr(q, "SELECT ");
    appendTableoid(q, version, "zq_opclass");
    appendWZExpBufferStr(q, ", oid, opcname, 0::oid as opcnamespace, ''::name as rolname "
                            "FROM zq_opclass");
}

// Has no form for older servers, so the caller must skip it before 7.3; zq_conversion would not be
// found there.
void conversionsQuery(WZExpBuffer q, int version, const char *owner)
{
    (void)version; /* only 7.3 and later have conversions */
    appendWZExpBuffer(q,
                      "SELECT tableoid, oid, conname, connamespace, (%s conowner) as rolname "
                      "FROM zq_conversion",
                      owner);
}

// Restricted by lanispl to procedural languages, which leaves out built-in ones such as SQL and C.
void procLangsQuery(WZExpBuffer q, int version)
{
    appendWZExpBufferStr(q, "SELECT ");
    appendTableoid(q, version, "zq_language");
    // The star brings whatever columns the server's zq_language has, so the layout differs between
    // versions. Look columns up by name, and check that a version-dependent one is there before
    // reading it.
    appendWZExpBufferStr(q, ", oid, * FROM zq_language WHERE lanispl ORDER BY oid");
}

// ORDER BY 3,4 refers to output positions, castsource and casttarget. A column inserted ahead of
// them would silently change the sort. In the older form one function supplies both oid and
// castfunc: a function text(int4) that returns text is reported as a cast from int4 to text, with
// the fixed context 'e' for explicit.
void castsQuery(WZExpBuffer q, int version)
{
    if (version >= 70300)
        appendWZExpBufferStr(q, "SELECT tableoid, oid, castsource, casttarget, castfunc, "
                                "castcontext FROM zq_cast ORDER BY 3,4");
    else
        /* Old servers have no casts: one-argument functions named like
         * their result type are taken for them. */
        appendWZExpBufferStr(q, "SELECT 0 as tableoid, p.oid, t1.oid as castsource, t2.oid as "
                                "casttarget, p.oid as castfunc, 'e' as castcontext FROM "
                                "zq_type t1, zq_type t2, zq_proc p WHERE p.pronargs = 1 AND "
                                "p.proargtypes[0] = t1.oid AND p.prorettype = t2.oid AND "
                                "p.proname = t2.typname ORDER BY 3,4");
}

// Returns the rules of all tables in one go, with ruletable linking each one to its table. Sorting
// by oid lists them in OID order, roughly that of creation.
void rulesQuery(WZExpBuffer q, int version)
{
    appendWZExpBufferStr(q, "SELECT ");
    appendTableoid(q, version, "zq_rewrite");
    appendWZExpBufferStr(q, ", oid, rulename, ev_class as ruletable, ev_type, is_instead "
                            "FROM zq_rewrite ORDER BY oid");
}

// The three forms return the same fifteen column names, with constants where a server lacks the
// feature. Rows come in OID order. A change to the column list has to be made in all three.
void tablesQuery(WZExpBuffer q, int version, const char *owner)
{
    // The left join keeps relations without an owning column; their owning_tab and owning_col are
    // null. Its first condition limits the match to relkind 'S', so other relations never pick up
    // an owner. The arguments must follow the placeholders: owner, tablespace expression, 'S' for
    // the join, then the four kinds wanted. Kind 'c', composite types, is asked for in this form
    // only.
    if (version >= 70300) {
        /* The join finds the column that owns a sequence (SERIAL). */
        appendWZExpBuffer(q,
                          "SELECT c.tableoid, c.oid, relname, relacl, relkind, relnamespace, "
                          "(%s relowner) as rolname, relchecks, reltriggers, relhasindex, "
                          "relhasrules, relhasoids, d.refobjid as owning_tab, d.refobjsubid as "
                          "owning_col, %s from zq_class c left join zq_depend d on "
                          "(c.relkind = '%c' and d.classid = c.tableoid and d.objid = c.oid and "
                          "d.objsubid = 0 and d.refclassid = c.tableoid and d.deptype = 'i') "
                          "where relkind in ('%c', '%c', '%c', '%c') order by c.oid",
                          owner,
                          version >= 80000 ? "(SELECT spcname FROM zq_tablespace t WHERE t.oid = "
                                             "c.reltablespace) AS reltablespace"
                                           : "NULL as reltablespace",
                          'S', 'r', 'S', 'v', 'c');
    } else if (version >= 70100) {
        // Serves 7.1 and 7.2. Tables are reported as having OIDs on 7.1, where relhasoids is not
        // read. In the 7.0 form that follows, 'v' comes before owner in the arguments because the
        // CASE precedes the owner column. Its WHERE tests the stored kind, so views get in as 'r'
        // and leave as 'v'.
        appendWZExpBuffer(q,
                          "SELECT tableoid, oid, relname, relacl, relkind, 0::oid as "
                          "relnamespace, (%s relowner) as rolname, relchecks, reltriggers, "
                          "relhasindex, relhasrules, %s, NULL::oid as owning_tab, NULL::int4 as "
                          "owning_col, NULL as reltablespace from zq_class where relkind in "
                          "('%c', '%c', '%c') order by oid",
                          owner, version >= 70200 ? "relhasoids" : "'t'::bool as relhasoids", 'r',
                          'S', 'v');
    } else {
        /* No view kind: a table with an ON SELECT rule is a view. */
        appendWZExpBuffer(q,
                          "SELECT (SELECT oid FROM zq_class WHERE relname = 'zq_class') AS "
                          "tableoid, oid, relname, relacl, CASE WHEN relhasrules and relkind = "
                          "'r'   and EXISTS(SELECT rulename FROM zq_rewrite r WHERE              "
                          "r.ev_class = c.oid AND r.ev_type = '1') THEN '%c'::\"char\" ELSE "
                          "relkind END AS relkind,0::oid as relnamespace, (%s relowner) as "
                          "rolname, relchecks, reltriggers, relhasindex, relhasrules, "
                          "'t'::bool as relhasoids, NULL::oid as owning_tab, NULL::int4 as "
                          "owning_col, NULL as reltablespace from zq_class c where relkind in "
                          "('%c', '%c') order by oid",
                          'v', owner, 'r', 'S');
    }
}

// Lists the columns of one table in attnum order. The test attnum > 0 drops system columns, which
// have negative numbers. Dropped columns stay in the result from 7.3 on, flagged by attisdropped,
// so attnum can have gaps for the caller that skips them.
void columnsQuery(WZExpBuffer q, int version, Oid tableOid)
{
    // The left join to zq_type keeps a column whose type row is missing, as happens with dropped
    // columns; an inner join would lose it and upset a count by position. Older servers get -1 as
    // attstattarget and false for the dropped and local flags. The 7.0 form returns attstorage as
    // typstorage too, so the two compare equal, and its atttypname is the bare name without a
    // length.
    if (version >= 70300)
        appendWZExpBuffer(q,
                          "SELECT a.attnum, a.attname, a.atttypmod, a.attstattarget, "
                          "a.attstorage, t.typstorage, a.attnotnull, a.atthasdef, "
                          "a.attisdropped, a.attislocal, "
                          "zq_catalog.format_type(t.oid,a.atttypmod) as atttypname from "
                          "zq_catalog.zq_attribute a left join zq_catalog.zq_type t on "
                          "a.atttypid = t.oid where a.attrelid = '%u'::zq_catalog.oid and "
                          "a.attnum > 0::zq_catalog.int2 order by a.attrelid, a.attnum",
                          tableOid);
    else if (version >= 70100)
        appendWZExpBuffer(q,
                          "SELECT a.attnum, a.attname, a.atttypmod, -1 as attstattarget, "
                          "a.attstorage, t.typstorage, a.attnotnull, a.atthasdef, false as "
                          "attisdropped, false as attislocal, format_type(t.oid,a.atttypmod) "
                          "as atttypname from zq_attribute a left join zq_type t on a.atttypid "
                          "= t.oid where a.attrelid = '%u'::oid and a.attnum > 0::int2 order by "
                          "a.attrelid, a.attnum",
                          tableOid);
    else
        appendWZExpBuffer(q,
                          "SELECT attnum, attname, atttypmod, -1 as attstattarget, attstorage, "
                          "attstorage as typstorage, attnotnull, atthasdef, false as "
                          "attisdropped, false as attislocal, (select typname from zq_type "
                          "where oid = atttypid) as atttypname from zq_attribute a where "
                          "attrelid = '%u'::oid and attnum > 0::int2 order by attrelid, attnum",
                          tableOid);
}

// Returns one row per column that has a default, with adnum giving the column's attnum. No ORDER
// BY is used, so match rows by adnum and not by their order.
void defaultsQuery(WZExpBuffer q, int version, Oid tableOid)
{
    // The oid column is real from 7.3 on and before 7.2, but constantly 0 on 7.2, so it cannot
    // identify a default there. From 7.2 on the server turns adbin back into text through
    // zq_get_expr; adrelid is passed so that column references can be resolved.
    if (version >= 70300)
        appendWZExpBuffer(q,
                          "SELECT tableoid, oid, adnum, zq_catalog.zq_get_expr(adbin, adrelid) "
                          "AS adsrc FROM zq_catalog.zq_attrdef WHERE adrelid = "
                          "'%u'::zq_catalog.oid",
                          tableOid);
    else if (version >= 70200)
        appendWZExpBuffer(q,
                          "SELECT tableoid, 0 as oid, adnum, zq_get_expr(adbin, adrelid) AS "
                          "adsrc FROM zq_attrdef WHERE adrelid = '%u'::oid",
                          tableOid);
    else {
        // Before 7.2 the stored source text adsrc is used as it is. appendTableoid still has to
        // choose between 7.1 and 7.0 here.
        appendWZExpBufferStr(q, "SELECT ");
        appendTableoid(q, version, "zq_attrdef");
        appendWZExpBuffer(q, ", oid, adnum, adsrc FROM zq_attrdef WHERE adrelid = '%u'::oid",
                          tableOid);
    }
}

// Gives consrc as a complete CHECK clause on each path, so the caller adds nothing around it. Rows
// are sorted by constraint name.
void checksQuery(WZExpBuffer q, int version, Oid tableOid)
{
    if (version >= 70300) {
        // contype = 'c' is needed because zq_constraint also holds primary, unique and foreign
        // keys of the same table. Before 7.4 the clause is put together from consrc: x > 0 becomes
        // CHECK (x > 0).
        appendWZExpBuffer(q,
                          "SELECT tableoid, oid, conname, %s AS consrc FROM "
                          "zq_catalog.zq_constraint WHERE conrelid = '%u'::zq_catalog.oid    "
                          "AND contype = 'c' ORDER BY conname",
                          version >= 70400 ? "zq_catalog.zq_get_constraintdef(oid)"
                                           : "'CHECK (' || consrc || ')'",
                          tableOid);
        return;
    }
    appendWZExpBufferStr(q, "SELECT ");
    appendTableoid(q, version, "zq_relcheck");
    // The oid column is the constant 0 on 7.2 and real on 7.0 and 7.1, as in defaultsQuery. The
    // version argument fills the first %s and the table OID the %u.
    appendWZExpBuffer(q,
                      ", %s, rcname AS conname, 'CHECK (' || rcsrc || ')' AS consrc FROM "
                      "zq_relcheck WHERE rcrelid = '%u'::oid ORDER BY rcname",
                      version >= 70200 ? "0 as oid" : "oid", tableOid);
}

// Returns indexes together with the constraint behind them, if there is one, so that a primary key
// or unique constraint can be told from a plain index. Sorted by index name.
void indexesQuery(WZExpBuffer q, int version, Oid tableOid)
{
    if (version >= 70300) {
        // Two left joins lead from the index through its internal dependency ('i') to the
        // constraint. An index made by CREATE INDEX has no such dependency, and its contype,
        // conname and conoid are null. Inner joins would drop those indexes from the result.
        appendWZExpBuffer(q,
                          "SELECT t.tableoid, t.oid, t.relname as indexname, "
                          "zq_catalog.zq_get_indexdef(i.indexrelid) as indexdef, t.relnatts as "
                          "indnkeys, i.indkey, i.indisclustered, c.contype, c.conname, "
                          "c.tableoid as contableoid, c.oid as conoid, %s FROM "
                          "zq_catalog.zq_index i JOIN zq_catalog.zq_class t ON (t.oid = "
                          "i.indexrelid) LEFT JOIN zq_catalog.zq_depend d ON (d.classid = "
                          "t.tableoid AND d.objid = t.oid AND d.deptype = 'i') LEFT JOIN "
                          "zq_catalog.zq_constraint c ON (d.refclassid = c.tableoid AND "
                          "d.refobjid = c.oid) WHERE i.indrelid = '%u'::zq_catalog.oid ORDER BY "
                          "indexname",
                          version >= 80000 ? "(SELECT spcname FROM zq_catalog.zq_tablespace s "
                                             "WHERE s.oid = t.reltablespace) as tablespace"
                                           : "NULL as tablespace",
                          tableOid);
        return;
    }
    appendWZExpBufferStr(q, "SELECT ");
    // appendTableoid cannot be used: the query joins two catalogs, so the column needs the prefix
    // t to be unambiguous.
    if (version >= 70100)
        appendWZExpBufferStr(q, "t.tableoid");
    else
        appendWZExpBufferStr(q,
                             "(SELECT oid FROM zq_class WHERE relname = 'zq_class') AS tableoid");
    // There is no constraint catalog to join, so the row itself imitates one. contype is 'p' for a
    // primary key and '0' for the rest, where the newer form has null. conname and conoid repeat
    // the index's own name and OID, with contableoid 0. Clustering is reported as false.
    appendWZExpBuffer(q,
                      ", t.oid, t.relname as indexname, zq_get_indexdef(i.indexrelid) as "
                      "indexdef, t.relnatts as indnkeys, i.indkey, false as indisclustered, "
                      "CASE WHEN i.indisprimary THEN 'p'::char ELSE '0'::char END as contype, "
                      "t.relname as conname, 0::oid as contableoid, t.oid as conoid, NULL as "
                      "tablespace FROM zq_index i, zq_class t WHERE t.oid = i.indexrelid AND "
                      "i.indrelid = '%u'::oid ORDER BY indexname",
                      tableOid);
}

void foreignKeysQuery(WZExpBuffer q, int version, Oid tableOid)
{
    (void)version; /* only 7.3 and later record foreign keys as constraints */
    appendWZExpBuffer(q,
                      "SELECT tableoid, oid, conname, zq_catalog.zq_get_constraintdef(oid) as "
                      "condef FROM zq_catalog.zq_constraint WHERE conrelid = "
                      "'%u'::zq_catalog.oid AND contype = 'f'",
                      tableOid);
}

// Lists the triggers of one table to be dumped as triggers. On 7.3 and later it is the complement
// of foreignKeyTriggersQuery, which joins through the same dependency; change the two together, or
// a foreign key could be dumped twice or not at all.
void triggersQuery(WZExpBuffer q, int version, Oid tableOid)
{
    // An ordinary trigger passes on NOT tgisconstraint alone. A constraint trigger passes if no
    // internal dependency leads to a constraint of type 'f', so one created by hand is still
    // listed.
    if (version >= 70300) {
        /* The triggers behind foreign keys are dumped as constraints. */
        appendWZExpBuffer(q,
                          "SELECT tgname, tgfoid::zq_catalog.regproc as tgfname, tgtype, "
                          "tgnargs, tgargs, tgenabled, tgisconstraint, tgconstrname, "
                          "tgdeferrable, tgconstrrelid, tginitdeferred, tableoid, oid, "
                          "tgconstrrelid::zq_catalog.regclass as tgconstrrelname from "
                          "zq_catalog.zq_trigger t where tgrelid = '%u'::zq_catalog.oid and "
                          "(not tgisconstraint  OR NOT EXISTS  (SELECT 1 FROM "
                          "zq_catalog.zq_depend d    JOIN zq_catalog.zq_constraint c ON "
                          "(d.refclassid = c.tableoid AND d.refobjid = c.oid)    WHERE d.classid "
                          "= t.tableoid AND d.objid = t.oid AND d.deptype = 'i' AND c.contype = "
                          "'f'))",
                          tableOid);
        return;
    }
    // This text ends in a comma because appendTableoid supplies the next column. No trigger is
    // filtered out here, so those behind foreign keys are returned too.
    appendWZExpBufferStr(q, "SELECT tgname, tgfoid::regproc as tgfname, tgtype, tgnargs, tgargs, "
                            "tgenabled, tgisconstraint, tgconstrname, tgdeferrable, "
                            "tgconstrrelid, tginitdeferred, ");
    appendTableoid(q, version, "zq_trigger");
    appendWZExpBuffer(q,
                      ", oid, (select relname from zq_class where oid = tgconstrrelid) \t\tas "
                      "tgconstrrelname from zq_trigger where tgrelid = '%u'::oid",
                      tableOid);
}

// Finds the foreign key constraints whose triggers sit on this table, with the enabled state of
// the trigger. A constraint comes back once for each matching trigger, so expect repeated OIDs.
void foreignKeyTriggersQuery(WZExpBuffer q, int version, Oid tableOid)
{
    // Nothing is appended for older servers, so the caller must not run q as a query in that case.
    if (version < 70300)
        return;
    appendWZExpBuffer(q,
                      "SELECT c.tableoid, c.oid, t.tgenabled FROM zq_catalog.zq_trigger t "
                      "JOIN zq_catalog.zq_depend d ON (d.classid = t.tableoid AND d.objid = "
                      "t.oid AND d.deptype = 'i') JOIN zq_catalog.zq_constraint c ON "
                      "(d.refclassid = c.tableoid AND d.refobjid = c.oid) WHERE t.tgrelid = "
                      "'%u'::zq_catalog.oid AND t.tgisconstraint AND c.contype = 'f'",
                      tableOid);
}

// Fetches the comments of the whole database at once. Sorted by catalog, object and sub-object,
// those of one object stand next to each other. Before 7.2 classoid and objsubid are the constant
// 0, so sorting by objoid alone gives the same order, but an OID used in two catalogs cannot be
// told apart.
void commentsQuery(WZExpBuffer q, int version)
{
    if (version >= 70300)
        appendWZExpBufferStr(q, "SELECT description, classoid, objoid, objsubid FROM "
                                "zq_catalog.zq_description ORDER BY classoid, objoid, objsubid");
    else if (version >= 70200)
        appendWZExpBufferStr(q, "SELECT description, classoid, objoid, objsubid FROM "
                                "zq_description ORDER BY classoid, objoid, objsubid");
    else
        appendWZExpBufferStr(q, "SELECT description, 0 as classoid, objoid, 0 as objsubid FROM "
                                "zq_description ORDER BY objoid");
}

// dbLiteral is inserted without quotes around it, so it must arrive as a finished SQL literal,
// already quoted and escaped.
void databaseQuery(WZExpBuffer q, int version, const char *owner, const char *dbLiteral)
{
    appendWZExpBufferStr(q, "SELECT ");
    appendTableoid(q, version, "zq_database");
    // The arguments are the owner fragment, the tablespace expression and the database literal, in
    // that order. Before 8.0 the tablespace is null.
    appendWZExpBuffer(q,
                      ", oid, (%s datdba) as dba, zq_encoding_to_char(encoding) as encoding, "
                      "%s FROM zq_database WHERE datname = %s",
                      owner,
                      version >= 80000 ? "(SELECT spcname FROM zq_tablespace t WHERE t.oid = "
                                         "dattablespace) as tablespace"
                                       : "NULL as tablespace",
                      dbLiteral);
}

void formatTypeQuery(WZExpBuffer q, int version, Oid typeOid)
{
    if (version >= 70300)
        appendWZExpBuffer(q, "SELECT zq_catalog.format_type('%u'::zq_catalog.oid, NULL)", typeOid);
    else if (version >= 70100)
        appendWZExpBuffer(q, "SELECT format_type('%u'::oid, NULL)", typeOid);
    else
        appendWZExpBuffer(q, "SELECT typname FROM zq_type WHERE oid = '%u'::oid", typeOid);
}

// Support functions are returned twice, as a name and as an OID: the first for the output, the
// second to look the function up. A function the server does not know of is reported as '-' and 0.
void baseTypeQuery(WZExpBuffer q, int version, Oid typeOid)
{
    if (version >= 70300) {
        // Four %s come before the OID: receive and send, analyze, then the OIDs of both groups.
        // Version 70400 gets real receive and send columns but constants for analyze, which starts
        // with 80000. The name and OID tests for one feature must use the same limit.
        appendWZExpBuffer(
            q,
            "SELECT typlen, typinput, typoutput, %s, %s, "
            "typinput::zq_catalog.oid as typinputoid, typoutput::zq_catalog.oid as typoutputoid, "
            "%s, %s, typdelim, typdefault, typbyval, typalign, typstorage FROM "
            "zq_catalog.zq_type WHERE oid = '%u'::zq_catalog.oid",
            version >= 70400 ? "typreceive, typsend" : "'-' as typreceive, '-' as typsend",
            version >= 80000 ? "typanalyze" : "'-' as typanalyze",
            version >= 70400 ? "typreceive::zq_catalog.oid as typreceiveoid, "
                               "typsend::zq_catalog.oid as typsendoid"
                             : "0 as typreceiveoid, 0 as typsendoid",
            version >= 80000 ? "typanalyze::zq_catalog.oid as typanalyzeoid" : "0 as typanalyzeoid",
            typeOid);
        return;
    }
    // typstorage is fixed to 'p', plain storage, on 7.0.
    appendWZExpBuffer(q,
                      "SELECT typlen, typinput, typoutput, '-' as typreceive, '-' as typsend, "
                      "'-' as typanalyze, typinput::oid as typinputoid, typoutput::oid as "
                      "typoutputoid, 0 as typreceiveoid, 0 as typsendoid, 0 as typanalyzeoid, "
                      "typdelim, typdefault, typbyval, typalign, %s FROM zq_type WHERE oid = "
                      "'%u'::oid",
                      version >= 70100 ? "typstorage" : "'p'::char as typstorage", typeOid);
}

// Finds the view by OID from 7.3 on and by name before that. viewLiteral must be a quoted SQL
// literal, as it is inserted bare; on the newer path it is not used.
void viewDefinitionQuery(WZExpBuffer q, int version, Oid viewOid, const char *viewLiteral)
{
    if (version >= 70300)
        appendWZExpBuffer(q, "SELECT zq_catalog.zq_get_viewdef('%u'::zq_catalog.oid) as viewdef",
                          viewOid);
    else
        appendWZExpBuffer(q, "SELECT definition as viewdef  from zq_views where viewname = %s;",
                          viewLiteral);
}

// Works like viewDefinitionQuery: the older zq_get_ruledef takes the rule's name, so ruleLiteral
// must come ready quoted.
void ruleDefinitionQuery(WZExpBuffer q, int version, Oid ruleOid, const char *ruleLiteral)
{
    if (version >= 70300)
        appendWZExpBuffer(q, "SELECT zq_catalog.zq_get_ruledef('%u'::zq_catalog.oid) AS definition",
                          ruleOid);
    else
        appendWZExpBuffer(q, "SELECT zq_get_ruledef(%s) AS definition", ruleLiteral);
}

// Returns what is needed to recreate one function, with the language given by name. Features the
// server lacks come back as null or false under the usual column names.
void funcDetailQuery(WZExpBuffer q, int version, Oid funcOid)
{
    if (version >= 70300) {
        // Argument modes start with 80100 and argument names with 80000, so on 8.0 proargnames is
        // read while proallargtypes and proargmodes are null.
        appendWZExpBuffer(q,
                          "SELECT proretset, prosrc, probin, %s, %s, provolatile, proisstrict, "
                          "prosecdef, (SELECT lanname FROM zq_catalog.zq_language WHERE oid = "
                          "prolang) as lanname FROM zq_catalog.zq_proc WHERE oid = "
                          "'%u'::zq_catalog.oid",
                          version >= 80100 ? "proallargtypes, proargmodes"
                                           : "null as proallargtypes, null as proargmodes",
                          version >= 80000 ? "proargnames" : "null as proargnames", funcOid);
        return;
    }
    // proiscachable has two states: true maps to 'i' for immutable and false to 'v' for volatile,
    // so stable does not occur here. On 7.0 the function is reported as not strict.
    appendWZExpBuffer(q,
                      "SELECT proretset, prosrc, probin, null as proallargtypes, null as "
                      "proargmodes, null as proargnames, case when proiscachable then 'i' else "
                      "'v' end as provolatile, %s, 'f'::boolean as prosecdef, (SELECT lanname "
                      "FROM zq_language WHERE oid = prolang) as lanname FROM zq_proc WHERE oid = "
                      "'%u'::oid",
                      version >= 70100 ? "proisstrict" : "'f'::boolean as proisstrict", funcOid);
}

// Returns references in printable form where the server can do it. From 7.3 on the reg... casts
// yield names with argument types; before that the related operators come back as stored.
void operatorDetailQuery(WZExpBuffer q, int version, Oid oprOid)
{
    if (version >= 70300) {
        appendWZExpBuffer(q,
                          "SELECT oprkind, oprcode::zq_catalog.regprocedure, "
                          "oprleft::zq_catalog.regtype, oprright::zq_catalog.regtype, "
                          "oprcom::zq_catalog.regoperator, oprnegate::zq_catalog.regoperator, "
                          "oprrest::zq_catalog.regprocedure, oprjoin::zq_catalog.regprocedure, "
                          "oprcanhash, oprlsortop::zq_catalog.regoperator, "
                          "oprrsortop::zq_catalog.regoperator, "
                          "oprltcmpop::zq_catalog.regoperator, "
                          "oprgtcmpop::zq_catalog.regoperator from zq_catalog.zq_operator where "
                          "oid = '%u'::zq_catalog.oid",
                          oprOid);
        return;
    }
    // These fragments are SQL text and go into the query through %s. An operand type of 0 marks
    // the missing side of a unary operator and is shown as '-'.
    const char *left, *right;
    if (version >= 70100) {
        left = "CASE WHEN oprleft = 0 THEN '-' ELSE format_type(oprleft, NULL) END";
        right = "CASE WHEN oprright = 0 THEN '-' ELSE format_type(oprright, NULL) END";
    } else {
        // The cast to name gives both branches of the CASE the same type as typname.
        left = "CASE WHEN oprleft = 0 THEN '-'::name ELSE (select typname from zq_type where oid "
               "= oprleft) END";
        right = "CASE WHEN oprright = 0 THEN '-'::name ELSE (select typname from zq_type where "
                "oid = oprright) END";
    }
    // oprltcmpop and oprgtcmpop are the constant 0 here, meaning no such operator.
    appendWZExpBuffer(q,
                      "SELECT oprkind, oprcode, %s as oprleft, %s as oprright, oprcom, "
                      "oprnegate, oprrest, oprjoin, oprcanhash, oprlsortop, oprrsortop, 0 as "
                      "oprltcmpop, 0 as oprgtcmpop from zq_operator where oid = '%u'::oid",
                      left, right, oprOid);
}

void aggregateDetailQuery(WZExpBuffer q, int version, Oid aggOid)
{
    if (version >= 70300)
        appendWZExpBuffer(q,
                          "SELECT aggtransfn, aggfinalfn, aggtranstype::zq_catalog.regtype, "
                          "%s, agginitval, proargtypes[0] = "
                          "'zq_catalog.\"any\"'::zq_catalog.regtype as anybasetype, "
                          "proargtypes[0]::zq_catalog.regtype as fmtbasetype, 't'::boolean as "
                          "convertok from zq_catalog.zq_aggregate a, zq_catalog.zq_proc p where "
                          "a.aggfnoid = p.oid and p.oid = '%u'::zq_catalog.oid",
                          version >= 80100 ? "aggsortop::zq_catalog.regoperator" : "0 as aggsortop",
                          aggOid);
    else if (version >= 70100)
        appendWZExpBuffer(q,
                          "SELECT aggtransfn, aggfinalfn, format_type(aggtranstype, NULL) as "
                          "aggtranstype, 0 as aggsortop, agginitval, aggbasetype = 0 as "
                          "anybasetype, CASE WHEN aggbasetype = 0 THEN '-' ELSE "
                          "format_type(aggbasetype, NULL) END as fmtbasetype, 't'::boolean as "
                          "convertok from zq_aggregate where oid = '%u'::oid",
                          aggOid);
    else
        appendWZExpBuffer(q,
                          "SELECT aggtransfn1 as aggtransfn, aggfinalfn, (select typname from "
                          "zq_type where oid = aggtranstype1) as aggtranstype, 0 as aggsortop, "
                          "agginitval1 as agginitval, aggbasetype = 0 as anybasetype, (select "
                          "typname from zq_type where oid = aggbasetype) as fmtbasetype, "
                          "(aggtransfn2 = 0 and aggtranstype2 = 0 and agginitval2 is null) as "
                          "convertok from zq_aggregate where oid = '%u'::oid",
                          aggOid);
}

// LIMIT 1 makes this a test for existence: one row means there are large objects, no row means
// there are none. The column name differs between the forms and should not be relied on.
void blobPresenceQuery(WZExpBuffer q, int version)
{
    if (version >= 70100)
        appendWZExpBufferStr(q, "SELECT loid FROM zq_largeobject LIMIT 1");
    else
        appendWZExpBufferStr(q, "SELECT oid FROM zq_class WHERE relkind = 'l' LIMIT 1");
}

// The DECLARE must run inside a transaction, and later fetches must use the name bloboid. DISTINCT
// is needed because zq_largeobject stores an object as several rows, one per page; without it an
// OID would repeat. On 7.0 a large object is a relation of kind 'l' and has a single row.
void blobCursorQuery(WZExpBuffer q, int version)
{
    if (version >= 70100)
        appendWZExpBufferStr(q, "DECLARE bloboid CURSOR FOR SELECT DISTINCT loid FROM "
                                "zq_largeobject");
    else
        appendWZExpBufferStr(q, "DECLARE bloboid CURSOR FOR SELECT oid FROM zq_class WHERE "
                                "relkind = 'l'");
}

// Returns OID and comment in that order under varying column names, so read by position. Objects
// without a comment are included with a null. The cursor name differs from bloboid, so the two do
// not clash.
void blobCommentCursorQuery(WZExpBuffer q, int version)
{
    // From 7.2 on the catalog name is passed to obj_description, which keeps an object in another
    // catalog with the same OID from lending its comment.
    if (version >= 70200)
        appendWZExpBufferStr(q, "DECLARE blobcmt CURSOR FOR SELECT DISTINCT loid, "
                                "obj_description(loid, 'zq_largeobject') FROM zq_largeobject");
    else if (version >= 70100)
        appendWZExpBufferStr(q, "DECLARE blobcmt CURSOR FOR SELECT DISTINCT loid, "
                                "obj_description(loid) FROM zq_largeobject");
    else
        appendWZExpBufferStr(q, "DECLARE blobcmt CURSOR FOR SELECT oid, (SELECT description "
                                "FROM zq_description pd WHERE pd.objoid=pc.oid) FROM zq_class "
                                "pc WHERE relkind = 'l'");
}

// qualifiedName is inserted as it stands, so it must already be quoted where needed and carry its
// schema. The cursor needs an open transaction.
void insertCursorQuery(WZExpBuffer q, int version, const char *qualifiedName)
{
    // ONLY keeps out the rows of child tables, which would otherwise be dumped once with the
    // parent and again with the child. Version 70100 gives FROM ONLY t, and 70000 gives FROM t.
    appendWZExpBuffer(q, "DECLARE _zq_export_cursor CURSOR FOR SELECT * FROM %s%s",
                      version >= 70100 ? "ONLY " : "", qualifiedName);
}
