/*
 * The statistics accessors the statistics views are built from: per-table,
 * per-database and per-backend values of the statistics collector, read
 * through its fetch functions (stable within a transaction).  A table or
 * database the collector does not know gives 0; a backend number it does
 * not know gives null, and the activity text
 * "<backend information not available>".  Another user's backend shows its
 * activity, times and client only to a superuser.
 */
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/executor/funcapi.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/process/ip.h"
#include "server/process/zqstat.h"
#include "server/types/timestamp.h"
#include "server/types/varlena.h"

namespace zqstatfuncs
{

bool visible(const StatBeEntry *beentry)
{
    return superuser() || beentry->userid == GetUserId();
}

Datum text_result(const char *s)
{
    return PointerGetDatum(text_from_bytes(s, (int)strlen(s)));
}

} // namespace zqstatfuncs

using namespace zqstatfuncs;

/* One int8 counter of a table's or a database's entry (the records are
 * packed: their fields are read as fields). */
#define ENTRY_COUNTER(fname, fetch, field)                                                         \
    Datum fname(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        auto *entry = fetch(ZQ_GETARG_OID(0));                                                     \
        ZQ_RETURN_INT64(entry != nullptr ? entry->field : 0);                                      \
    }
#define TABLE_COUNTER(fname, field) ENTRY_COUNTER(fname, zqstat_fetch_stat_tabentry, field)
#define DB_COUNTER(fname, field) ENTRY_COUNTER(fname, zqstat_fetch_stat_dbentry, field)

TABLE_COUNTER(zq_stat_get_numscans, numscans)
TABLE_COUNTER(zq_stat_get_tuples_returned, tuples_returned)
TABLE_COUNTER(zq_stat_get_tuples_fetched, tuples_fetched)
TABLE_COUNTER(zq_stat_get_tuples_inserted, tuples_inserted)
TABLE_COUNTER(zq_stat_get_tuples_updated, tuples_updated)
TABLE_COUNTER(zq_stat_get_tuples_deleted, tuples_deleted)
TABLE_COUNTER(zq_stat_get_blocks_fetched, blocks_fetched)
TABLE_COUNTER(zq_stat_get_blocks_hit, blocks_hit)
DB_COUNTER(zq_stat_get_db_xact_commit, n_xact_commit)
DB_COUNTER(zq_stat_get_db_xact_rollback, n_xact_rollback)
DB_COUNTER(zq_stat_get_db_blocks_fetched, n_blocks_fetched)
DB_COUNTER(zq_stat_get_db_blocks_hit, n_blocks_hit)

Datum zq_stat_get_db_numbackends(ZQ_FUNCTION_ARGS)
{
    StatDBEntry *dbentry = zqstat_fetch_stat_dbentry(ZQ_GETARG_OID(0));
    ZQ_RETURN_INT32(dbentry ? dbentry->n_backends : 0);
}

Datum zq_stat_get_backend_idset(ZQ_FUNCTION_ARGS)
{
    if (fcinfo->flinfo->fn_extra == nullptr) {
        MultiFuncCallContext *funcctx = init_MultiFuncCall(fcinfo);
        funcctx->max_calls = (uint32)zqstat_fetch_stat_numbackends();
    }
    MultiFuncCallContext *funcctx = per_MultiFuncCall(fcinfo);
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);
    if (funcctx->call_cntr < funcctx->max_calls) {
        int result = (int)++funcctx->call_cntr;
        rsi->isDone = ExprMultipleResult;
        ZQ_RETURN_INT32(result);
    }
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    ZQ_RETURN_NULL();
}

Datum zq_stat_get_backend_pid(ZQ_FUNCTION_ARGS)
{
    StatBeEntry *beentry = zqstat_fetch_stat_beentry(ZQ_GETARG_INT32(0));
    if (beentry == nullptr)
        ZQ_RETURN_NULL();
    ZQ_RETURN_INT32(beentry->procpid);
}

Datum zq_stat_get_backend_dbid(ZQ_FUNCTION_ARGS)
{
    StatBeEntry *beentry = zqstat_fetch_stat_beentry(ZQ_GETARG_INT32(0));
    if (beentry == nullptr || !OidIsValid(beentry->databaseid))
        ZQ_RETURN_NULL();
    ZQ_RETURN_OID(beentry->databaseid);
}

Datum zq_stat_get_backend_userid(ZQ_FUNCTION_ARGS)
{
    StatBeEntry *beentry = zqstat_fetch_stat_beentry(ZQ_GETARG_INT32(0));
    if (beentry == nullptr || !OidIsValid(beentry->userid))
        ZQ_RETURN_NULL();
    ZQ_RETURN_OID(beentry->userid);
}

Datum zq_stat_get_backend_activity(ZQ_FUNCTION_ARGS)
{
    StatBeEntry *beentry = zqstat_fetch_stat_beentry(ZQ_GETARG_INT32(0));
    if (beentry == nullptr)
        return text_result("<backend information not available>");
    if (!visible(beentry))
        return text_result("<insufficient privilege>");
    if (beentry->activity[0] == '\0')
        return text_result("<command string not enabled>");
    return text_result(beentry->activity);
}

/* The backend's start or its statement's start, for a caller that may
 * see it. */
static Datum backend_time(FunctionCallInfo fcinfo, bool statement)
{
    StatBeEntry *beentry = zqstat_fetch_stat_beentry(ZQ_GETARG_INT32(0));
    if (beentry == nullptr || !visible(beentry))
        ZQ_RETURN_NULL();
    TimestampTz result =
        statement ? beentry->activity_start_timestamp : beentry->start_timestamp;
    if (result == 0)
        ZQ_RETURN_NULL();
    return TimestampTzGetDatum(result);
}

Datum zq_stat_get_backend_activity_start(ZQ_FUNCTION_ARGS)
{
    return backend_time(fcinfo, true);
}

Datum zq_stat_get_backend_start(ZQ_FUNCTION_ARGS)
{
    return backend_time(fcinfo, false);
}

/* The client's address family (the record is packed: the address is
 * copied out before use). */
static int client_family(const StatBeEntry *beentry, struct sockaddr_storage *addr)
{
    memcpy(addr, &beentry->clientaddr.addr, sizeof(*addr));
    return addr->ss_family;
}

/* The numeric host and port of an IPv4 client; false otherwise. */
static bool client_numeric(const StatBeEntry *beentry, char *host, int hostlen, char *port,
                           int portlen)
{
    struct sockaddr_storage addr;
    if (client_family(beentry, &addr) != AF_INET)
        return false;
    return zq_getnameinfo_all(&addr, beentry->clientaddr.salen, host, hostlen, port, portlen,
                              NI_NUMERICHOST | NI_NUMERICSERV) == 0;
}

Datum zq_stat_get_backend_client_addr(ZQ_FUNCTION_ARGS)
{
    StatBeEntry *beentry = zqstat_fetch_stat_beentry(ZQ_GETARG_INT32(0));
    char host[1025], port[32];
    if (beentry == nullptr || !OidIsValid(beentry->userid) || !visible(beentry) ||
        !client_numeric(beentry, host, sizeof(host), port, sizeof(port)))
        ZQ_RETURN_NULL();
    return DirectFunctionCall1(inet_in, CStringGetDatum(host));
}

Datum zq_stat_get_backend_client_port(ZQ_FUNCTION_ARGS)
{
    StatBeEntry *beentry = zqstat_fetch_stat_beentry(ZQ_GETARG_INT32(0));
    if (beentry == nullptr || !OidIsValid(beentry->userid) || !visible(beentry))
        ZQ_RETURN_NULL();
    struct sockaddr_storage addr;
    if (client_family(beentry, &addr) == AF_UNIX)
        ZQ_RETURN_INT32(-1);
    char host[1025], port[32];
    if (!client_numeric(beentry, host, sizeof(host), port, sizeof(port)))
        ZQ_RETURN_NULL();
    ZQ_RETURN_INT32(atoi(port));
}

Datum zq_stat_reset(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    zqstat_reset_counters();
    ZQ_RETURN_BOOL(true);
}
