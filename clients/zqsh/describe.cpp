/*
 * The object lists of the describe commands (see describe.h): each builds
 * one catalog query, conditions from the user's pattern included
 * (processNamePattern), runs it with ZQSHexec and prints the rows as a
 * titled table on the query output, null cells shown empty.
 *
 * Column titles and cell words are part of the output users read and
 * scripts parse; they are written out in the queries as the exact texts
 * shown.
 */
#include "clients/zqsh/describe.h"

#include <cstring>

#include "clients/common/print.h"
#include "clients/zqsh/common.h"
#include "clients/zqsh/settings.h"

namespace
{

/* Runs the query and prints its result with the title; false when the
 * query failed.  With no_rows_message, an empty result prints that text
 * instead of a table (unless QUIET). */
bool print_listing(const WZExpBuffer query, const char *title,
                   const char *no_rows_message = nullptr)
{
    // A null result means the query failed. It returns before anything is printed or cleared here,
    // and run_listing passes the false on to the caller.
    WZresult *res = ZQSHexec(query->data, false);
    if (res == nullptr)
        return false;
    // The text replaces the table only when all three conditions hold. Under QUIET, or when the
    // caller gave no message, an empty result still goes to printQuery and comes out as a table
    // without rows.
    if (no_rows_message != nullptr && WZntuples(res) == 0 && !quiet_mode()) {
        fputs(no_rows_message, pset.query_out);
    } else {
        // Work on a copy of the user's print settings: the title and the null text set below are
        // for this one listing and must not carry over into later query output in pset.
        PrintQueryOptions myopt = pset.print_opts;
        myopt.null_print = nullptr;
        myopt.title = const_cast<char *>(title);
        printQuery(res, &myopt, pset.query_out, pset.log_file);
    }
    WZclear(res);
    return true;
}

/* Builds the query with `build`, then prints it (see print_listing). */
template <typename Build>
bool run_listing(const char *title, Build build, const char *no_rows_message = nullptr)
{
    // The buffer belongs to this function and is freed whether or not the query succeeds, so a
    // build callback only appends to it and must not keep the pointer. The callback runs before
    // run_listing returns, so whatever it captured need only live that long; the same holds for
    // the title.
    WZExpBuffer buf = createWZExpBuffer();
    build(buf);
    bool ok = print_listing(buf, title, no_rows_message);
    destroyWZExpBuffer(buf);
    return ok;
}

/* A function's result type is shown, aggregates and the type-input side
 * of data types are not. */
const char FUNCTION_FILTER[] =
    "WHERE p.prorettype <> 'zq_catalog.cstring'::zq_catalog.regtype\n"
    "      AND (p.proargtypes[0] IS NULL\n"
    "           OR p.proargtypes[0] <> 'zq_catalog.cstring'::zq_catalog.regtype)\n"
    "      AND NOT p.proisagg\n";

// These conditions name fixed aliases: p for zq_proc, t for zq_type, c for zq_class and o for
// zq_operator. A query that passes one of them to processNamePattern must use the same alias in
// its FROM clause. The rule and trigger queries depend on this too, as they join zq_class as c
// just to have a schema and a visibility test.
const char FUNCTION_VISIBLE[] = "zq_catalog.zq_function_is_visible(p.oid)";
const char TYPE_VISIBLE[] = "zq_catalog.zq_type_is_visible(t.oid)";
const char TABLE_VISIBLE[] = "zq_catalog.zq_table_is_visible(c.oid)";
const char OPERATOR_VISIBLE[] = "zq_catalog.zq_operator_is_visible(o.oid)";

/* Types that belong to no relation or to a composite type, without the
 * array types. */
const char TYPE_FILTER[] =
    "WHERE (t.typrelid = 0 OR (SELECT c.relkind = 'c' FROM zq_catalog.zq_class c "
    "WHERE c.oid = t.typrelid))\n"
    "      AND t.typname !~ '^_'\n";

/* The parts of objectDescription's union, each with its own pattern. */
void describe_aggregates_part(WZExpBuffer buf, const char *pattern)
{
    // This is the one part that does not open with UNION ALL, so it has to come first in
    // objectDescription. It also sets the column order the other parts follow: oid, tableoid,
    // nspname, name, object. UNION matches columns by position, so a column added here must be
    // added to each part in the same place.
    appendWZExpBufferStr(buf,
                         "  SELECT p.oid as oid, p.tableoid as tableoid,\n"
                         "  n.nspname as nspname,\n"
                         "  CAST(p.proname AS zq_catalog.text) as name,"
                         "  CAST('aggregate' AS zq_catalog.text) as object\n"
                         "  FROM zq_catalog.zq_proc p\n"
                         "       LEFT JOIN zq_catalog.zq_namespace n ON n.oid = p.pronamespace\n"
                         "  WHERE p.proisagg\n");
    // The third argument is true in the calls where the query text already has a WHERE clause, as
    // here, and false where it has none. It must be changed together with the query, or the
    // appended conditions will not join on as valid SQL.
    processNamePattern(buf, pattern, true, false, "n.nspname", "p.proname", nullptr,
                       FUNCTION_VISIBLE);
}

void describe_functions_part(WZExpBuffer buf, const char *pattern)
{
    appendWZExpBufferStr(buf,
                         "UNION ALL\n"
                         "  SELECT p.oid as oid, p.tableoid as tableoid,\n"
                         "  n.nspname as nspname,\n"
                         "  CAST(p.proname AS zq_catalog.text) as name,"
                         "  CAST('function' AS zq_catalog.text) as object\n"
                         "  FROM zq_catalog.zq_proc p\n"
                         "       LEFT JOIN zq_catalog.zq_namespace n ON n.oid = p.pronamespace\n"
                         "  ");
    // FUNCTION_FILTER brings the WHERE keyword itself, which is why the text above stops after the
    // joins and the next call passes true. Its IS NULL test keeps functions without arguments: for
    // them proargtypes[0] is null, and the <> comparison alone would give null and drop the row.
    // Aggregates are excluded here, so they do not appear twice in the union.
    appendWZExpBufferStr(buf, FUNCTION_FILTER);
    processNamePattern(buf, pattern, true, false, "n.nspname", "p.proname", nullptr,
                       FUNCTION_VISIBLE);
}

void describe_operators_part(WZExpBuffer buf, const char *pattern)
{
    appendWZExpBufferStr(buf,
                         "UNION ALL\n"
                         "  SELECT o.oid as oid, o.tableoid as tableoid,\n"
                         "  n.nspname as nspname,\n"
                         "  CAST(o.oprname AS zq_catalog.text) as name,"
                         "  CAST('operator' AS zq_catalog.text) as object\n"
                         "  FROM zq_catalog.zq_operator o\n"
                         "       LEFT JOIN zq_catalog.zq_namespace n ON n.oid = o.oprnamespace\n");
    // There is no WHERE clause yet, hence false for the third argument. The fourth is true just
    // for operator names, here and in describeOperators; keep the two calls alike so that a
    // pattern selects the same operators in both commands.
    processNamePattern(buf, pattern, false, true, "n.nspname", "o.oprname", nullptr,
                       OPERATOR_VISIBLE);
}

void describe_types_part(WZExpBuffer buf, const char *pattern)
{
    appendWZExpBufferStr(buf,
                         "UNION ALL\n"
                         "  SELECT t.oid as oid, t.tableoid as tableoid,\n"
                         "  n.nspname as nspname,\n"
                         "  zq_catalog.format_type(t.oid, NULL) as name,"
                         "  CAST('data type' AS zq_catalog.text) as object\n"
                         "  FROM zq_catalog.zq_type t\n"
                         "       LEFT JOIN zq_catalog.zq_namespace n ON n.oid = t.typnamespace\n");
    // Two name expressions are passed, the stored typname and the format_type text, because the
    // name shown is the formatted one. TYPE_FILTER is not applied here, unlike in describeTypes,
    // so array types and the row types of relations can also appear if they have a description.
    processNamePattern(buf, pattern, false, false, "n.nspname", "t.typname",
                       "zq_catalog.format_type(t.oid, NULL)", TYPE_VISIBLE);
}

void describe_relations_part(WZExpBuffer buf, const char *pattern)
{
    // The CASE has one word for each relkind admitted by the IN list at the end. A kind added to
    // the list alone would show a null object word, since the CASE has no ELSE.
    appendWZExpBufferStr(
        buf, "UNION ALL\n"
             "  SELECT c.oid as oid, c.tableoid as tableoid,\n"
             "  n.nspname as nspname,\n"
             "  CAST(c.relname AS zq_catalog.text) as name,\n"
             "  CAST(\n"
             "    CASE c.relkind WHEN 'r' THEN 'table' WHEN 'v' THEN 'view' WHEN 'i' THEN 'index' "
             "WHEN 'S' THEN 'sequence' END"
             "  AS zq_catalog.text) as object\n"
             "  FROM zq_catalog.zq_class c\n"
             "       LEFT JOIN zq_catalog.zq_namespace n ON n.oid = c.relnamespace\n"
             "  WHERE c.relkind IN ('r', 'v', 'i', 'S')\n");
    processNamePattern(buf, pattern, true, false, "n.nspname", "c.relname", nullptr, TABLE_VISIBLE);
}

void describe_rules_part(WZExpBuffer buf, const char *pattern)
{
    // The schema comes from the relation the rule is on, so the rule row is joined to zq_class
    // first and the namespace is looked up from there. Rules named _RETURN are left out.
    appendWZExpBufferStr(buf,
                         "UNION ALL\n"
                         "  SELECT r.oid as oid, r.tableoid as tableoid,\n"
                         "  n.nspname as nspname,\n"
                         "  CAST(r.rulename AS zq_catalog.text) as name,"
                         "  CAST('rule' AS zq_catalog.text) as object\n"
                         "  FROM zq_catalog.zq_rewrite r\n"
                         "       JOIN zq_catalog.zq_class c ON c.oid = r.ev_class\n"
                         "       LEFT JOIN zq_catalog.zq_namespace n ON n.oid = c.relnamespace\n"
                         "  WHERE r.rulename != '_RETURN'\n");
    // The pattern is matched against the rule's name, but visibility is that of its relation:
    // TABLE_VISIBLE tests c.oid, not r.oid.
    processNamePattern(buf, pattern, true, false, "n.nspname", "r.rulename", nullptr,
                       TABLE_VISIBLE);
}

void describe_triggers_part(WZExpBuffer buf, const char *pattern)
{
    // As with rules, schema and visibility come from the table the trigger is on. Here t stands
    // for zq_trigger, so TYPE_VISIBLE, which also uses t, would not fit this query.
    appendWZExpBufferStr(buf,
                         "UNION ALL\n"
                         "  SELECT t.oid as oid, t.tableoid as tableoid,\n"
                         "  n.nspname as nspname,\n"
                         "  CAST(t.tgname AS zq_catalog.text) as name,"
                         "  CAST('trigger' AS zq_catalog.text) as object\n"
                         "  FROM zq_catalog.zq_trigger t\n"
                         "       JOIN zq_catalog.zq_class c ON c.oid = t.tgrelid\n"
                         "       LEFT JOIN zq_catalog.zq_namespace n ON n.oid = c.relnamespace\n");
    processNamePattern(buf, pattern, false, false, "n.nspname", "t.tgname", nullptr, TABLE_VISIBLE);
}

} // namespace

bool describeAggregates(const char *pattern, bool)
{
    return run_listing("List of aggregate functions", [pattern](WZExpBuffer buf) {
        // Only the first argument type is looked at. An aggregate declared on the pseudo-type
        // "any" is shown as "(all types)"; other types are shown by their format_type name.
        appendWZExpBufferStr(buf,
                             "SELECT n.nspname as \"Schema\",\n"
                             "  p.proname AS \"Name\",\n"
                             "  CASE p.proargtypes[0]\n"
                             "    WHEN 'zq_catalog.\"any\"'::zq_catalog.regtype\n"
                             "    THEN CAST('(all types)' AS zq_catalog.text)\n"
                             "    ELSE zq_catalog.format_type(p.proargtypes[0], NULL)\n"
                             "  END AS \"Data type\",\n"
                             "  zq_catalog.obj_description(p.oid, 'zq_proc') as \"Description\"\n"
                             "FROM zq_catalog.zq_proc p\n"
                             "     LEFT JOIN zq_catalog.zq_namespace n ON n.oid = p.pronamespace\n"
                             "WHERE p.proisagg\n");
        processNamePattern(buf, pattern, true, false, "n.nspname", "p.proname", nullptr,
                           FUNCTION_VISIBLE);
        appendWZExpBufferStr(buf, "ORDER BY 1, 2, 3;");
    });
}

bool describeTablespaces(const char *pattern, bool verbose)
{
    // Versions are compared as one integer, so 79999 is turned away and 80000 goes on to the
    // query. After the message the function returns true: to the caller an unsupported server is
    // not a failed command.
    if (pset.server_version < 80000) {
        zqsh_error("The server version (%d) does not support tablespaces.\n", pset.server_version);
        return true;
    }
    return run_listing("List of tablespaces", [=](WZExpBuffer buf) {
        appendWZExpBufferStr(buf, "SELECT spcname AS \"Name\",\n"
                                  "  zq_catalog.zq_get_userbyid(spcowner) AS \"Owner\",\n"
                                  "  spclocation AS \"Location\"");
        if (verbose)
            appendWZExpBufferStr(buf, ",\n  spcacl as \"Access privileges\"");
        appendWZExpBufferStr(buf, "\nFROM zq_catalog.zq_tablespace\n");
        // Tablespaces lie outside schemas, so both the schema expression and the visibility
        // condition are null and only spcname is left to match. describeRoles does the same for
        // role names.
        processNamePattern(buf, pattern, false, false, nullptr, "spcname", nullptr, nullptr);
        appendWZExpBufferStr(buf, "ORDER BY 1;");
    });
}

bool describeFunctions(const char *pattern, bool verbose)
{
    return run_listing("List of functions", [=](WZExpBuffer buf) {
        // A function that returns a set gets the prefix "setof ", so one returning a set of text
        // reads "setof text"; others get an empty prefix, not null, because joining null with ||
        // would make the whole cell null.
        appendWZExpBufferStr(
            buf, "SELECT n.nspname as \"Schema\",\n"
                 "  p.proname as \"Name\",\n"
                 "  CASE WHEN p.proretset THEN 'setof ' ELSE '' END ||\n"
                 "  zq_catalog.format_type(p.prorettype, NULL) as \"Result data type\",\n"
                 "  zq_catalog.oidvectortypes(p.proargtypes) as \"Argument data types\"");
        // The verbose columns use the aliases l and r, which exist only if the second verbose test
        // below adds their joins. The two tests must stay in step. These columns come after the
        // first four, so ORDER BY 1, 2, 3, 4 keeps its meaning either way.
        if (verbose)
            appendWZExpBufferStr(
                buf, ",\n  r.rolname as \"Owner\",\n"
                     "  l.lanname as \"Language\",\n"
                     "  p.prosrc as \"Source code\",\n"
                     "  zq_catalog.obj_description(p.oid, 'zq_proc') as \"Description\"");
        appendWZExpBufferStr(
            buf, "\nFROM zq_catalog.zq_proc p\n"
                 "     LEFT JOIN zq_catalog.zq_namespace n ON n.oid = p.pronamespace\n");
        if (verbose)
            appendWZExpBufferStr(buf,
                                 "     LEFT JOIN zq_catalog.zq_language l ON l.oid = p.prolang\n"
                                 "     LEFT JOIN zq_catalog.zq_roles r ON r.oid = p.proowner\n");
        appendWZExpBufferStr(buf, FUNCTION_FILTER);
        processNamePattern(buf, pattern, true, false, "n.nspname", "p.proname", nullptr,
                           FUNCTION_VISIBLE);
        appendWZExpBufferStr(buf, "ORDER BY 1, 2, 3, 4;");
    });
}

bool describeTypes(const char *pattern, bool verbose)
{
    return run_listing("List of data types", [=](WZExpBuffer buf) {
        appendWZExpBufferStr(buf, "SELECT n.nspname as \"Schema\",\n"
                                  "  zq_catalog.format_type(t.oid, NULL) as \"Name\",\n");
        // These columns go between Name and Description, and ORDER BY 1, 2 is unaffected because
        // Schema and Name stay in front. Size is decided in order: a nonzero typrelid gives
        // "tuple", then a negative typlen gives "var", and otherwise the length is shown, so
        // typlen 4 gives "4". The casts give all three branches the type text.
        if (verbose)
            appendWZExpBufferStr(buf, "  t.typname as \"Internal name\",\n"
                                      "  CASE WHEN t.typrelid != 0\n"
                                      "      THEN CAST('tuple' AS zq_catalog.text)\n"
                                      "    WHEN t.typlen < 0\n"
                                      "      THEN CAST('var' AS zq_catalog.text)\n"
                                      "    ELSE CAST(t.typlen AS zq_catalog.text)\n"
                                      "  END as \"Size\",\n");
        appendWZExpBufferStr(
            buf, "  zq_catalog.obj_description(t.oid, 'zq_type') as \"Description\"\n"
                 "FROM zq_catalog.zq_type t\n"
                 "     LEFT JOIN zq_catalog.zq_namespace n ON n.oid = t.typnamespace\n");
        appendWZExpBufferStr(buf, TYPE_FILTER);
        processNamePattern(buf, pattern, true, false, "n.nspname", "t.typname",
                           "zq_catalog.format_type(t.oid, NULL)", TYPE_VISIBLE);
        appendWZExpBufferStr(buf, "ORDER BY 1, 2;");
    });
}

bool describeOperators(const char *pattern)
{
    return run_listing("List of operators", [=](WZExpBuffer buf) {
        // Kind 'l' has no left operand and kind 'r' no right one, so that cell is made null and
        // prints empty; other kinds show both types. The description is the operator's own if it
        // has one, else that of the function behind it (oprcode).
        appendWZExpBufferStr(
            buf, "SELECT n.nspname as \"Schema\",\n"
                 "  o.oprname AS \"Name\",\n"
                 "  CASE WHEN o.oprkind='l' THEN NULL "
                 "ELSE zq_catalog.format_type(o.oprleft, NULL) END AS \"Left arg type\",\n"
                 "  CASE WHEN o.oprkind='r' THEN NULL "
                 "ELSE zq_catalog.format_type(o.oprright, NULL) END AS \"Right arg type\",\n"
                 "  zq_catalog.format_type(o.oprresult, NULL) AS \"Result type\",\n"
                 "  coalesce(zq_catalog.obj_description(o.oid, 'zq_operator'),\n"
                 "           zq_catalog.obj_description(o.oprcode, 'zq_proc')) AS \"Description\"\n"
                 "FROM zq_catalog.zq_operator o\n"
                 "     LEFT JOIN zq_catalog.zq_namespace n ON n.oid = o.oprnamespace\n");
        processNamePattern(buf, pattern, false, true, "n.nspname", "o.oprname", nullptr,
                           OPERATOR_VISIBLE);
        appendWZExpBufferStr(buf, "ORDER BY 1, 2, 3, 4;");
    });
}

bool listAllDbs(bool verbose)
{
    return run_listing("List of databases", [=](WZExpBuffer buf) {
        // This listing takes no pattern, so the query is complete without processNamePattern. The
        // left join to zq_roles keeps a database in the list, with an empty owner, even when no
        // role matches its datdba.
        appendWZExpBufferStr(buf,
                             "SELECT d.datname as \"Name\",\n"
                             "       r.rolname as \"Owner\",\n"
                             "       zq_catalog.zq_encoding_to_char(d.encoding) as \"Encoding\"");
        if (verbose)
            appendWZExpBufferStr(
                buf,
                ",\n       zq_catalog.obj_description(d.oid, 'zq_database') as \"Description\"");
        appendWZExpBufferStr(buf, "\nFROM zq_catalog.zq_database d\n"
                                  "  LEFT JOIN zq_catalog.zq_roles r ON d.datdba = r.oid\n"
                                  "ORDER BY 1;");
    });
}

bool permissionsList(const char *pattern)
{
    // Without a connection the title is still built, with an empty database name between the
    // quotes, as a null must not reach the %s format.
    const char *dbname = pset.conn != nullptr ? WZdb(pset.conn) : nullptr;
    WZExpBuffer title = createWZExpBuffer();
    printfWZExpBuffer(title, "Access privileges for database \"%s\"",
                      dbname != nullptr ? dbname : "");
    // The title's text is lent to run_listing, so the title buffer may be destroyed only after
    // that call. This is why the result is held in ok and not returned directly.
    bool ok = run_listing(title->data, [=](WZExpBuffer buf) {
        appendWZExpBufferStr(buf,
                             "SELECT n.nspname as \"Schema\",\n"
                             "  c.relname as \"Name\",\n"
                             "  CASE c.relkind WHEN 'r' THEN 'table' WHEN 'v' THEN 'view' "
                             "WHEN 'S' THEN 'sequence' END as \"Type\",\n"
                             "  c.relacl as \"Access privileges\"\n"
                             "FROM zq_catalog.zq_class c\n"
                             "     LEFT JOIN zq_catalog.zq_namespace n ON n.oid = c.relnamespace\n"
                             "WHERE c.relkind IN ('r', 'v', 'S')\n");
        // The exclusion of schemas starting with zq_ is part of the visibility condition, not of
        // the WHERE clause above. It therefore takes effect only where processNamePattern uses
        // that condition.
        processNamePattern(buf, pattern, true, false, "n.nspname", "c.relname", nullptr,
                           "n.nspname !~ '^zq_' AND zq_catalog.zq_table_is_visible(c.oid)");
        appendWZExpBufferStr(buf, "ORDER BY 1, 2;");
    });
    destroyWZExpBuffer(title);
    return ok;
}

bool objectDescription(const char *pattern)
{
    return run_listing("Object descriptions", [=](WZExpBuffer buf) {
        // DISTINCT works on the four columns shown, not on oids. Two overloaded functions with the
        // same schema, name and description therefore give one line, while different descriptions
        // give two.
        appendWZExpBufferStr(buf, "SELECT DISTINCT tt.nspname AS \"Schema\", tt.name AS \"Name\", "
                                  "tt.object AS \"Object\", d.description AS \"Description\"\n"
                                  "FROM (\n");
        // The aggregates part must stay first, because each of the others starts with UNION ALL.
        // Every part applies the user's pattern to its own name column, so one pattern searches
        // all seven kinds of object.
        describe_aggregates_part(buf, pattern);
        describe_functions_part(buf, pattern);
        describe_operators_part(buf, pattern);
        describe_types_part(buf, pattern);
        describe_relations_part(buf, pattern);
        describe_rules_part(buf, pattern);
        describe_triggers_part(buf, pattern);
        // The join needs tableoid as well as oid, since an oid is unique only within its catalog
        // and could otherwise pick up another object's description. Requiring objsubid = 0 takes
        // the comment on the object itself and not on one of its columns. Being an inner join, it
        // drops objects without a description.
        appendWZExpBufferStr(buf, ") AS tt\n"
                                  "  JOIN zq_catalog.zq_description d ON (tt.oid = d.objoid "
                                  "AND tt.tableoid = d.classoid AND d.objsubid = 0)\n"
                                  "ORDER BY 1, 2, 3;");
    });
}

bool describeRoles(const char *pattern)
{
    return run_listing("List of roles", [=](WZExpBuffer buf) {
        // A negative rolconnlimit is shown as "no limit", so -1 gives "no limit" while 0 gives "0"
        // and 5 gives "5". "Member of" collects into one array the roles that hold this role as a
        // direct member; it does not follow membership further up.
        appendWZExpBufferStr(
            buf, "SELECT r.rolname AS \"Role name\",\n"
                 "  CASE WHEN r.rolsuper THEN 'yes' ELSE 'no' END AS \"Superuser\",\n"
                 "  CASE WHEN r.rolcreaterole THEN 'yes' ELSE 'no' END AS \"Create role\",\n"
                 "  CASE WHEN r.rolnewbase THEN 'yes' ELSE 'no' END AS \"Create DB\",\n"
                 "  CASE WHEN r.rolconnlimit < 0 THEN CAST('no limit' AS zq_catalog.text)\n"
                 "       ELSE CAST(r.rolconnlimit AS zq_catalog.text)\n"
                 "  END AS \"Connections\", \n"
                 "  ARRAY(SELECT b.rolname FROM zq_catalog.zq_auth_members m JOIN "
                 "zq_catalog.zq_roles b ON (m.roleid = b.oid) WHERE m.member = r.oid) as "
                 "\"Member of\"\n"
                 "FROM zq_catalog.zq_roles r\n");
        processNamePattern(buf, pattern, false, false, nullptr, "r.rolname", nullptr, nullptr);
        appendWZExpBufferStr(buf, "ORDER BY 1;");
    });
}

bool listTables(const char *tabtypes, const char *pattern, bool verbose)
{
    // The letters are case-sensitive: 's' asks for sequences, 'S' for system objects. 'S' is not a
    // kind of relation, so it does not count in the test below: "S" alone still turns on tables,
    // views and sequences. Indexes are listed only on request. tabtypes must not be null, as
    // strchr reads it.
    bool showTables = strchr(tabtypes, 't') != nullptr;
    bool showIndexes = strchr(tabtypes, 'i') != nullptr;
    bool showViews = strchr(tabtypes, 'v') != nullptr;
    bool showSeq = strchr(tabtypes, 's') != nullptr;
    bool showSystem = strchr(tabtypes, 'S') != nullptr;
    if (!showTables && !showIndexes && !showViews && !showSeq)
        showTables = showViews = showSeq = true;

    // The lambda copies the flags at this point, so the defaults have to be filled in before it is
    // created. Changes made to the flags afterwards would not reach the query.
    auto build = [=](WZExpBuffer buf) {
        appendWZExpBufferStr(buf, "SELECT n.nspname as \"Schema\",\n"
                                  "  c.relname as \"Name\",\n"
                                  "  CASE c.relkind WHEN 'r' THEN 'table' WHEN 'v' THEN 'view' "
                                  "WHEN 'i' THEN 'index' WHEN 'S' THEN 'sequence' "
                                  "WHEN 's' THEN 'special' END as \"Type\",\n"
                                  "  r.rolname as \"Owner\"");
        // c2 is the table an index belongs to. Column and joins are both added under showIndexes
        // and must stay paired. The joins are left joins, so when indexes are listed with other
        // relations, the others stay in the list with an empty Table cell.
        if (showIndexes)
            appendWZExpBufferStr(buf, ",\n c2.relname as \"Table\"");
        if (verbose)
            appendWZExpBufferStr(
                buf, ",\n  zq_catalog.obj_description(c.oid, 'zq_class') as \"Description\"");
        appendWZExpBufferStr(
            buf, "\nFROM zq_catalog.zq_class c"
                 "\n     LEFT JOIN zq_catalog.zq_roles r ON r.oid = c.relowner"
                 "\n     LEFT JOIN zq_catalog.zq_namespace n ON n.oid = c.relnamespace");
        if (showIndexes)
            appendWZExpBufferStr(buf,
                                 "\n     LEFT JOIN zq_catalog.zq_index i ON i.indexrelid = c.oid"
                                 "\n     LEFT JOIN zq_catalog.zq_class c2 ON i.indrelid = c2.oid");
        // Each kind is written with a trailing comma, and the final '' closes the list so that it
        // is valid SQL for any mix of flags. "ti" gives ('r','i',''), and "S" alone gives
        // ('r','v','S','s',''). The kind 's' needs both system objects and tables to be asked for.
        appendWZExpBufferStr(buf, "\nWHERE c.relkind IN (");
        if (showTables)
            appendWZExpBufferStr(buf, "'r',");
        if (showViews)
            appendWZExpBufferStr(buf, "'v',");
        if (showIndexes)
            appendWZExpBufferStr(buf, "'i',");
        if (showSeq)
            appendWZExpBufferStr(buf, "'S',");
        if (showSystem && showTables)
            appendWZExpBufferStr(buf, "'s',");
        appendWZExpBufferStr(buf, "'')\n");
        // 'S' switches the schema condition rather than widening it: with it only zq_catalog is
        // listed, without it zq_catalog and zq_toast are both left out.
        if (showSystem)
            appendWZExpBufferStr(buf, "      AND n.nspname = 'zq_catalog'\n");
        else
            appendWZExpBufferStr(buf, "      AND n.nspname NOT IN ('zq_catalog', 'zq_toast')\n");
        processNamePattern(buf, pattern, true, false, "n.nspname", "c.relname", nullptr,
                           TABLE_VISIBLE);
        appendWZExpBufferStr(buf, "ORDER BY 1,2;");
    };
    return run_listing("List of relations", build,
                       pattern != nullptr ? "No matching relations found.\n"
                                          : "No relations found.\n");
}

bool listDomains(const char *pattern)
{
    return run_listing("List of domains", [=](WZExpBuffer buf) {
        // Modifier joins the two properties, so a domain that is not null with default 0 shows
        // "not null default 0", and one with neither shows an empty text. The left join to
        // zq_constraint gives one row per constraint: a domain with two checks takes two lines,
        // and one without any still appears, with an empty Check.
        appendWZExpBufferStr(
            buf, "SELECT n.nspname as \"Schema\",\n"
                 "       t.typname as \"Name\",\n"
                 "       zq_catalog.format_type(t.typbasetype, t.typtypmod) as \"Type\",\n"
                 "       CASE WHEN t.typnotnull AND t.typdefault IS NOT NULL "
                 "THEN 'not null default '||t.typdefault\n"
                 "            WHEN t.typnotnull AND t.typdefault IS NULL THEN 'not null'\n"
                 "            WHEN NOT t.typnotnull AND t.typdefault IS NOT NULL "
                 "THEN 'default '||t.typdefault\n"
                 "            ELSE ''\n"
                 "       END as \"Modifier\",\n"
                 "       zq_catalog.zq_get_constraintdef(r.oid, true) as \"Check\"\n"
                 "FROM zq_catalog.zq_type t\n"
                 "     LEFT JOIN zq_catalog.zq_namespace n ON n.oid = t.typnamespace\n"
                 "     LEFT JOIN zq_catalog.zq_constraint r ON t.oid = r.contypid\n"
                 "WHERE t.typtype = 'd'\n");
        processNamePattern(buf, pattern, true, false, "n.nspname", "t.typname", nullptr,
                           TYPE_VISIBLE);
        appendWZExpBufferStr(buf, "ORDER BY 1, 2;");
    });
}

bool listConversions(const char *pattern)
{
    return run_listing("List of conversions", [=](WZExpBuffer buf) {
        // The namespace join is written as a condition in WHERE, so processNamePattern is told
        // that a WHERE clause exists. Unlike the left joins used elsewhere, it drops a conversion
        // whose namespace is not found.
        appendWZExpBufferStr(
            buf, "SELECT n.nspname AS \"Schema\",\n"
                 "       c.conname AS \"Name\",\n"
                 "       zq_catalog.zq_encoding_to_char(c.conforencoding) AS \"Source\",\n"
                 "       zq_catalog.zq_encoding_to_char(c.contoencoding) AS \"Destination\",\n"
                 "       CASE WHEN c.condefault THEN 'yes' ELSE 'no' END AS \"Default?\"\n"
                 "FROM zq_catalog.zq_conversion c, zq_catalog.zq_namespace n\n"
                 "WHERE n.oid = c.connamespace\n");
        processNamePattern(buf, pattern, true, false, "n.nspname", "c.conname", nullptr,
                           "zq_catalog.zq_conversion_is_visible(c.oid)");
        appendWZExpBufferStr(buf, "ORDER BY 1, 2;");
    });
}

bool listCasts(const char *)
{
    return run_listing("List of casts", [](WZExpBuffer buf) {
        // A cast with castfunc 0 has no zq_proc row, so the left join is needed to keep it in the
        // list, and the CASE puts "(binary compatible)" in place of the missing name. For
        // castcontext, 'e' shows "no", 'a' shows "in assignment" and other values show "yes".
        appendWZExpBufferStr(
            buf,
            "SELECT zq_catalog.format_type(castsource, NULL) AS \"Source type\",\n"
            "       zq_catalog.format_type(casttarget, NULL) AS \"Target type\",\n"
            "       CASE WHEN castfunc = 0 THEN CAST('(binary compatible)' AS zq_catalog.text)\n"
            "            ELSE CAST(p.proname AS zq_catalog.text)\n"
            "       END as \"Function\",\n"
            "       CASE WHEN c.castcontext = 'e' THEN 'no'\n"
            "            WHEN c.castcontext = 'a' THEN 'in assignment'\n"
            "            ELSE 'yes'\n"
            "       END as \"Implicit?\"\n"
            "FROM zq_catalog.zq_cast c LEFT JOIN zq_catalog.zq_proc p\n"
            "     ON c.castfunc = p.oid\n"
            "ORDER BY 1, 2;");
    });
}

bool listSchemas(const char *pattern, bool verbose)
{
    return run_listing("List of schemas", [=](WZExpBuffer buf) {
        appendWZExpBufferStr(buf, "SELECT n.nspname AS \"Name\",\n"
                                  "       r.rolname AS \"Owner\"");
        if (verbose)
            appendWZExpBufferStr(
                buf, ",\n       n.nspacl as \"Access privileges\",\n"
                     "       zq_catalog.obj_description(n.oid, 'zq_namespace') as \"Description\"");
        // Schemas starting with zq_temp_ are hidden, except one that stands first in
        // current_schemas(true). The parentheses around the OR matter: further conditions are
        // appended after it, and AND binds tighter than OR, so without them the pattern would
        // restrict only the second half.
        appendWZExpBufferStr(buf,
                             "\nFROM zq_catalog.zq_namespace n LEFT JOIN zq_catalog.zq_roles r\n"
                             "       ON n.nspowner=r.oid\n"
                             "WHERE (n.nspname !~ '^zq_temp_' OR\n"
                             "       n.nspname = (zq_catalog.current_schemas(true))[1])\n");
        // Here the schema name is itself the object name, so n.nspname is passed as the name to
        // match and the schema expression is null.
        processNamePattern(buf, pattern, true, false, nullptr, "n.nspname", nullptr, nullptr);
        appendWZExpBufferStr(buf, "ORDER BY 1;");
    });
}
