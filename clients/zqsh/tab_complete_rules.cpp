/*
 * The completion rules and their catalog queries (see tab_complete.h).
 *
 * RULES is walked in order and the first rule that applies wins, so a rule
 * must come after every more specific one it would hide.  W1 is the word
 * nearest the cursor, W5 the farthest; words compare ignoring case unless
 * a rule says `exact`.
 *
 * Query templates take, in this order, the length of the typed text, the
 * typed text and the rule's info word, both escaped for a literal; every
 * query gets "LIMIT completion_max_records" added.
 */
#include <cstring>

#include "clients/zqsh/tab_complete.h"
#include "port/zq_strcasecmp.h"

namespace zq_complete
{
namespace
{

/* ---- schema-aware queries ---- */

const char CLASS_VISIBLE[] = "zq_catalog.zq_table_is_visible(c.oid)";
// This expression and the visibility test above refer to the alias c, so a SchemaQuery that uses
// either must name its catalog "zq_catalog.zq_class c". The compiler cannot check this; another
// alias would only show up as a failing query.
const char CLASS_NAME[] = "zq_catalog.quote_ident(c.relname)";

// Aggregates are the rows of zq_proc that have proisagg set. The trailing null leaves the
// qualified result out, so the same quoted proname also serves after a schema prefix.
const SchemaQuery Query_for_list_of_aggregates = {"zq_catalog.zq_proc p",
                                                  "p.proisagg",
                                                  "zq_catalog.zq_function_is_visible(p.oid)",
                                                  "p.pronamespace",
                                                  "zq_catalog.quote_ident(p.proname)",
                                                  nullptr};

// The selection keeps types without a relation behind them (typrelid 0) and those whose relation
// has relkind 'c', so the row types of ordinary tables are not offered. Names that start with an
// underscore are dropped too. The two result expressions differ because format_type gives a
// display spelling that need not be the catalog name, while the name after a schema prefix has to
// be typname itself.
const SchemaQuery Query_for_list_of_datatypes = {
    "zq_catalog.zq_type t",
    "(t.typrelid = 0  OR (SELECT c.relkind = 'c' FROM zq_catalog.zq_class c WHERE c.oid = "
    "t.typrelid)) AND t.typname !~ '^_'",
    "zq_catalog.zq_type_is_visible(t.oid)",
    "t.typnamespace",
    "zq_catalog.format_type(t.oid, NULL)",
    "zq_catalog.quote_ident(t.typname)"};

// Domains are read from the same catalog as the data types but picked by typtype 'd'. They use
// typname in both forms, so no separate qualified expression is needed.
const SchemaQuery Query_for_list_of_domains = {"zq_catalog.zq_type t",
                                               "t.typtype = 'd'",
                                               "zq_catalog.zq_type_is_visible(t.oid)",
                                               "t.typnamespace",
                                               "zq_catalog.quote_ident(t.typname)",
                                               nullptr};

// With no selection condition each function of zq_proc qualifies, and that includes the aggregates
// which the aggregate query picks out of the same catalog.
const SchemaQuery Query_for_list_of_functions = {"zq_catalog.zq_proc p",
                                                 nullptr,
                                                 "zq_catalog.zq_function_is_visible(p.oid)",
                                                 "p.pronamespace",
                                                 "zq_catalog.quote_ident(p.proname)",
                                                 nullptr};

// This query and those for sequences, tables and views differ just in the relkind they accept:
// 'i', 'S', 'r' and 'v'. A relation of another kind is offered by none of the four.
const SchemaQuery Query_for_list_of_indexes = {
    "zq_catalog.zq_class c", "c.relkind IN ('i')", CLASS_VISIBLE,
    "c.relnamespace",        CLASS_NAME,           nullptr};

const SchemaQuery Query_for_list_of_sequences = {
    "zq_catalog.zq_class c", "c.relkind IN ('S')", CLASS_VISIBLE,
    "c.relnamespace",        CLASS_NAME,           nullptr};

const SchemaQuery Query_for_list_of_tables = {
    "zq_catalog.zq_class c", "c.relkind IN ('r')", CLASS_VISIBLE,
    "c.relnamespace",        CLASS_NAME,           nullptr};

// The letters in the name match the relkinds listed: tables, indexes, sequences and views. It
// serves \d and \d+, which can describe any of these.
const SchemaQuery Query_for_list_of_tisv = {"zq_catalog.zq_class c",
                                            "c.relkind IN ('r', 'i', 'S', 'v')",
                                            CLASS_VISIBLE,
                                            "c.relnamespace",
                                            CLASS_NAME,
                                            nullptr};

// The same set without indexes, for places where an index makes no sense: after FROM, after GRANT
// or REVOKE ... ON, and for \dp and \z.
const SchemaQuery Query_for_list_of_tsv = {"zq_catalog.zq_class c",
                                           "c.relkind IN ('r', 'S', 'v')",
                                           CLASS_VISIBLE,
                                           "c.relnamespace",
                                           CLASS_NAME,
                                           nullptr};

const SchemaQuery Query_for_list_of_views = {
    "zq_catalog.zq_class c", "c.relkind IN ('v')", CLASS_VISIBLE,
    "c.relnamespace",        CLASS_NAME,           nullptr};

/* ---- query templates ---- */

const char Query_for_list_of_attributes[] =
    "SELECT zq_catalog.quote_ident(attname) "
    "  FROM zq_catalog.zq_attribute a, zq_catalog.zq_class c "
    " WHERE c.oid = a.attrelid "
    "   AND a.attnum > 0 "
    "   AND NOT a.attisdropped "
    "   AND substring(zq_catalog.quote_ident(attname),1,%d)='%s' "
    "   AND zq_catalog.quote_ident(relname)='%s' "
    "   AND zq_catalog.zq_table_is_visible(c.oid)";

// The prefix is compared with the quoted form of the name, because that form is what gets
// inserted. A database called My_db is returned in double quotes, so the typed text "My, quote
// included, has length 3 and matches its first 3 characters, while My without the quote does not.
// When nothing is typed the length is 0 and each name passes. The templates must not end in a
// semicolon or a LIMIT of their own, since a LIMIT is added behind them.
const char Query_for_list_of_databases[] =
    "SELECT zq_catalog.quote_ident(datname) FROM zq_catalog.zq_database "
    " WHERE substring(zq_catalog.quote_ident(datname),1,%d)='%s'";

// A macro and not a constant, because the variant with PUBLIC is built by joining adjacent string
// literals, which the compiler does for literals but not for arrays.
#define ROLES_QUERY                                                                                \
    " SELECT zq_catalog.quote_ident(rolname) "                                                     \
    "   FROM zq_catalog.zq_roles "                                                                 \
    "  WHERE substring(zq_catalog.quote_ident(rolname),1,%d)='%s'"

const char Query_for_list_of_roles[] = ROLES_QUERY;

// PUBLIC is not a row of zq_roles, so it is added by hand. Its branch has no prefix test and takes
// no arguments, so the row comes back whatever was typed and the template still needs just the
// length and the text. Rule 90 uses it for the grantee; places that need a real role, such as
// OWNER TO, use the plain list.
const char Query_for_list_of_grant_roles[] = ROLES_QUERY " UNION ALL SELECT 'PUBLIC'";

// The language named 'internal' is held back here, so it is offered neither after GRANT ... ON
// LANGUAGE nor where a language name follows the word LANGUAGE.
const char Query_for_list_of_languages[] =
    "SELECT zq_catalog.quote_ident(lanname) "
    "  FROM zq_catalog.zq_language "
    " WHERE lanname != 'internal' "
    "   AND substring(zq_catalog.quote_ident(lanname),1,%d)='%s' ";

const char Query_for_list_of_schemas[] =
    "SELECT zq_catalog.quote_ident(nspname) FROM zq_catalog.zq_namespace "
    " WHERE substring(zq_catalog.quote_ident(nspname),1,%d)='%s'";

const char Query_for_list_of_tablespaces[] =
    "SELECT zq_catalog.quote_ident(spcname) FROM zq_catalog.zq_tablespace "
    " WHERE substring(zq_catalog.quote_ident(spcname),1,%d)='%s'";

const char Query_for_list_of_conversions[] =
    "SELECT zq_catalog.quote_ident(conname) FROM zq_catalog.zq_conversion "
    "WHERE substring(zq_catalog.quote_ident(conname),1,%d)='%s'";

const char Query_for_list_of_rules[] =
    "SELECT zq_catalog.quote_ident(rulename) FROM zq_catalog.zq_rules "
    "WHERE substring(zq_catalog.quote_ident(rulename),1,%d)='%s'";

const char Query_for_list_of_triggers[] =
    "SELECT zq_catalog.quote_ident(tgname) FROM zq_catalog.zq_trigger "
    "WHERE substring(zq_catalog.quote_ident(tgname),1,%d)='%s'";

// The info word is the trigger name, and the result is the tables that have a trigger of that
// name. Arguments are filled in a fixed order, so the length and the typed text must be consumed
// before the trigger name can be reached; the test (%d = length('%s')) does that. It compares the
// typed text with its own length and not with relname, so the tables are not narrowed by what was
// typed.
const char Query_for_list_of_tables_for_trigger[] =
    "SELECT zq_catalog.quote_ident(relname) "
    "  FROM zq_catalog.zq_class"
    " WHERE (%d = length('%s'))"
    "   AND oid IN "
    "       (SELECT tgrelid FROM zq_catalog.zq_trigger "
    "         WHERE zq_catalog.quote_ident(tgname)='%s')";

// The info word is a table, matched against c1, and the indexes on it come back as c2, joined
// through zq_index. As in the trigger query, the length test is there to use up the first two
// arguments. Rule 27 uses it for ALTER TABLE t CLUSTER ON, with t as the info word.
const char Query_for_index_of_table[] =
    "SELECT zq_catalog.quote_ident(c2.relname) "
    "  FROM zq_catalog.zq_class c1, zq_catalog.zq_class c2, zq_catalog.zq_index i"
    " WHERE c1.oid=i.indrelid and i.indexrelid=c2.oid"
    "       and (%d = length('%s'))"
    "       and zq_catalog.quote_ident(c1.relname)='%s'"
    "       and zq_catalog.zq_table_is_visible(c2.oid)";

// The mirror image of the query above: the info word is matched against the index c2 and the table
// c1 is returned. Rule 42 uses it for CLUSTER idx ON, where the index is already typed and its
// table is the one sensible answer.
const char Query_for_table_owning_index[] =
    "SELECT zq_catalog.quote_ident(c1.relname) "
    "  FROM zq_catalog.zq_class c1, zq_catalog.zq_class c2, zq_catalog.zq_index i"
    " WHERE c1.oid=i.indrelid and i.indexrelid=c2.oid"
    "       and (%d = length('%s'))"
    "       and zq_catalog.quote_ident(c2.relname)='%s'"
    "       and zq_catalog.zq_table_is_visible(c2.oid)";

#define LISTENERS_QUERY                                                                            \
    "SELECT zq_catalog.quote_ident(relname) FROM zq_catalog.zq_listener "                          \
    "WHERE substring(zq_catalog.quote_ident(relname),1,%d)='%s'"

const char Query_for_list_of_listeners[] = LISTENERS_QUERY;

// UNLISTEN also accepts '*', so it is added here and the plain list is kept for NOTIFY. The added
// branch has no prefix test, as with PUBLIC in the role list.
const char Query_for_list_of_listeners_and_all[] = LISTENERS_QUERY " UNION SELECT '*'";

// The extra words sit inside the subselect, so unlike PUBLIC or '*' they pass through the same
// prefix test as the settings: typing "tr" keeps transaction and drops role. The settings are
// limited to the contexts 'user' and 'superuser', and their names are lowered before the
// comparison. Rule 109 uses this list for both SET and RESET.
const char Query_for_list_of_set_vars[] =
    "SELECT name FROM "
    " (SELECT zq_catalog.lower(name) AS name FROM zq_catalog.zq_settings "
    "  WHERE context IN ('user', 'superuser') "
    "  UNION ALL SELECT 'constraints' "
    "  UNION ALL SELECT 'transaction' "
    "  UNION ALL SELECT 'session' "
    "  UNION ALL SELECT 'role' "
    "  UNION ALL SELECT 'all') ss "
    " WHERE substring(name,1,%d)='%s'";

// Showing a setting does not need the right to change it, so there is no context condition here
// and the list is wider than the one for SET. 'session authorization' is added by hand as one
// candidate of two words.
const char Query_for_list_of_show_vars[] =
    "SELECT name FROM "
    " (SELECT zq_catalog.lower(name) AS name FROM zq_catalog.zq_settings "
    "  UNION ALL SELECT 'session authorization' "
    "  UNION ALL SELECT 'all') ss "
    " WHERE substring(name,1,%d)='%s'";

// Relations are restricted to the schema zq_catalog by a join, with no visibility test. This list
// backs \dS and \dS+, not the FROM clause.
const char Query_for_list_of_system_relations[] =
    "SELECT zq_catalog.quote_ident(relname) "
    "  FROM zq_catalog.zq_class c, zq_catalog.zq_namespace n "
    " WHERE c.relkind IN ('r', 'v', 's', 'S') "
    "   AND substring(zq_catalog.quote_ident(relname),1,%d)='%s' "
    "   AND c.relnamespace = n.oid "
    "   AND n.nspname = 'zq_catalog'";

// Encodings are collected from the conversions that are defined, hence the DISTINCT: several
// conversions can share a source encoding. The typed text is upper-cased in the query, so "lat" is
// compared as "LAT" and can match LATIN1.
const char Query_for_list_of_encodings[] =
    " SELECT DISTINCT zq_catalog.zq_encoding_to_char(conforencoding) "
    "   FROM zq_catalog.zq_conversion "
    "  WHERE substring(zq_catalog.zq_encoding_to_char(conforencoding),1,%d)=UPPER('%s')";

/* ---- keyword lists ---- */

const char *const sql_commands[] = {
    "ABORT",   "ALTER",  "ANALYZE",  "BEGIN",    "CHECKPOINT", "CLOSE",   "CLUSTER",
    "COMMENT", "COMMIT", "COPY",     "CREATE",   "DEALLOCATE", "DECLARE", "DELETE FROM",
    "DROP",    "END",    "EXECUTE",  "EXPLAIN",  "FETCH",      "GRANT",   "INSERT",
    "LISTEN",  "LOAD",   "LOCK",     "MOVE",     "NOTIFY",     "PREPARE", "REINDEX",
    "RELEASE", "RESET",  "REVOKE",   "ROLLBACK", "SAVEPOINT",  "SELECT",  "SET",
    "SHOW",    "START",  "TRUNCATE", "UNLISTEN", "UPDATE",     "VACUUM",  nullptr};

// These are the commands offered while the word being typed starts with a backslash (rule 1). What
// may follow a finished command is decided by backslash_rules, which also knows spellings that are
// not offered here, such as \c and \edit.
const char *const backslash_commands[] = {
    "\\a",        "\\connect",   "\\C",         "\\cd",      "\\copy",      "\\copyright", "\\d",
    "\\da",       "\\db",        "\\dc",        "\\dC",      "\\dd",        "\\dD",        "\\df",
    "\\dg",       "\\di",        "\\dl",        "\\dn",      "\\do",        "\\dp",        "\\ds",
    "\\dS",       "\\dt",        "\\dT",        "\\dv",      "\\du",        "\\e",         "\\echo",
    "\\encoding", "\\f",         "\\g",         "\\h",       "\\help",      "\\H",         "\\i",
    "\\l",        "\\lo_import", "\\lo_export", "\\lo_list", "\\lo_unlink", "\\o",         "\\p",
    "\\pset",     "\\q",         "\\qecho",     "\\r",       "\\set",       "\\t",         "\\T",
    "\\timing",   "\\unset",     "\\x",         "\\w",       "\\z",         "\\!",         nullptr};

const char *const pset_options[] = {"format",   "border",      "expanded", "null",
                                    "fieldsep", "tuples_only", "title",    "tableattr",
                                    "pager",    "recordsep",   nullptr};

// Defines one keyword array and appends the null that ends it. A Completion carries no element
// count, so that null is the one mark of where a list stops; a list written without the macro has
// to add it by hand, as sql_commands does.
#define KEYWORDS(name, ...) const char *const name[] = {__VA_ARGS__, nullptr}

KEYWORDS(alter_kinds, "AGGREGATE", "CONVERSION", "DATABASE", "DOMAIN", "FUNCTION", "GROUP", "INDEX",
         "LANGUAGE", "OPERATOR", "ROLE", "SCHEMA", "SEQUENCE", "TABLE", "TABLESPACE", "TRIGGER",
         "TYPE", "USER");
KEYWORDS(alter_func_actions, "OWNER TO", "RENAME TO", "SET SCHEMA");
KEYWORDS(owner_rename, "OWNER TO", "RENAME TO");
KEYWORDS(alter_database_actions, "RESET", "SET", "OWNER TO", "RENAME TO", "CONNECTION LIMIT");
KEYWORDS(alter_index_actions, "SET TABLESPACE", "OWNER TO", "RENAME TO");
KEYWORDS(alter_role_options, "ENCRYPTED", "UNENCRYPTED", "NEWBASE", "NONEWBASE", "NEWROLE",
         "NONEWROLE", "CREATEROLE", "NOCREATEROLE", "INHERIT", "NOINHERIT", "LOGIN", "NOLOGIN",
         "CONNECTION LIMIT", "VALID UNTIL", "RENAME TO", "SUPERUSER", "NOSUPERUSER", "SET",
         "RESET");
KEYWORDS(alter_domain_actions, "ADD", "DROP", "OWNER TO", "SET");
// Offered after ALTER DOMAIN d DROP (rule 13). Rule 3 would otherwise answer any DROP with the
// kinds of object, so it has an exception for DOMAIN two words further back.
KEYWORDS(alter_domain_drop, "CONSTRAINT", "DEFAULT", "NOT NULL");
KEYWORDS(alter_domain_set, "DEFAULT", "NOT NULL", "SCHEMA");
KEYWORDS(alter_sequence_options, "INCREMENT", "MINVALUE", "MAXVALUE", "RESTART", "NO", "CACHE",
         "CYCLE", "SET SCHEMA");
KEYWORDS(alter_sequence_no, "MINVALUE", "MAXVALUE", "CYCLE");
KEYWORDS(alter_table_actions, "ADD", "ALTER", "CLUSTER ON", "DROP", "RENAME", "OWNER TO", "SET");
KEYWORDS(column_constraint, "COLUMN", "CONSTRAINT");
KEYWORDS(alter_column_actions, "TYPE", "SET DEFAULT", "DROP DEFAULT", "SET NOT NULL",
         "DROP NOT NULL", "SET STATISTICS", "SET STORAGE");
KEYWORDS(alter_table_set, "WITHOUT", "TABLESPACE", "SCHEMA");
KEYWORDS(alter_table_set_without, "CLUSTER", "OIDS");
KEYWORDS(rename_owner, "RENAME TO", "OWNER TO");
KEYWORDS(owner_set_schema, "OWNER TO", "SET SCHEMA");
KEYWORDS(alter_group_actions, "ADD USER", "DROP USER", "RENAME TO");
KEYWORDS(work_transaction, "WORK", "TRANSACTION");
KEYWORDS(commit_words, "WORK", "TRANSACTION", "PREPARED");
// ROLLBACK, COMMIT and BEGIN/END/ABORT each have a list because their continuations differ:
// PREPARED fits COMMIT and ROLLBACK, and TO SAVEPOINT fits ROLLBACK alone.
KEYWORDS(rollback_words, "WORK", "TRANSACTION", "TO SAVEPOINT", "PREPARED");
KEYWORDS(comment_kinds, "CAST", "CONVERSION", "DATABASE", "INDEX", "LANGUAGE", "RULE", "SCHEMA",
         "SEQUENCE", "TABLE", "TYPE", "VIEW", "COLUMN", "AGGREGATE", "FUNCTION", "OPERATOR",
         "TRIGGER", "CONSTRAINT", "DOMAIN", "LARGE OBJECT");
KEYWORDS(from_to, "FROM", "TO");
KEYWORDS(copy_options, "BINARY", "OIDS", "DELIMITER", "NULL", "CSV");
// Offered right after CSV when the word two places before it is FROM or TO. In "COPY t FROM f CSV
// " W1 is CSV, W2 is f and W3 is FROM, so rule 50 applies.
KEYWORDS(copy_csv_options, "HEADER", "QUOTE", "ESCAPE", "FORCE QUOTE");
KEYWORDS(create_database_options, "OWNER", "TEMPLATE", "ENCODING", "TABLESPACE",
         "CONNECTION LIMIT");
KEYWORDS(index_methods, "BTREE", "RTREE", "HASH", "GIST");
// Shared by two rules: the event of CREATE RULE r AS ON (rule 60) and the statement after PREPARE
// name AS (rule 106). A change made for one of them also changes the other.
KEYWORDS(rule_events, "SELECT", "UPDATE", "INSERT", "DELETE");
KEYWORDS(owner_location, "OWNER", "LOCATION");
KEYWORDS(before_after, "BEFORE", "AFTER");
KEYWORDS(on_or, "ON", "OR");
KEYWORDS(create_role_options, "ADMIN", "CONNECTION LIMIT", "NEWBASE", "CREATEROLE", "NEWROLE",
         "ENCRYPTED", "IN", "INHERIT", "LOGIN", "NOINHERIT", "NOLOGIN", "NONEWBASE", "NOCREATEROLE",
         "NONEWROLE", "NOSUPERUSER", "ROLE", "SUPERUSER", "SYSID", "UNENCRYPTED");
KEYWORDS(group_role, "GROUP", "ROLE");
KEYWORDS(declare_options, "BINARY", "INSENSITIVE", "SCROLL", "NO SCROLL", "CURSOR");
KEYWORDS(cursor_options, "WITH HOLD", "WITHOUT HOLD", "FOR");
KEYWORDS(delete_clauses, "USING", "WHERE", "SET");
KEYWORDS(drop_behaviours, "CASCADE", "RESTRICT");
// The three EXPLAIN lists shrink as options are typed: EXPLAIN offers ANALYZE and VERBOSE, EXPLAIN
// ANALYZE offers just VERBOSE, and after VERBOSE neither is left, so no option is suggested twice
// or out of order.
KEYWORDS(explain_words, "SELECT", "INSERT", "DELETE", "UPDATE", "DECLARE", "ANALYZE", "VERBOSE");
KEYWORDS(explain_analyze_words, "SELECT", "INSERT", "DELETE", "UPDATE", "DECLARE", "VERBOSE");
KEYWORDS(explainable, "SELECT", "INSERT", "DELETE", "UPDATE", "DECLARE");
KEYWORDS(fetch_directions, "ABSOLUTE", "BACKWARD", "FORWARD", "RELATIVE");
KEYWORDS(fetch_counts, "ALL", "NEXT", "PRIOR");
KEYWORDS(from_in, "FROM", "IN");
KEYWORDS(privileges, "SELECT", "INSERT", "UPDATE", "DELETE", "RULE", "REFERENCES", "TRIGGER",
         "CREATE", "TEMPORARY", "EXECUTE", "USAGE", "ALL");
// These follow "INSERT INTO t ". Rule 94 looks at the same three words but also needs an opening
// parenthesis just before the text, and then offers the columns of t; it has to stand before rule
// 95, which would otherwise always win.
KEYWORDS(insert_sources, "DEFAULT VALUES", "SELECT", "VALUES");
KEYWORDS(select_values, "SELECT", "VALUES");
// Each entry holds the complete phrase up to MODE, so one completion after IN finishes the
// statement.
KEYWORDS(lock_modes, "ACCESS SHARE MODE", "ROW SHARE MODE", "ROW EXCLUSIVE MODE",
         "SHARE UPDATE EXCLUSIVE MODE", "SHARE MODE", "SHARE ROW EXCLUSIVE MODE", "EXCLUSIVE MODE",
         "ACCESS EXCLUSIVE MODE");
KEYWORDS(reindex_kinds, "TABLE", "INDEX", "SYSTEM", "DATABASE");
KEYWORDS(isolation_read, "ISOLATION LEVEL", "READ");
KEYWORDS(isolation_levels, "READ", "REPEATABLE", "SERIALIZABLE");
KEYWORDS(read_levels, "UNCOMMITTED", "COMMITTED");
KEYWORDS(only_write, "ONLY", "WRITE");
KEYWORDS(constraint_modes, "DEFERRED", "IMMEDIATE");
KEYWORDS(session_words, "AUTHORIZATION", "CHARACTERISTICS AS TRANSACTION");
// This list and geqo_values both include DEFAULT, because set_value returns a single list: a
// variable with a list of its own would otherwise lose the candidate that other variables get.
KEYWORDS(datestyles, "ISO", "SQL", "Zequanto", "German", "YMD", "DMY", "MDY", "US", "European",
         "NonEuropean", "DEFAULT");
KEYWORDS(geqo_values, "ON", "OFF", "DEFAULT");
KEYWORDS(default_value, "DEFAULT");

/* ---- completions ---- */

constexpr Completion LIST(const char *const *list)
{
    // Unused fields are null and info_word is 0, so a consumer must look at source before it reads
    // list, text or squery. The other builders follow the same pattern.
    return {Source::LIST, list, nullptr, nullptr, 0};
}

constexpr Completion CONST(const char *text)
{
    return {Source::CONST, nullptr, text, nullptr, 0};
}

/* A template; info_word names the word it needs (0: none). */
constexpr Completion QUERY(const char *query, int info_word = 0)
{
    // The info word must agree with the template. A template with a second %s, such as the one for
    // attributes, needs a number from 1 to 5; one that takes just the length and the typed text
    // keeps the default 0.
    return {Source::QUERY, nullptr, query, nullptr, info_word};
}

// An addition is put into the text field and must be a piece of SQL that can follow a complete
// SELECT. The ones used here begin with a space and UNION, so they cannot run into the end of the
// query before them.
constexpr Completion SCHEMA(const SchemaQuery *squery, const char *addition = nullptr)
{
    return {Source::SCHEMA_QUERY, nullptr, addition, squery, 0};
}

constexpr Completion FILES = {Source::FILES, nullptr, nullptr, nullptr, 0};
constexpr Completion CREATE_KINDS = {Source::CREATE, nullptr, nullptr, nullptr, 0};
// Has two uses. In a rule with a pick function it fills the completion field, which is then not
// looked at. As a result it means that a rule did apply but has nothing to offer, which ends the
// search, whereas a failed test lets the next rule try.
constexpr Completion NOTHING = {Source::NOTHING, nullptr, nullptr, nullptr, 0};

/* ---- word tests ---- */

using R = const Request &;

bool is(const char *word, const char *keyword)
{
    // A null word matches no keyword, so a rule can test any of the five words without checking it
    // first. The reverse also holds: !is(...) is true for a null word.
    return word != nullptr && zq_strcasecmp(word, keyword) == 0;
}

bool exact(const char *word, const char *text)
{
    // Case matters for backslash commands: \dt lists tables and \dT data types, \ds sequences and
    // \dS system relations. With a comparison that ignores case, the first entry of each pair
    // would hide the second.
    return word != nullptr && strcmp(word, text) == 0;
}

bool ends_with_paren(const char *word)
{
    // The check for an empty word has to come before the index, since strlen(word) - 1 would wrap
    // around for length 0. Rules 79 and 96 use this to recognise a finished argument or column
    // list, such as (a,b) in "INSERT INTO t (a,b) ".
    return word != nullptr && word[0] != '\0' && word[strlen(word) - 1] == ')';
}

const char *W1(R r)
{
    // When the line has fewer than five words, previous_word repeats the earliest one. After
    // "FETCH " all of W1 to W5 are therefore FETCH, and rules 83, 84 and 85, which test W1, W2 and
    // W3, would all apply; only their order makes the directions come first. Keep rules that test
    // the nearer word ahead of those testing the same keyword farther away.
    return r.words[0];
}
const char *W2(R r)
{
    return r.words[1];
}
const char *W3(R r)
{
    return r.words[2];
}
const char *W4(R r)
{
    return r.words[3];
}
const char *W5(R r)
{
    return r.words[4];
}

/* A rule: when it applies, and its completion (fixed, or chosen by pick
 * from the words). */
struct Rule {
    // A plain function pointer, so the lambdas in RULES cannot capture anything; their answer
    // depends on the request alone.
    bool (*applies)(R);
    Completion completion;
    // Null unless a rule sets it, so most rows of RULES can leave it out. When set, it replaces
    // completion and is called only after applies has returned true for the same request; the pick
    // functions rely on that. The pointer it returns has to stay valid after the call.
    const Completion *(*pick)(R) = nullptr;
};

/* ---- rules whose completion depends on the words ---- */

/* After GRANT/REVOKE ... ON kind. */
const Completion *grant_on_object(R r)
{
    // These are static because their addresses are returned to the caller; ordinary locals would
    // be gone by the time the result is used. The other pick functions do the same.
    static const Completion databases = QUERY(Query_for_list_of_databases);
    static const Completion functions = SCHEMA(&Query_for_list_of_functions);
    static const Completion languages = QUERY(Query_for_list_of_languages);
    static const Completion schemas = QUERY(Query_for_list_of_schemas);
    static const Completion tablespaces = QUERY(Query_for_list_of_tablespaces);
    static const Completion to = CONST("TO");
    static const Completion from = CONST("FROM");
    if (is(W1(r), "DATABASE"))
        return &databases;
    if (is(W1(r), "FUNCTION"))
        return &functions;
    if (is(W1(r), "LANGUAGE"))
        return &languages;
    if (is(W1(r), "SCHEMA"))
        return &schemas;
    if (is(W1(r), "TABLESPACE"))
        return &tablespaces;
    // W1 was none of the kinds, so it is taken as the object's name and the next word is the
    // preposition. Rule 89 has already made sure that W4 is GRANT or REVOKE, so anything but GRANT
    // means REVOKE: "GRANT SELECT ON t " gives TO and "REVOKE SELECT ON t " gives FROM.
    return is(W4(r), "GRANT") ? &to : &from;
}

const Completion *reindex_object(R r)
{
    static const Completion tables = SCHEMA(&Query_for_list_of_tables);
    static const Completion indexes = SCHEMA(&Query_for_list_of_indexes);
    static const Completion databases = QUERY(Query_for_list_of_databases);
    if (is(W1(r), "TABLE"))
        return &tables;
    if (is(W1(r), "INDEX"))
        return &indexes;
    // REINDEX SYSTEM takes the name of a database, like REINDEX DATABASE, so both share one query.
    if (is(W1(r), "SYSTEM") || is(W1(r), "DATABASE"))
        return &databases;
    // REINDEX followed by some other word still matched rule 108, so this returns an empty
    // completion and not null, and no later rule is tried.
    return &NOTHING;
}

const Completion *set_value(R r)
{
    static const Completion styles = LIST(datestyles);
    static const Completion geqo = LIST(geqo_values);
    static const Completion plain = LIST(default_value);
    // In "SET DateStyle TO " W1 is TO and W2 the variable, so the variable decides the list. A
    // variable without a list of its own gets just DEFAULT.
    if (is(W2(r), "DateStyle"))
        return &styles;
    if (is(W2(r), "GEQO"))
        return &geqo;
    return &plain;
}

/* Backslash commands that take a name or a file (exact). */
struct BackslashRule {
    const char *command;
    Completion completion;
};

// The whole word is compared, so each spelling needs a row, including the forms with a plus sign
// such as \dt+. No command appears twice, so the order of the rows does not matter. Rule 139 looks
// at the nearest word only, so the first argument is completed and later ones are not. \copy is
// absent because rules 46 to 49 handle it together with COPY.
const BackslashRule backslash_rules[] = {
    {"\\connect", QUERY(Query_for_list_of_databases)},
    {"\\c", QUERY(Query_for_list_of_databases)},
    {"\\d", SCHEMA(&Query_for_list_of_tisv)},
    {"\\d+", SCHEMA(&Query_for_list_of_tisv)},
    {"\\da", SCHEMA(&Query_for_list_of_aggregates)},
    {"\\db", QUERY(Query_for_list_of_tablespaces)},
    {"\\dD", SCHEMA(&Query_for_list_of_domains)},
    {"\\df", SCHEMA(&Query_for_list_of_functions)},
    {"\\df+", SCHEMA(&Query_for_list_of_functions)},
    {"\\di", SCHEMA(&Query_for_list_of_indexes)},
    {"\\di+", SCHEMA(&Query_for_list_of_indexes)},
    {"\\dn", QUERY(Query_for_list_of_schemas)},
    {"\\dp", SCHEMA(&Query_for_list_of_tsv)},
    {"\\z", SCHEMA(&Query_for_list_of_tsv)},
    {"\\ds", SCHEMA(&Query_for_list_of_sequences)},
    {"\\ds+", SCHEMA(&Query_for_list_of_sequences)},
    {"\\dS", QUERY(Query_for_list_of_system_relations)},
    {"\\dS+", QUERY(Query_for_list_of_system_relations)},
    {"\\dt", SCHEMA(&Query_for_list_of_tables)},
    {"\\dt+", SCHEMA(&Query_for_list_of_tables)},
    {"\\dT", SCHEMA(&Query_for_list_of_datatypes)},
    {"\\dT+", SCHEMA(&Query_for_list_of_datatypes)},
    {"\\du", QUERY(Query_for_list_of_roles)},
    {"\\dv", SCHEMA(&Query_for_list_of_views)},
    {"\\dv+", SCHEMA(&Query_for_list_of_views)},
    {"\\encoding", QUERY(Query_for_list_of_encodings)},
    {"\\h", LIST(sql_commands)},
    {"\\help", LIST(sql_commands)},
    {"\\pset", LIST(pset_options)},
    {"\\cd", FILES},
    {"\\e", FILES},
    {"\\edit", FILES},
    {"\\g", FILES},
    {"\\i", FILES},
    {"\\include", FILES},
    {"\\o", FILES},
    {"\\out", FILES},
    {"\\s", FILES},
    {"\\w", FILES},
    {"\\write", FILES},
};

const BackslashRule *backslash_rule(const char *word)
{
    // The loop variable has to stay a reference: the address returned is that of the entry in the
    // static array, and with a copy it would point to a local that no longer exists.
    for (const BackslashRule &rule : backslash_rules)
        if (exact(word, rule.command))
            return &rule;
    return nullptr;
}

const Completion *backslash_completion(R r)
{
    // The result is dereferenced without a null check because rule 139 applies only when the same
    // lookup on W1 succeeded. Any other caller would have to check first.
    return &backslash_rule(W1(r))->completion;
}

const CreateKind *create_kind(const char *word)
{
    // The table is defined further down and the header declares it without a size, so its length
    // is not known here and the loop has to stop at the entry with the null name. The comparison
    // ignores case, unlike the one for backslash commands.
    for (const CreateKind *kind = words_after_create; kind->name != nullptr; kind++)
        if (is(word, kind->name))
            return kind;
    return nullptr;
}

const Completion *object_names(R r)
{
    // Rule 140 has already found W1 in the table, so the lookup cannot return null here. For kinds
    // such as CAST or OPERATOR the names found are NOTHING, so the rule applies and offers no
    // candidates.
    return &create_kind(W1(r))->names;
}

bool fifth_or_sixth_is_t(const char *word)
{
    // A short test for the four events of a rule: UPDATE and DELETE have their T at index 4,
    // SELECT and INSERT at index 5. Other words with a T in either place pass as well, so this is
    // enough after "AS ON" in rule 61 but is no general keyword check. The length tests keep the
    // index inside the word, and a null word counts as length 0.
    size_t len = word != nullptr ? strlen(word) : 0;
    return (len > 4 && (word[4] == 'T' || word[4] == 't')) ||
           (len > 5 && (word[5] == 'T' || word[5] == 't'));
}

bool is_copy(const char *word)
{
    return is(word, "COPY") || is(word, "\\copy");
}

/* ---- the rules, in order ---- */

const Rule RULES[] = {
    /* 1 */ {[](R r) { return r.text[0] == '\\'; }, LIST(backslash_commands)},
    /* 2 */ {[](R r) { return W1(r) == nullptr; }, LIST(sql_commands)},
    /* 3 */
    {[](R r) {
         // The exceptions leave DROP to the rules for ALTER TABLE t DROP (23), ALTER DOMAIN d DROP
         // (13) and ALTER GROUP g DROP (34), where W3 is the kind of object being altered. Without
         // them this early rule would offer the kinds of object in all three cases.
         return is(W1(r), "CREATE") || (is(W1(r), "DROP") && !is(W3(r), "TABLE") &&
                                        !is(W3(r), "DOMAIN") && !is(W3(r), "GROUP"));
     },
     CREATE_KINDS},
    /* 4 */ {[](R r) { return is(W1(r), "ALTER") && !is(W3(r), "TABLE"); }, LIST(alter_kinds)},
    /* 5 */
    {[](R r) { return is(W3(r), "ALTER") && (is(W2(r), "AGGREGATE") || is(W2(r), "FUNCTION")); },
     LIST(alter_func_actions)},
    /* 6 */
    {[](R r) { return is(W3(r), "ALTER") && (is(W2(r), "CONVERSION") || is(W2(r), "SCHEMA")); },
     LIST(owner_rename)},
    /* 7 */
    {[](R r) { return is(W3(r), "ALTER") && is(W2(r), "DATABASE"); }, LIST(alter_database_actions)},
    /* 8 */
    {[](R r) { return is(W3(r), "ALTER") && is(W2(r), "INDEX"); }, LIST(alter_index_actions)},
    /* 9 */ {[](R r) { return is(W3(r), "ALTER") && is(W2(r), "LANGUAGE"); }, CONST("RENAME TO")},
    /* 10 */
    {[](R r) { return is(W3(r), "ALTER") && (is(W2(r), "USER") || is(W2(r), "ROLE")); },
     LIST(alter_role_options)},
    /* 11 */
    {[](R r) {
         // For "ALTER USER u ENCRYPTED " the words are ENCRYPTED, u, USER and ALTER. Rule 10 does
         // not get in the way, because it needs ALTER at W3, one word nearer.
         return is(W4(r), "ALTER") && (is(W3(r), "ROLE") || is(W3(r), "USER")) &&
                (is(W1(r), "ENCRYPTED") || is(W1(r), "UNENCRYPTED"));
     },
     CONST("PASSWORD")},
    /* 12 */
    {[](R r) { return is(W3(r), "ALTER") && is(W2(r), "DOMAIN"); }, LIST(alter_domain_actions)},
    /* 13 */
    {[](R r) { return is(W4(r), "ALTER") && is(W3(r), "DOMAIN") && is(W1(r), "DROP"); },
     LIST(alter_domain_drop)},
    /* 14 */
    {[](R r) { return is(W4(r), "ALTER") && is(W3(r), "DOMAIN") && is(W1(r), "SET"); },
     LIST(alter_domain_set)},
    /* 15 */
    {[](R r) { return is(W3(r), "ALTER") && is(W2(r), "SEQUENCE"); }, LIST(alter_sequence_options)},
    /* 16 */
    {[](R r) { return is(W4(r), "ALTER") && is(W3(r), "SEQUENCE") && is(W1(r), "NO"); },
     LIST(alter_sequence_no)},
    /* 17 */ {[](R r) { return is(W3(r), "ALTER") && is(W2(r), "TRIGGER"); }, CONST("ON")},
    /* 18 */
    {[](R r) { return is(W4(r), "ALTER") && is(W3(r), "TRIGGER"); },
     QUERY(Query_for_list_of_tables_for_trigger, 2)},
    /* 19 */ {[](R r) { return is(W4(r), "TRIGGER") && is(W2(r), "ON"); }, CONST("RENAME TO")},
    /* 20 */
    {[](R r) { return is(W3(r), "ALTER") && is(W2(r), "TABLE"); }, LIST(alter_table_actions)},
    /* 21 */
    {[](R r) { return is(W3(r), "TABLE") && (is(W1(r), "ALTER") || is(W1(r), "RENAME")); },
     QUERY(Query_for_list_of_attributes, 2)},
    /* 22 */
    {[](R r) { return is(W4(r), "TABLE") && is(W2(r), "RENAME") && !is(W1(r), "TO"); },
     CONST("TO")},
    /* 23 */
    {[](R r) { return is(W3(r), "TABLE") && is(W1(r), "DROP"); }, LIST(column_constraint)},
    /* 24 */
    {[](R r) { return is(W4(r), "TABLE") && is(W2(r), "DROP") && is(W1(r), "COLUMN"); },
     QUERY(Query_for_list_of_attributes, 3)},
    /* 25 */
    {[](R r) {
         // The first form is ALTER COLUMN c, the second ALTER TABLE t ALTER c with the optional
         // word COLUMN left out. There W1 is c, W2 ALTER, W3 t and W4 TABLE.
         return (is(W3(r), "ALTER") && is(W2(r), "COLUMN")) ||
                (is(W4(r), "TABLE") && is(W2(r), "ALTER"));
     },
     LIST(alter_column_actions)},
    /* 26 */ {[](R r) { return is(W3(r), "TABLE") && is(W1(r), "CLUSTER"); }, CONST("ON")},
    /* 27 */
    {[](R r) { return is(W4(r), "TABLE") && is(W2(r), "CLUSTER") && is(W1(r), "ON"); },
     QUERY(Query_for_index_of_table, 3)},
    /* 28 */ {[](R r) { return is(W3(r), "TABLE") && is(W1(r), "SET"); }, LIST(alter_table_set)},
    /* 29 */
    {[](R r) { return is(W4(r), "TABLE") && is(W2(r), "SET") && is(W1(r), "TABLESPACE"); },
     QUERY(Query_for_list_of_tablespaces)},
    /* 30 */
    {[](R r) { return is(W4(r), "TABLE") && is(W2(r), "SET") && is(W1(r), "WITHOUT"); },
     LIST(alter_table_set_without)},
    /* 31 */
    {[](R r) { return is(W3(r), "ALTER") && is(W2(r), "TABLESPACE"); }, LIST(rename_owner)},
    /* 32 */ {[](R r) { return is(W3(r), "ALTER") && is(W2(r), "TYPE"); }, LIST(owner_set_schema)},
    /* 33 */
    {[](R r) { return is(W3(r), "ALTER") && is(W2(r), "GROUP"); }, LIST(alter_group_actions)},
    /* 34 */
    {[](R r) {
         // DROP gets this far because rule 3 makes an exception when W3 is GROUP.
         return is(W4(r), "ALTER") && is(W3(r), "GROUP") && (is(W1(r), "ADD") || is(W1(r), "DROP"));
     },
     CONST("USER")},
    /* 35 */
    {[](R r) {
         return is(W4(r), "GROUP") && (is(W2(r), "ADD") || is(W2(r), "DROP")) && is(W1(r), "USER");
     },
     QUERY(Query_for_list_of_roles)},
    /* 36 */
    {[](R r) { return is(W1(r), "BEGIN") || is(W1(r), "END") || is(W1(r), "ABORT"); },
     LIST(work_transaction)},
    /* 37 */ {[](R r) { return is(W1(r), "COMMIT"); }, LIST(commit_words)},
    /* 38 */ {[](R r) { return is(W1(r), "RELEASE"); }, CONST("SAVEPOINT")},
    /* 39 */ {[](R r) { return is(W1(r), "ROLLBACK"); }, LIST(rollback_words)},
    /* 40 */
    {[](R r) { return is(W1(r), "CLUSTER") && !is(W2(r), "WITHOUT"); },
     SCHEMA(&Query_for_list_of_indexes)},
    /* 41 */ {[](R r) { return is(W2(r), "CLUSTER") && !is(W1(r), "ON"); }, CONST("ON")},
    /* 42 */
    {[](R r) { return is(W3(r), "CLUSTER") && is(W1(r), "ON"); },
     QUERY(Query_for_table_owning_index, 2)},
    /* 43 */ {[](R r) { return is(W1(r), "COMMENT"); }, CONST("ON")},
    /* 44 */ {[](R r) { return is(W2(r), "COMMENT") && is(W1(r), "ON"); }, LIST(comment_kinds)},
    /* 45 */ {[](R r) { return is(W4(r), "COMMENT") && is(W3(r), "ON"); }, CONST("IS")},
    /* 46 */
    {[](R r) { return is_copy(W1(r)) || (is(W2(r), "COPY") && is(W1(r), "BINARY")); },
     SCHEMA(&Query_for_list_of_tables)},
    /* 47 */ {[](R r) { return is_copy(W2(r)) || is(W2(r), "BINARY"); }, LIST(from_to)},
    /* 48 */
    {[](R r) {
         // COPY BINARY t FROM has BINARY at W3, where COPY stands in the shorter form, so both are
         // tested. This rule must stay ahead of rule 138: that one offers relations after FROM and
         // excludes COPY and \copy at W3, but not BINARY.
         return (is_copy(W3(r)) || is(W3(r), "BINARY")) && (is(W1(r), "FROM") || is(W1(r), "TO"));
     },
     FILES},
    /* 49 */
    {[](R r) {
         // One word later than the rule above: in "COPY t FROM f " the file f is W1, FROM is W2
         // and COPY is W4.
         return (is_copy(W4(r)) || is(W4(r), "BINARY")) && (is(W2(r), "FROM") || is(W2(r), "TO"));
     },
     LIST(copy_options)},
    /* 50 */
    {[](R r) { return is(W1(r), "CSV") && (is(W3(r), "FROM") || is(W3(r), "TO")); },
     LIST(copy_csv_options)},
    /* 51 */
    {[](R r) { return is(W3(r), "CREATE") && is(W2(r), "DATABASE"); },
     LIST(create_database_options)},
    /* 52 */ {[](R r) { return is(W2(r), "CREATE") && is(W1(r), "UNIQUE"); }, CONST("INDEX")},
    /* 53 */
    {[](R r) { return is(W2(r), "INDEX") && (is(W3(r), "CREATE") || is(W3(r), "UNIQUE")); },
     CONST("ON")},
    /* 54 */
    {[](R r) { return is(W3(r), "INDEX") && is(W1(r), "ON"); }, SCHEMA(&Query_for_list_of_tables)},
    /* 55 */
    {[](R r) { return is(W4(r), "INDEX") && is(W2(r), "ON"); },
     QUERY(Query_for_list_of_attributes, 1)},
    /* 56 */
    {[](R r) { return is(W4(r), "ON") && is(W2(r), "USING"); },
     QUERY(Query_for_list_of_attributes, 3)},
    /* 57 */ {[](R r) { return is(W1(r), "USING"); }, LIST(index_methods)},
    /* 58 */ {[](R r) { return is(W3(r), "CREATE") && is(W2(r), "RULE"); }, CONST("AS")},
    /* 59 */
    {[](R r) { return is(W4(r), "CREATE") && is(W3(r), "RULE") && is(W1(r), "AS"); }, CONST("ON")},
    /* 60 */
    {[](R r) { return is(W4(r), "RULE") && is(W2(r), "AS") && is(W1(r), "ON"); },
     LIST(rule_events)},
    /* 61 */
    {[](R r) { return is(W3(r), "AS") && is(W2(r), "ON") && fifth_or_sixth_is_t(W1(r)); },
     CONST("TO")},
    /* 62 */
    {[](R r) { return is(W4(r), "AS") && is(W3(r), "ON") && is(W1(r), "TO"); },
     SCHEMA(&Query_for_list_of_tables)},
    /* 63 */ {[](R r) { return is(W2(r), "CREATE") && is(W1(r), "TEMP"); }, CONST("TABLE")},
    /* 64 */
    {[](R r) { return is(W3(r), "CREATE") && is(W2(r), "TABLESPACE"); }, LIST(owner_location)},
    /* 65 */
    {[](R r) { return is(W5(r), "CREATE") && is(W4(r), "TABLESPACE") && is(W2(r), "OWNER"); },
     CONST("LOCATION")},
    /* 66 */
    {[](R r) { return is(W3(r), "CREATE") && is(W2(r), "TRIGGER"); }, LIST(before_after)},
    /* 67 */
    {[](R r) {
         // This needs all five words: in "CREATE TRIGGER g BEFORE INSERT " W1 is the event and W5
         // is CREATE. It has to come before rule 92, which would answer INSERT with INTO, and
         // before rule 127, which tests UPDATE one word farther back.
         return is(W5(r), "CREATE") && is(W4(r), "TRIGGER") &&
                (is(W2(r), "BEFORE") || is(W2(r), "AFTER"));
     },
     LIST(on_or)},
    /* 68 */
    {[](R r) {
         return is(W3(r), "CREATE") &&
                (is(W2(r), "ROLE") || is(W2(r), "GROUP") || is(W2(r), "USER"));
     },
     LIST(create_role_options)},
    /* 69 */
    {[](R r) {
         return is(W4(r), "CREATE") &&
                (is(W3(r), "ROLE") || is(W3(r), "GROUP") || is(W3(r), "USER")) &&
                (is(W1(r), "ENCRYPTED") || is(W1(r), "UNENCRYPTED"));
     },
     CONST("PASSWORD")},
    /* 70 */
    {[](R r) {
         // IN after a role name asks for GROUP or ROLE. Rule 101 also looks at IN, but only after
         // LOCK, so the two do not compete.
         return is(W4(r), "CREATE") &&
                (is(W3(r), "ROLE") || is(W3(r), "GROUP") || is(W3(r), "USER")) && is(W1(r), "IN");
     },
     LIST(group_role)},
    /* 71 */ {[](R r) { return is(W3(r), "CREATE") && is(W2(r), "VIEW"); }, CONST("AS")},
    /* 72 */
    {[](R r) { return is(W4(r), "CREATE") && is(W3(r), "VIEW") && is(W1(r), "AS"); },
     CONST("SELECT")},
    /* 73 */ {[](R r) { return is(W2(r), "DECLARE"); }, LIST(declare_options)},
    /* 74 */ {[](R r) { return is(W1(r), "CURSOR"); }, LIST(cursor_options)},
    /* 75 */
    {[](R r) {
         // DELETE is also a privilege and an event, and FROM would be wrong there. "GRANT DELETE "
         // skips this rule and reaches rule 87, which offers ON.
         return is(W1(r), "DELETE") && !is(W2(r), "ON") && !is(W2(r), "GRANT") &&
                !is(W2(r), "BEFORE") && !is(W2(r), "AFTER");
     },
     CONST("FROM")},
    /* 76 */
    {[](R r) { return is(W2(r), "DELETE") && is(W1(r), "FROM"); },
     SCHEMA(&Query_for_list_of_tables)},
    /* 77 */
    {[](R r) { return is(W3(r), "DELETE") && is(W2(r), "FROM"); }, LIST(delete_clauses)},
    /* 78 */ {[](R r) { return is(W3(r), "DROP") && is(W2(r), "AGGREGATE"); }, CONST("(")},
    /* 79 */
    {[](R r) {
         static const char *const kinds[] = {"CONVERSION", "DOMAIN", "FUNCTION", "INDEX",
                                             "LANGUAGE",   "SCHEMA", "SEQUENCE", "TABLE",
                                             "TYPE",       "VIEW"};
         // An aggregate is named together with its argument types, so CASCADE and RESTRICT wait
         // until the parenthesis is closed: in "DROP AGGREGATE f (int) " W1 is (int), W2 is f and
         // W4 is DROP. Before that, rule 78 offers the opening parenthesis.
         if (is(W4(r), "DROP") && is(W3(r), "AGGREGATE") && ends_with_paren(W1(r)))
             return true;
         if (!is(W3(r), "DROP"))
             return false;
         // W1 is the object's name here and is not examined; just the kind in W2 decides. "DROP
         // TABLE t " has TABLE at W2 and DROP at W3, and so offers CASCADE and RESTRICT.
         for (const char *kind : kinds)
             if (is(W2(r), kind))
                 return true;
         return false;
     },
     LIST(drop_behaviours)},
    /* 80 */ {[](R r) { return is(W1(r), "EXPLAIN"); }, LIST(explain_words)},
    /* 81 */
    {[](R r) { return is(W2(r), "EXPLAIN") && is(W1(r), "ANALYZE"); }, LIST(explain_analyze_words)},
    /* 82 */
    {[](R r) {
         // VACUUM takes ANALYZE and VERBOSE too, but is followed by a table and not by a
         // statement. VACUUM ANALYZE VERBOSE has VACUUM at W3 and VACUUM FULL ANALYZE VERBOSE has
         // it at W4, so both places are excluded and rule 136 answers with tables.
         return is(W1(r), "VERBOSE") && !is(W3(r), "VACUUM") && !is(W4(r), "VACUUM") &&
                (is(W2(r), "ANALYZE") || is(W2(r), "EXPLAIN"));
     },
     LIST(explainable)},
    /* 83 */ {[](R r) { return is(W1(r), "FETCH") || is(W1(r), "MOVE"); }, LIST(fetch_directions)},
    /* 84 */ {[](R r) { return is(W2(r), "FETCH") || is(W2(r), "MOVE"); }, LIST(fetch_counts)},
    /* 85 */ {[](R r) { return is(W3(r), "FETCH") || is(W3(r), "MOVE"); }, LIST(from_in)},
    /* 86 */ {[](R r) { return is(W1(r), "GRANT") || is(W1(r), "REVOKE"); }, LIST(privileges)},
    /* 87 */ {[](R r) { return is(W2(r), "GRANT") || is(W2(r), "REVOKE"); }, CONST("ON")},
    /* 88 */
    {[](R r) { return (is(W3(r), "GRANT") || is(W3(r), "REVOKE")) && is(W1(r), "ON"); },
     SCHEMA(&Query_for_list_of_tsv,
            " UNION SELECT 'DATABASE' UNION SELECT 'FUNCTION' UNION SELECT 'LANGUAGE' "
            "UNION SELECT 'SCHEMA' UNION SELECT 'TABLESPACE'")},
    /* 89 */
    {[](R r) { return (is(W4(r), "GRANT") || is(W4(r), "REVOKE")) && is(W2(r), "ON"); }, NOTHING,
     grant_on_object},
    /* 90 */
    {[](R r) {
         // W2 is the object and W4 the privilege; neither is tested. GRANT goes with TO and REVOKE
         // with FROM, and the pairing matters: REVOKE ... FROM must be caught here, before rule
         // 138 treats FROM as the start of a table list.
         return is(W3(r), "ON") && ((is(W5(r), "GRANT") && is(W1(r), "TO")) ||
                                    (is(W5(r), "REVOKE") && is(W1(r), "FROM")));
     },
     QUERY(Query_for_list_of_grant_roles)},
    /* 91 */ {[](R r) { return is(W3(r), "FROM") && is(W1(r), "GROUP"); }, CONST("BY")},
    /* 92 */ {[](R r) { return is(W1(r), "INSERT"); }, CONST("INTO")},
    /* 93 */
    {[](R r) { return is(W2(r), "INSERT") && is(W1(r), "INTO"); },
     SCHEMA(&Query_for_list_of_tables)},
    /* 94 */
    {[](R r) { return r.before == '(' && is(W3(r), "INSERT") && is(W2(r), "INTO"); },
     QUERY(Query_for_list_of_attributes, 1)},
    /* 95 */
    {[](R r) { return is(W3(r), "INSERT") && is(W2(r), "INTO"); }, LIST(insert_sources)},
    /* 96 */
    {[](R r) { return is(W4(r), "INSERT") && is(W3(r), "INTO") && ends_with_paren(W1(r)); },
     LIST(select_values)},
    /* 97 */ {[](R r) { return is(W1(r), "VALUES") && !is(W2(r), "DEFAULT"); }, CONST("(")},
    /* 98 */
    {[](R r) { return is(W1(r), "LOCK") || (is(W2(r), "LOCK") && is(W1(r), "TABLE")); },
     SCHEMA(&Query_for_list_of_tables)},
    /* 99 */ {[](R r) { return is(W2(r), "LOCK") && !is(W1(r), "TABLE"); }, CONST("IN")},
    /* 100 */ {[](R r) { return is(W3(r), "LOCK") && is(W2(r), "TABLE"); }, CONST("IN")},
    /* 101 */
    {[](R r) {
         // Covers both "LOCK t IN " with LOCK at W3 and "LOCK TABLE t IN ", where the optional
         // word moves LOCK to W4.
         return is(W1(r), "IN") && (is(W3(r), "LOCK") || (is(W3(r), "TABLE") && is(W4(r), "LOCK")));
     },
     LIST(lock_modes)},
    /* 102 */ {[](R r) { return is(W1(r), "NOTIFY"); }, QUERY(Query_for_list_of_listeners)},
    /* 103 */
    {[](R r) { return is(W2(r), "OWNER") && is(W1(r), "TO"); }, QUERY(Query_for_list_of_roles)},
    /* 104 */ {[](R r) { return is(W3(r), "FROM") && is(W1(r), "ORDER"); }, CONST("BY")},
    /* 105 */
    {[](R r) { return is(W4(r), "FROM") && is(W2(r), "ORDER") && is(W1(r), "BY"); },
     QUERY(Query_for_list_of_attributes, 3)},
    /* 106 */ {[](R r) { return is(W3(r), "PREPARE") && is(W1(r), "AS"); }, LIST(rule_events)},
    /* 107 */ {[](R r) { return is(W1(r), "REINDEX"); }, LIST(reindex_kinds)},
    /* 108 */ {[](R r) { return is(W2(r), "REINDEX"); }, NOTHING, reindex_object},
    /* 109 */
    {[](R r) { return (is(W1(r), "SET") && !is(W3(r), "UPDATE")) || is(W1(r), "RESET"); },
     QUERY(Query_for_list_of_set_vars)},
    /* 110 */ {[](R r) { return is(W1(r), "SHOW"); }, QUERY(Query_for_list_of_show_vars)},
    /* 111 */
    {[](R r) {
         // The three ways to open a list of transaction modes: SET or START TRANSACTION, BEGIN
         // with WORK or TRANSACTION, and SET SESSION CHARACTERISTICS AS TRANSACTION. This has to
         // stand before rule 121, which would take TRANSACTION for a variable name and offer TO.
         return ((is(W2(r), "SET") || is(W2(r), "START")) && is(W1(r), "TRANSACTION")) ||
                (is(W2(r), "BEGIN") && (is(W1(r), "WORK") || is(W1(r), "TRANSACTION"))) ||
                (is(W4(r), "SESSION") && is(W3(r), "CHARACTERISTICS") && is(W2(r), "AS") &&
                 is(W1(r), "TRANSACTION"));
     },
     LIST(isolation_read)},
    /* 112 */
    {[](R r) {
         // The words have moved one place since rule 111, so the session form now shows
         // CHARACTERISTICS at W4 and AS at W3. Rules 113 to 115 carry on from here, each looking
         // one word further along the phrase.
         return (is(W3(r), "SET") || is(W3(r), "BEGIN") || is(W3(r), "START") ||
                 (is(W4(r), "CHARACTERISTICS") && is(W3(r), "AS"))) &&
                (is(W2(r), "TRANSACTION") || is(W2(r), "WORK")) && is(W1(r), "ISOLATION");
     },
     CONST("LEVEL")},
    /* 113 */
    {[](R r) {
         return (is(W4(r), "SET") || is(W4(r), "BEGIN") || is(W4(r), "START") || is(W4(r), "AS")) &&
                (is(W3(r), "TRANSACTION") || is(W3(r), "WORK")) && is(W2(r), "ISOLATION") &&
                is(W1(r), "LEVEL");
     },
     LIST(isolation_levels)},
    /* 114 */
    {[](R r) {
         // READ means two things. After ISOLATION LEVEL, as here, it goes on with UNCOMMITTED or
         // COMMITTED; directly after TRANSACTION or WORK rule 116 offers ONLY or WRITE. W2 tells
         // them apart: LEVEL in one case, TRANSACTION or WORK in the other.
         return (is(W4(r), "TRANSACTION") || is(W4(r), "WORK")) && is(W3(r), "ISOLATION") &&
                is(W2(r), "LEVEL") && is(W1(r), "READ");
     },
     LIST(read_levels)},
    /* 115 */
    {[](R r) {
         return (is(W4(r), "TRANSACTION") || is(W4(r), "WORK")) && is(W3(r), "ISOLATION") &&
                is(W2(r), "LEVEL") && is(W1(r), "REPEATABLE");
     },
     CONST("READ")},
    /* 116 */
    {[](R r) {
         return (is(W3(r), "SET") || is(W3(r), "BEGIN") || is(W3(r), "START") || is(W3(r), "AS")) &&
                (is(W2(r), "TRANSACTION") || is(W2(r), "WORK")) && is(W1(r), "READ");
     },
     LIST(only_write)},
    /* 117 */
    {[](R r) { return is(W3(r), "SET") && is(W2(r), "CONSTRAINTS"); }, LIST(constraint_modes)},
    /* 118 */
    {[](R r) { return is(W2(r), "SET") && is(W1(r), "ROLE"); }, QUERY(Query_for_list_of_roles)},
    /* 119 */ {[](R r) { return is(W2(r), "SET") && is(W1(r), "SESSION"); }, LIST(session_words)},
    /* 120 */
    {[](R r) { return is(W3(r), "SET") && is(W2(r), "SESSION") && is(W1(r), "AUTHORIZATION"); },
     QUERY(Query_for_list_of_roles)},
    /* 121 */
    {[](R r) {
         // Each exception leaves a SET that does not name a variable. "UPDATE t SET c " has UPDATE
         // at W4 and goes on to rule 129, which offers the equals sign. "ALTER INDEX i SET
         // TABLESPACE " goes on to rule 140, which offers tablespaces. With DOMAIN at W4 the word
         // after SET is a clause such as DEFAULT, so TO would not fit.
         return is(W2(r), "SET") && !is(W4(r), "UPDATE") && !is(W1(r), "TABLESPACE") &&
                !is(W4(r), "DOMAIN");
     },
     CONST("TO")},
    /* 122 */
    {[](R r) { return is(W3(r), "SET") && (is(W1(r), "TO") || exact(W1(r), "=")); }, NOTHING,
     set_value},
    /* 123 */ {[](R r) { return is(W1(r), "START"); }, CONST("TRANSACTION")},
    /* 124 */ {[](R r) { return is(W1(r), "TRUNCATE"); }, SCHEMA(&Query_for_list_of_tables)},
    /* 125 */
    {[](R r) { return is(W1(r), "UNLISTEN"); }, QUERY(Query_for_list_of_listeners_and_all)},
    /* 126 */ {[](R r) { return is(W1(r), "UPDATE"); }, SCHEMA(&Query_for_list_of_tables)},
    /* 127 */ {[](R r) { return is(W2(r), "UPDATE"); }, CONST("SET")},
    /* 128 */ {[](R r) { return is(W1(r), "SET"); }, QUERY(Query_for_list_of_attributes, 2)},
    /* 129 */ {[](R r) { return is(W2(r), "SET") && is(W4(r), "UPDATE"); }, CONST("=")},
    /* 130 */
    {[](R r) { return is(W1(r), "VACUUM"); },
     SCHEMA(&Query_for_list_of_tables, " UNION SELECT 'FULL' UNION SELECT 'FREEZE' "
                                       "UNION SELECT 'ANALYZE' UNION SELECT 'VERBOSE'")},
    /* 131 */
    {[](R r) { return is(W2(r), "VACUUM") && (is(W1(r), "FULL") || is(W1(r), "FREEZE")); },
     SCHEMA(&Query_for_list_of_tables, " UNION SELECT 'ANALYZE' UNION SELECT 'VERBOSE'")},
    /* 132 */
    {[](R r) {
         // Each VACUUM rule offers tables plus the options that may still follow, so an option
         // already typed is not offered again. After VACUUM FULL ANALYZE just VERBOSE is left.
         return is(W3(r), "VACUUM") && is(W1(r), "ANALYZE") &&
                (is(W2(r), "FULL") || is(W2(r), "FREEZE"));
     },
     SCHEMA(&Query_for_list_of_tables, " UNION SELECT 'VERBOSE'")},
    /* 133 */
    {[](R r) {
         return is(W3(r), "VACUUM") && is(W1(r), "VERBOSE") &&
                (is(W2(r), "FULL") || is(W2(r), "FREEZE"));
     },
     SCHEMA(&Query_for_list_of_tables, " UNION SELECT 'ANALYZE'")},
    /* 134 */
    {[](R r) { return is(W2(r), "VACUUM") && is(W1(r), "VERBOSE"); },
     SCHEMA(&Query_for_list_of_tables, " UNION SELECT 'ANALYZE'")},
    /* 135 */
    {[](R r) { return is(W2(r), "VACUUM") && is(W1(r), "ANALYZE"); },
     SCHEMA(&Query_for_list_of_tables, " UNION SELECT 'VERBOSE'")},
    /* 136 */
    {[](R r) {
         // What arrives here has no option left to add, so plain tables are enough: ANALYZE alone,
         // VACUUM ANALYZE VERBOSE and VACUUM VERBOSE ANALYZE. EXPLAIN ANALYZE was taken by rule
         // 81, and the VACUUM forms that can still grow by rules 132 to 135.
         return (is(W1(r), "ANALYZE") && is(W2(r), "VERBOSE")) ||
                (is(W1(r), "VERBOSE") && is(W2(r), "ANALYZE")) || is(W1(r), "ANALYZE");
     },
     SCHEMA(&Query_for_list_of_tables)},
    /* 137 */ {[](R r) { return is(W1(r), "WHERE"); }, QUERY(Query_for_list_of_attributes, 2)},
    /* 138 */
    {[](R r) { return is(W1(r), "FROM") && !is(W3(r), "COPY") && !is(W3(r), "\\copy"); },
     SCHEMA(&Query_for_list_of_tsv)},
    /* 139 */
    {[](R r) { return backslash_rule(W1(r)) != nullptr; }, NOTHING, backslash_completion},
    /* 140 */ {[](R r) { return create_kind(W1(r)) != nullptr; }, NOTHING, object_names},
};

} // namespace

// The table serves two purposes: its names are the candidates after CREATE and DROP, and rule 140
// uses names to complete an object after the kind in other statements, such as "ALTER TABLE " or
// "COMMENT ON TABLE ". A kind added here therefore shows up in both. GROUP, ROLE and USER share
// the list of roles. The row with the null name must stay last, because create_kind stops there.
const CreateKind words_after_create[] = {
    {"AGGREGATE", SCHEMA(&Query_for_list_of_aggregates)},
    {"CAST", NOTHING},
    {"CONVERSION", QUERY(Query_for_list_of_conversions)},
    {"DATABASE", QUERY(Query_for_list_of_databases)},
    {"DOMAIN", SCHEMA(&Query_for_list_of_domains)},
    {"FUNCTION", SCHEMA(&Query_for_list_of_functions)},
    {"GROUP", QUERY(Query_for_list_of_roles)},
    {"LANGUAGE", QUERY(Query_for_list_of_languages)},
    {"INDEX", SCHEMA(&Query_for_list_of_indexes)},
    {"OPERATOR", NOTHING},
    {"ROLE", QUERY(Query_for_list_of_roles)},
    {"RULE", QUERY(Query_for_list_of_rules)},
    {"SCHEMA", QUERY(Query_for_list_of_schemas)},
    {"SEQUENCE", SCHEMA(&Query_for_list_of_sequences)},
    {"TABLE", SCHEMA(&Query_for_list_of_tables)},
    {"TABLESPACE", QUERY(Query_for_list_of_tablespaces)},
    {"TEMP", NOTHING},
    {"TRIGGER", QUERY(Query_for_list_of_triggers)},
    {"TYPE", SCHEMA(&Query_for_list_of_datatypes)},
    {"UNIQUE", NOTHING},
    {"USER", QUERY(Query_for_list_of_roles)},
    {"VIEW", SCHEMA(&Query_for_list_of_views)},
    {nullptr, NOTHING},
};

const Completion *find_completion(const Request &request)
{
    for (const Rule &rule : RULES) {
        // The search stops at the first match even if it leads to NOTHING. For "DROP TABLE t "
        // rule 3 fails because W1 is t, and the walk goes on to rule 79, which gives CASCADE and
        // RESTRICT. The pointer returned refers to static data, either a row of a table or a
        // static inside a pick function, so the caller must not free it.
        if (rule.applies(request))
            return rule.pick != nullptr ? rule.pick(request) : &rule.completion;
    }
    return nullptr;
}

} // namespace zq_complete
