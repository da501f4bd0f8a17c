/*
 * addpl: CREATE LANGUAGE in a database, or (-l) the list of its procedural
 * languages.  The language name is looked up as a string literal and
 * created as a double-quoted identifier, whatever it holds.
 */
#include <cstdio>
#include <cstdlib>

#include "clients/common/dumputils.h"
#include "clients/common/wrapper_common.h"
#include "port/path.h"

namespace
{

void help(const char *progname)
{
    helpLanguageWrapper(progname, "installs a procedural language into a ZequantoDB database.",
                        "database to install language in");
}

} // namespace

int main(int argc, char *argv[])
{
    const char *progname = startWrapper(argc, argv, "addpl", help);

    WrapperOptions opts;
    LanguageArguments args;
    parseLanguageArguments(argc, argv, progname, &opts, &args);

    WZconn *conn = connectLanguageWrapper(&args, &opts, progname);
    if (args.list) {
        listLanguages(conn, progname, opts.echo);
        WZfinish(conn);
        return 0;
    }

    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBufferStr(sql, "SELECT oid FROM zq_catalog.zq_language WHERE lanname = ");
    appendStringLiteral(sql, args.langname, false);
    appendWZExpBufferChar(sql, ';');
    WZresult *res = executeQuery(conn, sqlText(sql, progname), progname, opts.echo);
    if (WZntuples(res) > 0) {
        WZfinish(conn);
        fprintf(stderr, "%s: language \"%s\" is already installed in database \"%s\"\n", progname,
                args.langname, args.dbname);
        exit(2);
    }
    WZclear(res);

    resetWZExpBuffer(sql);
    appendWZExpBufferStr(sql, "CREATE LANGUAGE ");
    appendQuotedIdentifier(sql, args.langname);
    appendWZExpBufferStr(sql, ";\n");
    runWrapperCommand(conn, sqlText(sql, progname), nullptr, &opts,
                      "%s: language installation failed: ", progname);
    WZfinish(conn);
    destroyWZExpBuffer(sql);
    return 0;
}
