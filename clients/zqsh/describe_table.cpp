/*
 * \d PATTERN: the description of each matching relation (see describe.h).
 *
 * describeTableDetails finds the relations; describeOneTableDetails reads
 * the relation's facts (kind, whether it has indexes, checks, triggers,
 * rules, OIDs, its tablespace), its columns, and then, by kind, the texts
 * of the footer lines: an index's kind and table, a view's definition and
 * rules, a table's indexes, constraints, rules, triggers, parents, OID
 * setting and tablespace.  Nothing is printed until every query has
 * succeeded: a failed footer query fails the whole description.
 *
 * Object ids from the server go back into the queries as quoted literals.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clients/common/print.h"
#include "clients/zqsh/common.h"
#include "clients/zqsh/describe.h"
#include "clients/zqsh/literal.h"
#include "clients/zqsh/settings.h"

namespace
{

/* Facts of the relation read first. */
struct RelationFacts {
    // When false, table_footers skips the index query altogether.
    bool hasindex;
    // One-letter kind from relkind; it selects the footer function, the title and whether there is
    // a Modifiers column.
    char relkind;
    int checks;
    // Count from reltriggers. It gates both the foreign-key query and the trigger query, because
    // foreign keys are themselves enforced by triggers.
    int triggers;
    bool hasrules;
    // Shown only in verbose mode, and only for ordinary tables.
    bool hasoids;
    std::string tablespace; /* object id; "0" or empty: the default */
};

/* Length of the words that begin a rule definition ("CREATE RULE "). */
constexpr size_t RULE_PREFIX_LENGTH = 12;

/* A query with one object id in it: the text up to the id, the id as a
 * quoted literal, the text after it. */
std::string with_oid(const char *before, const char *oid, const char *after)
{
    // For before "WHERE oid = ", oid "16384" and after ";" the result is WHERE oid = '16384';. The
    // quotes are added here, so callers must not put their own around the id.
    WZExpBuffer buf = createWZExpBuffer();
    appendWZExpBufferStr(buf, before);
    appendWZExpBufferChar(buf, '\'');
    appendLiteralText(buf, oid, pset.encoding);
    appendWZExpBufferChar(buf, '\'');
    appendWZExpBufferStr(buf, after);
    // The text is copied into the string before the buffer that holds it is destroyed.
    std::string query(buf->data);
    destroyWZExpBuffer(buf);
    return query;
}

/* The query's result; null when it failed. */
WZresult *run(const std::string &query)
{
    // The caller owns a non-null result and must WZclear it on every path, including early
    // returns.
    return ZQSHexec(query.c_str(), false);
}

bool is_true(const WZresult *res, int row, int col)
{
    // Booleans arrive as text, and only "t" counts as true; "f" and an empty value both give
    // false.
    return strcmp(WZgetvalue(res, row, col), "t") == 0;
}

/* The text after the first occurrence of word, or all of it. */
const char *after_word(const char *text, const char *word)
{
    // For "CREATE INDEX i ON t USING btree (a)" and " USING " this yields "btree (a)". The result
    // points into the caller's text, so it must be used before the query result is cleared.
    const char *p = strstr(text, word);
    return p != nullptr ? p + strlen(word) : text;
}

/* A rule definition without the words that introduce it. */
const char *rule_body(const char *definition)
{
    // Cuts by length without comparing the words: "CREATE RULE r AS ..." becomes "r AS ...". A
    // text shorter than the prefix is returned whole, so the pointer never passes the end.
    return strlen(definition) >= RULE_PREFIX_LENGTH ? definition + RULE_PREFIX_LENGTH : definition;
}

// Fills facts from the relation's zq_class row. On false the struct has not been assigned, so the
// caller must not read it.
bool read_facts(const char *oid, RelationFacts *facts)
{
    WZExpBuffer head = createWZExpBuffer();
    // The tablespace column is requested only from servers of version 8.0 (80000) on; it comes
    // last so that the positions of the other columns do not depend on the version.
    printfWZExpBuffer(head,
                      "SELECT relhasindex, relkind, relchecks, reltriggers, relhasrules, \n"
                      "relhasoids %s \nFROM zq_catalog.zq_class WHERE oid = ",
                      pset.server_version >= 80000 ? ", reltablespace" : "");
    WZresult *res = run(with_oid(head->data, oid, ""));
    destroyWZExpBuffer(head);
    if (res == nullptr)
        return false;
    // The query itself succeeded but no relation has this id. Quiet mode suppresses the message,
    // not the failure.
    if (WZntuples(res) == 0) {
        if (!quiet_mode())
            zqsh_error("Did not find any relation with OID %s.\n", oid);
        WZclear(res);
        return false;
    }
    facts->hasindex = is_true(res, 0, 0);
    facts->relkind = WZgetvalue(res, 0, 1)[0];
    facts->checks = atoi(WZgetvalue(res, 0, 2));
    facts->triggers = atoi(WZgetvalue(res, 0, 3));
    facts->hasrules = is_true(res, 0, 4);
    facts->hasoids = is_true(res, 0, 5);
    // With six fields there was no tablespace column, and the empty string then reads as the
    // default tablespace in add_tablespace_footer.
    facts->tablespace = WZnfields(res) > 6 ? WZgetvalue(res, 0, 6) : "";
    WZclear(res);
    return true;
}

/* The tablespace of a table or index kept outside the database's default:
 * with newline, a footer "Tablespace: ..." is added; without, the text
 * ", tablespace ..." is appended to line.  False when the lookup failed. */
bool add_tablespace_footer(char relkind, const std::string &tablespace,
                           std::vector<std::string> &footers, std::string *line, bool newline)
{
    // Other kinds and the default tablespace need no footer; that counts as success and costs no
    // query. The caller may then pass a null line if newline is true.
    if ((relkind != 'r' && relkind != 'i') || tablespace.empty() || tablespace == "0")
        return true;
    WZresult *res = run(with_oid(
        "SELECT spcname FROM zq_catalog.zq_tablespace \nWHERE oid = ", tablespace.c_str(), ";"));
    if (res == nullptr)
        return false;
    // An id without a matching row adds nothing and still succeeds; only a failed query returns
    // false.
    if (WZntuples(res) > 0) {
        std::string name = WZgetvalue(res, 0, 0);
        if (newline)
            footers.push_back("Tablespace: \"" + name + "\"");
        else
            *line += ", tablespace \"" + name + "\"";
    }
    WZclear(res);
    return true;
}

/* The footer of an index: its kind, method, table, predicate and
 * clustering, then its tablespace. */
bool index_footers(const char *schemaname, const char *oid, const RelationFacts &facts,
                   std::vector<std::string> &footers)
{
    // zq_class is joined twice: c is the index itself and supplies the access method, c2 is the
    // table it belongs to.
    WZresult *res = run(
        with_oid("SELECT i.indisunique, i.indisprimary, i.indisclustered, a.amname, c2.relname,\n"
                 "  zq_catalog.zq_get_expr(i.indpred, i.indrelid, true)\n"
                 "FROM zq_catalog.zq_index i, zq_catalog.zq_class c, zq_catalog.zq_class c2, "
                 "zq_catalog.zq_am a\n"
                 "WHERE i.indexrelid = c.oid AND c.oid = ",
                 oid, " AND c.relam = a.oid\nAND i.indrelid = c2.oid"));
    if (res == nullptr)
        return false;
    // Exactly one row is expected for an index id; any other number fails the description instead
    // of printing a partial footer.
    if (WZntuples(res) != 1) {
        WZclear(res);
        return false;
    }
    std::string line;
    // Primary is tested before unique, so an index with both flags is labelled only as the primary
    // key. A full line might read: primary key, btree, for table "public.t", clustered.
    if (is_true(res, 0, 1))
        line = "primary key, ";
    else if (is_true(res, 0, 0))
        line = "unique, ";
    line += std::string(WZgetvalue(res, 0, 3)) + ", ";
    // The schema shown is the one passed in for the index, since the query returns only the
    // table's name.
    line += "for table \"" + std::string(schemaname) + "." + WZgetvalue(res, 0, 4) + "\"";
    const char *predicate = WZgetvalue(res, 0, 5);
    // An empty predicate text means there is nothing to show, as for an index that covers all
    // rows.
    if (predicate[0] != '\0')
        line += ", predicate (" + std::string(predicate) + ")";
    if (is_true(res, 0, 2))
        line += ", clustered";
    WZclear(res);
    footers.push_back(line);
    return add_tablespace_footer(facts.relkind, facts.tablespace, footers, nullptr, true);
}

/* Adds "Rules:" and a line per rule (each after `indent`) when the query
 * finds any. */
bool rule_footers(const std::string &query, const char *indent, std::vector<std::string> &footers)
{
    WZresult *res = run(query);
    if (res == nullptr)
        return false;
    if (WZntuples(res) > 0)
        footers.push_back("Rules:");
    // Column 1 holds the definition; column 0, the rule name, is selected for ORDER BY 1 and not
    // printed.
    for (int i = 0; i < WZntuples(res); i++)
        footers.push_back(indent + std::string(rule_body(WZgetvalue(res, i, 1))));
    WZclear(res);
    return true;
}

// Builds a view's footers, the definition first and then its rules. A null view_definition leaves
// out the first part; the text is copied, so the caller keeps ownership.
bool view_footers(const char *oid, const RelationFacts &facts, const char *view_definition,
                  std::vector<std::string> &footers)
{
    if (view_definition != nullptr)
        footers.push_back("View definition:\n" + std::string(view_definition));
    if (!facts.hasrules)
        return true;
    // The _RETURN rule is excluded because it is the view's own query, already shown as the
    // definition.
    return rule_footers(with_oid("SELECT r.rulename, trim(trailing ';' from "
                                 "zq_catalog.zq_get_ruledef(r.oid, true))\n"
                                 "FROM zq_catalog.zq_rewrite r\n"
                                 "WHERE r.ev_class = ",
                                 oid, " AND r.rulename != '_RETURN' ORDER BY 1"),
                        " ", footers);
}

// Adds one line per index of the table: the primary key first, then unique indexes, then the rest,
// by name within each group.
bool table_index_footers(const char *oid, std::vector<std::string> &footers)
{
    WZresult *res =
        run(with_oid("SELECT c2.relname, i.indisprimary, i.indisunique, i.indisclustered, "
                     "zq_catalog.zq_get_indexdef(i.indexrelid, 0, true), c2.reltablespace\n"
                     "FROM zq_catalog.zq_class c, zq_catalog.zq_class c2, zq_catalog.zq_index i\n"
                     "WHERE c.oid = ",
                     oid,
                     " AND c.oid = i.indrelid AND i.indexrelid = c2.oid\n"
                     "ORDER BY i.indisprimary DESC, i.indisunique DESC, c2.relname"));
    if (res == nullptr)
        return false;
    bool ok = true;
    if (WZntuples(res) > 0)
        footers.push_back("Indexes:");
    // The loop stops at the first failed tablespace lookup, and ok carries that failure past the
    // WZclear below.
    for (int i = 0; i < WZntuples(res) && ok; i++) {
        std::string line = "    \"" + std::string(WZgetvalue(res, i, 0)) + "\"";
        if (is_true(res, i, 1))
            line += " PRIMARY KEY,";
        else if (is_true(res, i, 2))
            line += " UNIQUE,";
        // Only the part after " USING " is kept, giving lines such as "t_pkey" PRIMARY KEY, btree
        // (id).
        line += " " + std::string(after_word(WZgetvalue(res, i, 4), " USING "));
        if (is_true(res, i, 3))
            line += " CLUSTER";
        // With newline false the tablespace is appended to line itself, so this must run before
        // line is copied into the footers.
        ok = add_tablespace_footer('i', WZgetvalue(res, i, 5), footers, &line, false);
        footers.push_back(line);
    }
    WZclear(res);
    return ok;
}

/* Adds the heading and a line "    "name" definition" per constraint. */
bool constraint_footers(const std::string &query, const char *heading,
                        std::vector<std::string> &footers)
{
    WZresult *res = run(query);
    if (res == nullptr)
        return false;
    if (WZntuples(res) > 0)
        footers.push_back(heading);
    // Column 0 is the constraint's name and column 1 its definition, so both queries passed in
    // must select them in that order, giving for example "c1" CHECK (a > 0).
    for (int i = 0; i < WZntuples(res); i++)
        footers.push_back("    \"" + std::string(WZgetvalue(res, i, 0)) + "\" " +
                          WZgetvalue(res, i, 1));
    WZclear(res);
    return true;
}

// Adds a line per trigger, cut after " TRIGGER ": "CREATE TRIGGER tr BEFORE ..." is shown as "tr
// BEFORE ...".
bool trigger_footers(const char *oid, std::vector<std::string> &footers)
{
    /* The internal triggers of foreign keys are left out. */
    WZresult *res = run(with_oid(
        "SELECT t.tgname, zq_catalog.zq_get_triggerdef(t.oid)\n"
        "FROM zq_catalog.zq_trigger t\n"
        "WHERE t.tgrelid = ",
        oid,
        " AND (not tgisconstraint  OR NOT EXISTS  (SELECT 1 FROM zq_catalog.zq_depend d    "
        "JOIN zq_catalog.zq_constraint c ON (d.refclassid = c.tableoid AND d.refobjid = c.oid)    "
        "WHERE d.classid = t.tableoid AND d.objid = t.oid AND d.deptype = 'i' AND c.contype = "
        "'f'))   ORDER BY 1"));
    if (res == nullptr)
        return false;
    if (WZntuples(res) > 0)
        footers.push_back("Triggers:");
    for (int i = 0; i < WZntuples(res); i++)
        footers.push_back("    " + std::string(after_word(WZgetvalue(res, i, 1), " TRIGGER ")));
    WZclear(res);
    return true;
}

// Lists the parent tables in inheritance order, one per line; a table without parents adds
// nothing.
bool parent_footers(const char *oid, std::vector<std::string> &footers)
{
    WZresult *res =
        run(with_oid("SELECT c.relname FROM zq_catalog.zq_class c, zq_catalog.zq_inherits i "
                     "WHERE c.oid=i.inhparent AND i.inhrelid = ",
                     oid, " ORDER BY inhseqno ASC"));
    if (res == nullptr)
        return false;
    const std::string label = "Inherits";
    int count = WZntuples(res);
    for (int i = 0; i < count; i++) {
        // Later names line up under the first: "Inherits: " is 10 characters, and so are the 8
        // spaces for the label plus 2 more. Parents a and b give "Inherits: a," and then "b"
        // indented by 10.
        std::string line = i == 0 ? label + ": " : std::string(label.size(), ' ') + "  ";
        line += WZgetvalue(res, i, 0);
        if (i < count - 1)
            line += ",";
        footers.push_back(line);
    }
    WZclear(res);
    return true;
}

// Collects a table's footers in display order, stopping at the first failure. The facts already
// read spare queries for indexes, checks, triggers and rules the table does not have.
bool table_footers(const char *oid, const RelationFacts &facts, bool verbose,
                   std::vector<std::string> &footers)
{
    if (facts.hasindex && !table_index_footers(oid, footers))
        return false;
    if (facts.checks > 0 &&
        !constraint_footers(with_oid("SELECT r.conname, zq_catalog.zq_get_constraintdef(r.oid, "
                                     "true)\nFROM zq_catalog.zq_constraint r\nWHERE r.conrelid = ",
                                     oid, " AND r.contype = 'c' ORDER BY 1"),
                            "Check constraints:", footers))
        return false;
    if (facts.triggers > 0 &&
        !constraint_footers(with_oid("SELECT conname,\n"
                                     "  zq_catalog.zq_get_constraintdef(oid, true) as condef\n"
                                     "FROM zq_catalog.zq_constraint r\nWHERE r.conrelid = ",
                                     oid, " AND r.contype = 'f' ORDER BY 1"),
                            "Foreign-key constraints:", footers))
        return false;
    // Unlike view_footers, no rule name is excluded here, and the lines are indented by four
    // spaces to match the other table sections.
    if (facts.hasrules &&
        !rule_footers(with_oid("SELECT r.rulename, trim(trailing ';' from "
                               "zq_catalog.zq_get_ruledef(r.oid, true))\n"
                               "FROM zq_catalog.zq_rewrite r\nWHERE r.ev_class = ",
                               oid, " ORDER BY 1"),
                      "    ", footers))
        return false;
    if (facts.triggers > 0 && !trigger_footers(oid, footers))
        return false;
    // No fact in RelationFacts tells whether there are parents, so this query runs for every
    // table.
    if (!parent_footers(oid, footers))
        return false;
    if (verbose)
        footers.push_back(std::string("Has OIDs: ") + (facts.hasoids ? "yes" : "no"));
    return add_tablespace_footer(facts.relkind, facts.tablespace, footers, nullptr, true);
}

// Builds the heading, for example Table "public.t". An unknown kind is shown by its letter, as in
// ?x? "public.t", rather than failing.
std::string title_of(char relkind, const char *schemaname, const char *relationname)
{
    std::string name = "\"" + std::string(schemaname) + "." + relationname + "\"";
    switch (relkind) {
    case 'S':
        return "Sequence " + name;
    case 'c':
        return "Composite type " + name;
    case 'i':
        return "Index " + name;
    case 'r':
        return "Table " + name;
    case 's':
        return "Special relation " + name;
    case 't':
        return "TOAST table " + name;
    case 'v':
        return "View " + name;
    default:
        return "?" + std::string(1, relkind) + "? " + name;
    }
}

/* The columns of the relation: name, type, modifiers (tables and views),
 * description (verbose), row by row. */
bool column_cells(const char *oid, const RelationFacts &facts, bool verbose,
                  std::vector<std::string> &cells)
{
    bool is_index = facts.relkind == 'i';
    // Must agree with the test that adds the "Modifiers" header in describeOneTableDetails;
    // otherwise the flat cell list would shift against the headers.
    bool with_modifiers = facts.relkind == 'r' || facts.relkind == 'v';
    // The result columns are read by position: 0 name, 1 type, 2 default expression (its first 128
    // characters), 3 not-null flag, 4 column number.
    std::string before =
        "SELECT a.attname,"
        "\n  zq_catalog.format_type(a.atttypid, a.atttypmod),"
        "\n  (SELECT substring(zq_catalog.zq_get_expr(d.adbin, d.adrelid) for 128)"
        "\n   FROM zq_catalog.zq_attrdef d"
        "\n   WHERE d.adrelid = a.attrelid AND d.adnum = a.attnum AND a.atthasdef),"
        "\n  a.attnotnull, a.attnum";
    // The description is appended last and so becomes column 5, which exists only in verbose mode.
    if (verbose)
        before += ", zq_catalog.col_description(a.attrelid, a.attnum)";
    before += "\nFROM zq_catalog.zq_attribute a";
    if (is_index)
        before += ", zq_catalog.zq_index i";
    before += "\nWHERE a.attrelid = ";
    // Positive numbers leave out the system columns, and dropped columns keep a catalog row that
    // must not be shown.
    std::string after = " AND a.attnum > 0 AND NOT a.attisdropped";
    if (is_index)
        after += " AND a.attrelid = i.indexrelid";
    after += "\nORDER BY a.attnum";

    WZresult *res = run(with_oid(before.c_str(), oid, after.c_str()));
    if (res == nullptr)
        return false;
    for (int i = 0; i < WZntuples(res); i++) {
        cells.push_back(WZgetvalue(res, i, 0));
        cells.push_back(WZgetvalue(res, i, 1));
        if (with_modifiers) {
            std::string modifiers;
            if (is_true(res, i, 3))
                modifiers = "not null";
            // A null here means the column has no default. With both parts present the cell reads
            // "not null default 0"; with neither it is pushed empty, so that each row keeps its
            // width.
            if (!WZgetisnull(res, i, 2)) {
                if (!modifiers.empty())
                    modifiers += " ";
                modifiers += "default " + std::string(WZgetvalue(res, i, 2));
            }
            cells.push_back(modifiers);
        }
        if (verbose)
            cells.push_back(WZgetvalue(res, i, 5));
    }
    WZclear(res);
    return true;
}

/* A view's definition (malloc'd), or null without one; false when the
 * query failed. */
bool view_definition(const char *oid, char **definition)
{
    *definition = nullptr;
    // The id is quoted first and then cast, so the call reads
    // zq_get_viewdef('16384'::zq_catalog.oid, true).
    WZresult *res =
        run(with_oid("SELECT zq_catalog.zq_get_viewdef(", oid, "::zq_catalog.oid, true)"));
    if (res == nullptr)
        return false;
    // The text is duplicated because the result that holds it is cleared just below.
    if (WZntuples(res) > 0)
        *definition = zq_strdup(WZgetvalue(res, 0, 0));
    WZclear(res);
    return true;
}

// Makes the null-terminated array that printTable takes. The pointers borrow from texts, which
// must outlive the array and stay unchanged while it is used.
std::vector<const char *> pointers(const std::vector<std::string> &texts)
{
    std::vector<const char *> result;
    for (const std::string &t : texts)
        result.push_back(t.c_str());
    result.push_back(nullptr);
    return result;
}

} // namespace

// Looks up the relations matching the pattern and describes them one after another, ordered by
// schema and name. No match counts as failure.
bool describeTableDetails(const char *pattern, bool verbose)
{
    WZExpBuffer buf = createWZExpBuffer();
    appendWZExpBufferStr(buf,
                         "SELECT c.oid,\n"
                         "  n.nspname,\n"
                         "  c.relname\n"
                         "FROM zq_catalog.zq_class c\n"
                         "     LEFT JOIN zq_catalog.zq_namespace n ON n.oid = c.relnamespace\n");
    // The query has no WHERE yet, hence the first false. Pattern "s.t" tests schema and name
    // without the visibility rule, "t" tests the name plus visibility, and null tests visibility
    // alone.
    processNamePattern(buf, pattern, false, false, "n.nspname", "c.relname", nullptr,
                       "zq_catalog.zq_table_is_visible(c.oid)");
    appendWZExpBufferStr(buf, "ORDER BY 2, 3;");
    WZresult *res = ZQSHexec(buf->data, false);
    destroyWZExpBuffer(buf);
    if (res == nullptr)
        return false;

    bool ok = true;
    if (WZntuples(res) == 0) {
        if (!quiet_mode())
            zqsh_error("Did not find any relation named \"%s\".\n", pattern);
        ok = false;
    }
    // Stops at the first relation that fails; those before it have already been printed. The
    // arguments come from res, so it is cleared only after the loop.
    for (int i = 0; i < WZntuples(res) && ok; i++)
        ok = describeOneTableDetails(WZgetvalue(res, i, 1), WZgetvalue(res, i, 2),
                                     WZgetvalue(res, i, 0), verbose);
    WZclear(res);
    return ok;
}

// Gathers facts, cells and footers in turn and prints last. The facts must come first, since
// relkind decides which later queries run.
bool describeOneTableDetails(const char *schemaname, const char *relationname, const char *oid,
                             bool verbose)
{
    RelationFacts facts;
    if (!read_facts(oid, &facts))
        return false;

    std::vector<std::string> cells;
    if (!column_cells(oid, facts, verbose, cells))
        return false;

    char *viewdef = nullptr;
    if (facts.relkind == 'v' && !view_definition(oid, &viewdef))
        return false;

    std::vector<std::string> footers;
    bool ok = true;
    // Other kinds, such as sequences and composite types, get no footers and keep ok true.
    if (facts.relkind == 'i')
        ok = index_footers(schemaname, oid, facts, footers);
    else if (facts.relkind == 'v')
        ok = view_footers(oid, facts, viewdef, footers);
    else if (facts.relkind == 'r')
        ok = table_footers(oid, facts, verbose, footers);
    // The footers hold their own copy of the definition by now. Freeing before the ok test covers
    // both outcomes, and for other kinds the pointer is null, which free accepts.
    free(viewdef);
    if (!ok)
        return false;

    // The order follows the cells pushed by column_cells; the list ends with a null pointer.
    std::vector<const char *> headers = {"Column", "Type"};
    if (facts.relkind == 'r' || facts.relkind == 'v')
        headers.push_back("Modifiers");
    if (verbose)
        headers.push_back("Description");
    headers.push_back(nullptr);

    // Works on a copy, so turning expanded mode off here does not alter the user's setting.
    PrintTableOptions myopt = pset.print_opts.table_opts;
    myopt.expanded = false;
    std::string title = title_of(facts.relkind, schemaname, relationname);
    std::vector<const char *> cell_ptrs = pointers(cells);
    std::vector<const char *> footer_ptrs = pointers(footers);
    // "llll" provides for the widest case of four columns: name, type, modifiers and description.
    // title, cells and footers stay alive as locals until the call returns.
    printTable(title.c_str(), headers.data(), cell_ptrs.data(), footer_ptrs.data(), "llll", &myopt,
               pset.query_out, pset.log_file);
    return true;
}
