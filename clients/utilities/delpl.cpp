/*
 * delpl: DROP LANGUAGE, together with the language's call handler and
 * validator when no other language uses them, or (-l) the list of a
 * database's procedural languages.  The three statements go in one
 * request, which the server runs as one transaction: either all of them
 * happen or none.  Names are looked up as string literals and dropped as
 * double-quoted identifiers.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clients/common/dumputils.h"
#include "clients/common/wrapper_common.h"
#include "port/path.h"

namespace
{

const char *progname;
WZconn *conn;
bool echo;

void help(const char *progname)
{
    helpLanguageWrapper(progname, "removes a procedural language from a database.",
                        "database from which to remove the language");
}

/* The single value of a one-row query; the caller frees the result. */
WZresult *queryRow(WZExpBuffer sql)
{
    return executeQuery(conn, sqlText(sql, progname), progname, echo);
}

/* Whether a language other than langname uses the function as its call
 * handler (column lanplcallfoid) or validator (lanvalidator). */
bool usedElsewhere(const char *column, Oid function, const char *langname)
{
    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBuffer(sql, "SELECT count(*) FROM zq_language WHERE %s = %u AND lanname <> ", column,
                      function);
    appendStringLiteral(sql, langname, false);
    appendWZExpBufferChar(sql, ';');
    WZresult *res = queryRow(sql);
    bool used = strcmp(WZgetvalue(res, 0, 0), "0") != 0;
    WZclear(res);
    destroyWZExpBuffer(sql);
    return used;
}

/* DROP FUNCTION of the handler or validator, schema and name quoted;
 * nothing when the function no longer exists. */
void appendDropFunction(WZExpBuffer drop, Oid function, const char *argtypes)
{
    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBuffer(sql,
                      "SELECT proname, (SELECT nspname FROM zq_namespace ns WHERE ns.oid = "
                      "pronamespace) AS prons FROM zq_proc WHERE oid = %u;",
                      function);
    WZresult *res = queryRow(sql);
    if (WZntuples(res) == 0) {
        WZclear(res);
        destroyWZExpBuffer(sql);
        return;
    }
    appendWZExpBufferStr(drop, "DROP FUNCTION ");
    appendQuotedIdentifier(drop, WZgetvalue(res, 0, 1));
    appendWZExpBufferChar(drop, '.');
    appendQuotedIdentifier(drop, WZgetvalue(res, 0, 0));
    appendWZExpBuffer(drop, " (%s);\n", argtypes);
    WZclear(res);
    destroyWZExpBuffer(sql);
}

} // namespace

int main(int argc, char *argv[])
{
    progname = startWrapper(argc, argv, "delpl", help);

    WrapperOptions opts;
    LanguageArguments args;
    parseLanguageArguments(argc, argv, progname, &opts, &args);
    echo = opts.echo;

    conn = connectLanguageWrapper(&args, &opts, progname);
    if (args.list) {
        listLanguages(conn, progname, echo);
        WZfinish(conn);
        return 0;
    }
    const char *langname = args.langname;
    executeCommand(conn, "SET search_path = zq_catalog;", progname, echo);

    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBufferStr(sql, "SELECT lanplcallfoid, lanvalidator FROM zq_language "
                              "WHERE lanname = ");
    appendStringLiteral(sql, langname, false);
    appendWZExpBufferStr(sql, " AND lanispl;");
    WZresult *res = queryRow(sql);
    if (WZntuples(res) == 0) {
        WZfinish(conn);
        fprintf(stderr, "%s: language \"%s\" is not installed in database \"%s\"\n", progname,
                langname, args.dbname);
        exit(1);
    }
    Oid handler = (Oid)strtoul(WZgetvalue(res, 0, 0), nullptr, 10);
    Oid validator = (Oid)strtoul(WZgetvalue(res, 0, 1), nullptr, 10);
    WZclear(res);

    resetWZExpBuffer(sql);
    appendWZExpBufferStr(sql, "SELECT count(proname) FROM zq_proc P, zq_language L "
                              "WHERE P.prolang = L.oid AND L.lanname = ");
    appendStringLiteral(sql, langname, false);
    appendWZExpBufferChar(sql, ';');
    res = queryRow(sql);
    if (strcmp(WZgetvalue(res, 0, 0), "0") != 0) {
        fprintf(stderr,
                "%s: still %s functions declared in language \"%s\"; language not removed\n",
                progname, WZgetvalue(res, 0, 0), langname);
        WZfinish(conn);
        exit(1);
    }
    WZclear(res);

    resetWZExpBuffer(sql);
    appendWZExpBufferStr(sql, "DROP LANGUAGE ");
    appendQuotedIdentifier(sql, langname);
    appendWZExpBufferStr(sql, ";\n");
    if (!usedElsewhere("lanplcallfoid", handler, langname))
        appendDropFunction(sql, handler, "");
    if (validator != InvalidOid && !usedElsewhere("lanvalidator", validator, langname))
        appendDropFunction(sql, validator, "oid");
    runWrapperCommand(conn, sqlText(sql, progname), nullptr, &opts,
                      "%s: language removal failed: ", progname);
    WZfinish(conn);
    destroyWZExpBuffer(sql);
    return 0;
}
