/*
 * The large-object commands (see large_obj.h).  The large-object calls of
 * libwz must run inside a transaction: a command opens one of its own
 * when none is open, and then commits it (or, after a failure, rolls it
 * back) when AUTOCOMMIT is on; with AUTOCOMMIT off, or inside the user's
 * transaction, it leaves the transaction open.
 */
#include "clients/zqsh/large_obj.h"

#include <cstdlib>
#include <cstring>

#include "clients/common/print.h"
#include "clients/libwz/wzexpbuffer.h"
#include "clients/zqsh/common.h"
#include "clients/zqsh/literal.h"
#include "clients/zqsh/settings.h"

namespace
{

/* How libwz's lo_export begins its message when the file would not take
 * the object (as opposed to a failure of the server or the connection). */
constexpr char LO_WRITE_FAILED[] = "could not write file \"";

/* Runs a statement of the command's own (no implicit BEGIN). */
bool run_own(const char *command)
{
    WZresult *res = ZQSHexec(command, false);
    WZclear(res);
    return res != nullptr;
}

/* Makes sure a transaction is open; *own tells whether it is ours. */
bool start_lo_xact(const char *operation, bool *own)
{
    *own = false;
    if (pset.conn == nullptr) {
        zqsh_error("%s: not connected to a database\n", operation);
        return false;
    }
    switch (WZtransactionStatus(pset.conn)) {
    case WZTRANS_IDLE:
        if (!run_own("BEGIN"))
            return false;
        *own = true;
        return true;
    case WZTRANS_INTRANS:
        return true;
    case WZTRANS_INERROR:
        zqsh_error("%s: current transaction is aborted\n", operation);
        return false;
    default:
        zqsh_error("%s: unknown transaction status\n", operation);
        return false;
    }
}

bool finish_lo_xact(const char *, bool own)
{
    if (own && GetVariableBool(pset.vars, "AUTOCOMMIT")) {
        if (!run_own("COMMIT")) {
            run_own("ROLLBACK");
            return false;
        }
    }
    return true;
}

/* Always false. */
bool fail_lo_xact(const char *, bool own)
{
    if (own && GetVariableBool(pset.vars, "AUTOCOMMIT"))
        run_own("ROLLBACK");
    return false;
}

/* Reports the library's message for a failed large-object call. */
bool fail_lo_call(const char *operation, bool own)
{
    zqsh_error("%s", WZerrorMessage(pset.conn));
    return fail_lo_xact(operation, own);
}

} // namespace

bool do_lo_export(const char *loid_arg, const char *filename_arg)
{
    const char *operation = "\\lo_export";
    bool own;
    if (!start_lo_xact(operation, &own))
        return false;
    Oid loid = Oid(strtoul(loid_arg, nullptr, 10));
    if (lo_export(pset.conn, loid, filename_arg) != 1) {
        /* The library names a file it could not write so; like every
         * output zqsh could not write, that fails the run. */
        if (strncmp(WZerrorMessage(pset.conn), LO_WRITE_FAILED, strlen(LO_WRITE_FAILED)) == 0)
            pset.output_failed = true;
        return fail_lo_call(operation, own);
    }
    if (!finish_lo_xact(operation, own))
        return false;
    fputs("lo_export\n", pset.query_out);
    return true;
}

bool do_lo_import(const char *filename_arg, const char *comment_arg)
{
    const char *operation = "\\lo_import";
    bool own;
    /* Refused before anything is made: the comment goes into a literal. */
    if (comment_arg != nullptr && !checkLiteralText("lo_import", comment_arg, pset.encoding))
        return false;
    if (!start_lo_xact(operation, &own))
        return false;
    Oid loid = lo_import(pset.conn, filename_arg);
    if (loid == InvalidOid)
        return fail_lo_call(operation, own);

    if (comment_arg != nullptr) {
        WZExpBuffer cmd = createWZExpBuffer();
        printfWZExpBuffer(cmd, "COMMENT ON LARGE OBJECT %u IS ", loid);
        appendWZExpBufferStr(cmd, "E'");
        appendLiteralText(cmd, comment_arg, pset.encoding);
        appendWZExpBufferChar(cmd, '\'');
        bool ok = run_own(cmd->data);
        destroyWZExpBuffer(cmd);
        if (!ok)
            return fail_lo_xact(operation, own);
    }

    if (!finish_lo_xact(operation, own))
        return false;
    fprintf(pset.query_out, "lo_import %u\n", loid);
    char oidbuf[16];
    snprintf(oidbuf, sizeof oidbuf, "%u", loid);
    SetVariable(pset.vars, "LASTOID", oidbuf);
    return true;
}

bool do_lo_unlink(const char *loid_arg)
{
    const char *operation = "\\lo_unlink";
    Oid loid = Oid(strtoul(loid_arg, nullptr, 10));
    bool own;
    if (!start_lo_xact(operation, &own))
        return false;
    if (lo_unlink(pset.conn, loid) == -1)
        return fail_lo_call(operation, own);
    if (!finish_lo_xact(operation, own))
        return false;
    fprintf(pset.query_out, "lo_unlink %u\n", loid);
    return true;
}

bool do_lo_list(void)
{
    char query[256];
    snprintf(query, sizeof query,
             "SELECT loid as \"ID\",\n"
             "  zq_catalog.obj_description(loid, 'zq_largeobject') as \"%s\"\n"
             "FROM (SELECT DISTINCT loid FROM zq_catalog.zq_largeobject) x\n"
             "ORDER BY 1",
             "Description");
    WZresult *res = ZQSHexec(query, false);
    if (res == nullptr)
        return false;
    PrintQueryOptions myopt = pset.print_opts;
    myopt.table_opts.tuples_only = false;
    myopt.null_print = nullptr;
    myopt.title = const_cast<char *>("Large objects");
    printQuery(res, &myopt, pset.query_out, pset.log_file);
    WZclear(res);
    return true;
}
