/*
 * The C code written in place of each embedded statement: the runtime
 * call, its argument tuples, the WHENEVER tests after it and a line
 * directive that points the C compiler back at the input file.
 *
 * Statement texts become C string literals that compile back to exactly
 * the text (c_string_literal); connection names and descriptor names are
 * C expressions as the grammar built them.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/zqpc/zqpc.h"
#include "port/zq_strcasecmp.h"

// Writes the runtime call for a parsed statement to yyout, followed by the tests that the current
// WHENEVER settings ask for. Most output functions open a block with the call, let whenever_action
// add the tests and close the block, then free the statement text or name they were given, so
// callers hand over heap memory. The three structs here are read at that moment, so a WHENEVER
// affects the statements written after it. output_statement takes its argument tuples from the
// global argsinsert and argsresult lists, which must be filled beforehand.
struct when when_error, when_nf, when_warn;

char *hashline_number(void)
{
    // Without a file name there is no directive, but the empty string is still allocated because
    // the caller frees the result.
    if (input_filename == nullptr)
        return mm_strdup("");
    char *name = c_string_literal(input_filename);
    std::string line = "\n#line " + std::to_string(yylineno) + " " + name + "\n";
    free(name);
    return mm_strdup(line.c_str());
}

void output_line_number(void)
{
    char *line = hashline_number();
    fputs(line, yyout);
    free(line);
}

namespace
{

void print_action(const struct when *w)
{
    switch (w->code) {
    case W_SQLPRINT:
        fputs("sqlprint();", yyout);
        break;
    case W_GOTO:
        fprintf(yyout, "goto %s;", w->command);
        break;
    case W_DO:
        fprintf(yyout, "%s;", w->command);
        break;
    case W_STOP:
        fputs("exit (1);", yyout);
        break;
    case W_BREAK:
        fputs("break;", yyout);
        break;
    default:
        // An empty block still gives the if written before it a body, so the output stays valid C.
        fprintf(yyout, "{/* %d not implemented yet */}", w->code);
        break;
    }
}

void at_not_allowed(const char *what)
{
    if (connection != nullptr)
        mmerror(PARSE_ERROR, ET_ERROR, "no at option for %s statement.\n", what);
}

const char *con_or_null(const char *con)
{
    // The result is C source text: without a connection the call receives the null pointer
    // constant NULL, not a string.
    return con ? con : "NULL";
}

} // namespace

/* The WHENEVER tests: bit 1 of mode adds the NOT FOUND test, bit 2 closes
 * the block the call opened. */
void whenever_action(int mode)
{
    // The tests are separate ifs in a fixed order: not found, warning, error. Mode 1 governs only
    // the first; the other two depend on their settings alone.
    if ((mode & 1) && when_nf.code != W_NOTHING) {
        output_line_number();
        fputs("\nif (sqlca.sqlcode == ZQPC_NOT_FOUND) ", yyout);
        print_action(&when_nf);
    }
    if (when_warn.code != W_NOTHING) {
        output_line_number();
        fputs("\nif (sqlca.sqlwarn[0] == 'W') ", yyout);
        print_action(&when_warn);
    }
    if (when_error.code != W_NOTHING) {
        output_line_number();
        fputs("\nif (sqlca.sqlcode < 0) ", yyout);
        print_action(&when_error);
    }
    // The brace comes after the tests, so call and tests form one block and stay together when the
    // embedded statement is the body of an if or a loop.
    if (mode & 2)
        fputs("}", yyout);
    output_line_number();
}

// The connection is a parameter because OPEN passes the one stored with the cursor, not the
// current global; it is not freed here, unlike stmt.
void output_statement(char *stmt, int whenever_mode, const char *con)
{
    fprintf(yyout, "{ ZQPCdo(__LINE__, %d, %d, %s, ", zqpc_options.compat,
            int(zqpc_options.force_indicator), con_or_null(con));
    output_c_string(stmt);
    fputs(", ", yyout);
    dump_variables(argsinsert, 1);
    // ZQPCt_EOIT separates the input tuples from the result tuples and ZQPCt_EORT ends the list;
    // both are written even when there are no variables.
    fputs("ZQPCt_EOIT, ", yyout);
    dump_variables(argsresult, 1);
    fputs("ZQPCt_EORT);", yyout);
    reset_variables();
    // The block is always opened above, so the closing bit is forced: a caller's 0 becomes 2 and 1
    // becomes 3.
    whenever_action(whenever_mode | 2);
    free(stmt);
}

/* Comments and C text; double quotes are escaped as the calls' texts are. */
void output_simple_statement(char *stmt)
{
    for (const char *p = stmt; *p; p++) {
        if (*p == '"')
            fputs("\\\"", yyout);
        else
            fputc(*p, yyout);
    }
    output_line_number();
    free(stmt);
}

void output_transaction(char *stmt)
{
    fprintf(yyout, "{ ZQPCtrans(__LINE__, %s, ", con_or_null(connection));
    output_c_string(stmt);
    fputs(");", yyout);
    whenever_action(2);
    free(stmt);
}

/* CLOSE; in Informix mode CLOSE DATABASE closes the current connection. */
void output_close(char *stmt, char *cursor_name)
{
    // The null test must come before the comparison. Case is ignored, so DATABASE matches too.
    if (INFORMIX_MODE && cursor_name != nullptr && zq_strcasecmp(cursor_name, "database") == 0) {
        at_not_allowed("close database");
        fputs("{ ZQPCdisconnect(__LINE__, \"CURRENT\");", yyout);
        whenever_action(2);
        free(stmt);
    } else {
        output_statement(stmt, 0, connection);
    }
    free(cursor_name);
}

void output_connect(char *args)
{
    at_not_allowed("connect");
    fprintf(yyout, "{ ZQPCconnect(__LINE__, %d, %s, %d); ", zqpc_options.compat, args,
            int(zqpc_options.autocommit));
    whenever_action(2);
    free(args);
}

void output_disconnect(char *name)
{
    at_not_allowed("disconnect");
    fprintf(yyout, "{ ZQPCdisconnect(__LINE__, %s);", name);
    whenever_action(2);
    free(name);
}

void output_set_connection(char *name)
{
    at_not_allowed("set connection");
    fprintf(yyout, "{ ZQPCsetconn(__LINE__, %s);", name);
    whenever_action(2);
    free(name);
}

void output_set_autocommit(char *mode)
{
    fprintf(yyout, "{ ZQPCsetcommit(__LINE__, \"%s\", %s);", mode, con_or_null(connection));
    whenever_action(2);
    free(mode);
}

void output_prepare(char *args)
{
    at_not_allowed("prepare");
    fprintf(yyout, "{ ZQPCprepare(__LINE__, %s);", args);
    whenever_action(2);
    free(args);
}

void output_deallocate(char *name)
{
    at_not_allowed("deallocate");
    fprintf(yyout, "{ ZQPCdeallocate(__LINE__, %d, %s);", zqpc_options.compat, name);
    whenever_action(2);
    free(name);
}

void output_free(char *name)
{
    fprintf(yyout, "{ ZQPCdeallocate(__LINE__, %d, ", zqpc_options.compat);
    // The name arrives as plain text and is made a C string literal here, whereas
    // output_deallocate writes its name as the C expression it already is.
    output_c_string(name);
    fputs(");", yyout);
    whenever_action(2);
    free(name);
}

void output_describe(char *args)
{
    mmerror(PARSE_ERROR, ET_WARNING, "using unsupported describe statement.\n");
    // args supplies the leading arguments in the form describe_arguments builds: for output and a
    // statement s1, 0, ZQPCprepared_statement("s1").
    fprintf(yyout, "{ ZQPCdescribe(__LINE__, %s,", args);
    dump_variables(argsresult, 1);
    fputs("ZQPCt_EORT);", yyout);
    reset_variables();
    // Closes the block directly instead of through whenever_action, so no WHENEVER tests follow a
    // DESCRIBE.
    fputs("}", yyout);
    output_line_number();
    free(args);
}

void output_whenever(char *text)
{
    at_not_allowed("whenever");
    output_simple_statement(text);
}

void output_allocate_descriptor(char *name)
{
    fprintf(yyout, "ZQPCallocate_desc(__LINE__, %s);", name);
    // No brace was opened with this call, so mode 0 closes none; the warning and error tests are
    // still written if set.
    whenever_action(0);
    free(name);
}

void output_deallocate_descriptor(char *name)
{
    fprintf(yyout, "ZQPCdeallocate_desc(__LINE__, %s);", name);
    whenever_action(0);
    free(name);
}
