/*
 * newbase: CREATE DATABASE from the command line, and optionally COMMENT
 * ON DATABASE with a description.  Every name is written as an identifier
 * (fmtId) and the encoding and description as string literals, so a name
 * holding quotes, semicolons or backslashes makes exactly that database.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clients/common/dumputils.h"
#include "clients/common/getopt_long.h"
#include "clients/common/wrapper_common.h"
#include "port/path.h"
#include "port/zq_encnames.h"
#include "port/zq_mbtext.h"

namespace
{

void help(const char *progname)
{
    constexpr int column = 32;
    printf("%s creates a ZequantoDB database.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [DBNAME] [DESCRIPTION]\n", progname);
    printf("\nOptions:\n");
    helpOption(column, "-D, --tablespace=TABLESPACE", "default tablespace for the database");
    helpOption(column, "-E, --encoding=ENCODING", "encoding for the database");
    helpOption(column, "-O, --owner=OWNER", "database user to own the new database");
    helpOption(column, "-T, --template=TEMPLATE", "template database to copy");
    helpOption(column, "-e, --echo", "show the commands being sent to the server");
    helpOption(column, "-q, --quiet", "don't write any messages");
    helpOption(column, "--help", "show this help, then exit");
    helpOption(column, "--version", "output version information, then exit");
    helpConnectionOptions(column, "user name to connect as", "prompt for password");
    printf("\nBy default, a database with the same name as the current user is created.\n");
    helpBugReport();
}

} // namespace

// Everything that can be judged locally (switches, argument count, encoding name) is checked
// before connecting. The work then takes up to two sessions: one in a maintenance database for
// CREATE DATABASE, and one in the new database for COMMENT.
int main(int argc, char *argv[])
{
    static const struct option long_options[] = {
        WRAPPER_LONG_OPTIONS,
        {"owner", required_argument, nullptr, 'O'},
        {"tablespace", required_argument, nullptr, 'D'},
        {"template", required_argument, nullptr, 'T'},
        {"encoding", required_argument, nullptr, 'E'},
        {nullptr, 0, nullptr, 0},
    };

    const char *progname = startWrapper(argc, argv, "newbase", help);

    WrapperOptions opts;
    const char *owner = nullptr;
    const char *tablespace = nullptr;
    const char *templ = nullptr;
    const char *encoding = nullptr;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:WeqO:D:T:E:", long_options, nullptr)) != -1) {
        // The shared switches are offered to takeWrapperOption first, so the switch below needs
        // only this program's own letters. Whatever neither accepts, including getopt_long's '?',
        // ends in exitBadOption.
        if (takeWrapperOption(c, &opts))
            continue;
        switch (c) {
        case 'O':
            owner = optarg;
            break;
        case 'D':
            tablespace = optarg;
            break;
        case 'T':
            templ = optarg;
            break;
        case 'E':
            encoding = optarg;
            break;
        default:
            exitBadOption(progname);
        }
    }

    const char *dbname = nullptr;
    const char *comment = nullptr;
    // A single word is always the database name, so a description can be given only together with
    // a name. With three or more words the message names the third, the first one too many.
    switch (argc - optind) {
    case 0:
        break;
    case 1:
        dbname = argv[optind];
        break;
    case 2:
        dbname = argv[optind];
        comment = argv[optind + 1];
        break;
    default:
        exitTooManyArguments(progname, argv[optind + 2]);
    }

    if (encoding != nullptr) {
        // A negative id means the name is unknown. That test has to come first, since the id is
        // then used to ask about the encoding and to print its name.
        int id = zq_char_to_encoding(encoding);
        if (id < 0) {
            fprintf(stderr, "%s: \"%s\" is not a valid encoding name\n", progname, encoding);
            exit(1);
        }
        /* The server refuses it too (JOHAB and the client-only
         * encodings); refused here, nothing is sent. */
        if (zq_mb_embeds_ascii(id)) {
            fprintf(stderr,
                    "%s: encoding \"%s\" cannot be the encoding of a database: it is a client "
                    "encoding only\n",
                    progname, zq_encoding_to_char(id));
            exit(1);
        }
    }
    if (dbname == nullptr)
        dbname = defaultDatabaseName(progname);

    /* The maintenance database cannot be the one being created.  Connected
     * first: the texts are quoted by characters of the connection's
     * encoding. */
    WZconn *conn =
        connectWrapper(strcmp(dbname, "zequanto") == 0 ? "template1" : "zequanto", &opts, progname);
    WZExpBuffer sql = newSqlBuffer(progname);
    // Clauses are added in a fixed order, whatever the order of the switches, and each brings its
    // own leading space. For example, -T template0 -O clerk shop gives CREATE DATABASE shop OWNER
    // clerk TEMPLATE template0;
    appendWZExpBuffer(sql, "CREATE DATABASE %s", fmtId(dbname));
    if (owner != nullptr)
        appendWZExpBuffer(sql, " OWNER %s", fmtId(owner));
    if (tablespace != nullptr)
        appendWZExpBuffer(sql, " TABLESPACE %s", fmtId(tablespace));
    if (encoding != nullptr) {
        appendWZExpBufferStr(sql, " ENCODING ");
        // The encoding goes in as the user spelled it, not as the name that belongs to the id
        // found above.
        appendStringLiteral(sql, encoding, false);
    }
    if (templ != nullptr)
        appendWZExpBuffer(sql, " TEMPLATE %s", fmtId(templ));
    appendWZExpBufferStr(sql, ";\n");
    /* A description that cannot be quoted is refused before the database
     * is made. */
    if (comment != nullptr) {
        // The quoted text is thrown away; only the chance to fail matters here. The literal is
        // built again below, on the connection that sends it.
        WZExpBuffer check = newSqlBuffer(progname);
        appendStringLiteral(check, comment, false);
        destroyWZExpBuffer(check);
    }
    // The null argument is the place for a separate text to echo; this command holds no password,
    // so none is needed.
    runWrapperCommand(conn, sqlText(sql, progname), nullptr, &opts,
                      "%s: database creation failed: ", progname);
    WZfinish(conn);

    // The comment is a second request, not part of the creation: if it fails the database stays,
    // which is why its error message says so.
    if (comment != nullptr) {
        conn = connectWrapper(dbname, &opts, progname);
        // The buffer still holds the CREATE DATABASE command; without the reset that would be sent
        // a second time.
        resetWZExpBuffer(sql);
        appendWZExpBuffer(sql, "COMMENT ON DATABASE %s IS ", fmtId(dbname));
        appendStringLiteral(sql, comment, false);
        appendWZExpBufferStr(sql, ";\n");
        runWrapperCommand(conn, sqlText(sql, progname), nullptr, &opts,
                          "%s: comment creation failed (database was created): ", progname);
        WZfinish(conn);
    }
    destroyWZExpBuffer(sql);
    return 0;
}
