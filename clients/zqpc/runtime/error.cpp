/*
 * sqlca and the reports of the runtime library.
 *
 * Every call starts with init_sqlca.  An error sets sqlcode, sqlstate and
 * the message (" on line N" appended, cut to the size of sqlerrmc); a
 * warning only marks sqlwarn.  Nothing is printed unless the program asks
 * (sqlprint, or WHENEVER ... SQLPRINT).
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "clients/zqpc/runtime/zqpc_runtime.h"

struct sqlca_t sqlca;

namespace zq_libzqpc
{

namespace
{

/* The message and " on line N"; a long message is cut, the line kept. */
void set_message(const char *text, int lineno)
{
    std::string where = " on line " + std::to_string(lineno);
    size_t room = sizeof(sqlca.sqlerrm.sqlerrmc) - 1 - where.size();
    std::string msg(text, strnlen(text, room));
    msg += where;
    memcpy(sqlca.sqlerrm.sqlerrmc, msg.c_str(), msg.size() + 1);
    sqlca.sqlerrm.sqlerrml = static_cast<int>(msg.size());
}

void set_sqlstate(const char *state)
{
    size_t n = state ? strlen(state) : 0;
    memcpy(sqlca.sqlstate, n == 5 ? state : "YE000", 5);
}

} // namespace

void init_sqlca()
{
    memset(&sqlca, 0, sizeof(sqlca));
    memcpy(sqlca.sqlcaid, "SQLCA   ", 8);
    sqlca.sqlabc = sizeof(sqlca);
    memcpy(sqlca.sqlerrp, "NOT SET ", 8);
    memset(sqlca.sqlwarn, ' ', sizeof(sqlca.sqlwarn));
    memcpy(sqlca.sqlstate, "00000", 5);
}

void raise_error(int lineno, long code, const char *sqlstate, const char *fmt, ...)
{
    char text[SQLERRMC_LEN * 2];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    sqlca.sqlcode = code;
    set_sqlstate(sqlstate);
    set_message(text, lineno);
}

/* An error the server (or the connection) reported: its SQLSTATE and
 * primary message. */
void raise_server_error(int lineno, const WZresult *res, WZconn *conn)
{
    const char *state = res ? WZresultErrorField(res, WZ_DIAG_SQLSTATE) : nullptr;
    const char *msg = res ? WZresultErrorField(res, WZ_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string text;
    if (msg != nullptr) {
        text = msg;
    } else {
        text = conn ? WZerrorMessage(conn) : "unknown error";
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
    }
    if (conn != nullptr && WZstatus(conn) == CONNECTION_BAD) {
        raise_error(lineno, ZQPC_CONNECTION_LOST, state ? state : "08006", "%s", text.c_str());
        return;
    }
    raise_error(lineno, ZQPC_SQL_ERROR, state ? state : "YE000", "%s", text.c_str());
}

void set_truncation_warning()
{
    sqlca.sqlwarn[0] = 'W';
    sqlca.sqlwarn[1] = 'W';
}

void set_server_warning()
{
    sqlca.sqlwarn[0] = 'W';
    sqlca.sqlwarn[2] = 'W';
}

} // namespace zq_libzqpc

extern "C" void sqlprint(void)
{
    fprintf(stderr, "sql error: %.*s\n", sqlca.sqlerrm.sqlerrml, sqlca.sqlerrm.sqlerrmc);
}
