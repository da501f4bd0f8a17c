/*
 * libzqpc's internals: what its files share.
 *
 *   error.cpp       sqlca, the error and warning reports, sqlprint
 *   connect.cpp     connections, transactions, ZQPCtrans
 *   execute.cpp     ZQPCdo: tuples, placeholders, results; prepared
 *                   statements
 *   data.cpp        host values to SQL literals and result texts to host
 *                   values
 *   types.cpp       numeric, decimal, date, timestamp, interval and text
 *   descriptor.cpp  SQL descriptors
 *   informix.cpp    the Informix cursor variables
 *
 * The library is C to its callers: no exception leaves it (it is built
 * without them), memory it hands out comes from malloc.  One process, no
 * threads: the connection list and sqlca are process globals.
 */
#ifndef ZQPC_RUNTIME_H
#define ZQPC_RUNTIME_H

#include <cstdarg>
#include <string>
#include <vector>

#include "clients/libwz/libwz.h"
#include "clients/zqpc/runtime/zqpclib.h"

namespace zq_libzqpc
{

struct PreparedStatement {
    std::string name;
    std::string text;
};

struct Connection {
    std::string name;
    WZconn *conn = nullptr;
    bool autocommit = false;
    std::vector<PreparedStatement> prepared;
};

/* One host variable of a call: its tuple and its indicator's. */
struct Var {
    int type = 0;
    void *pointer = nullptr;
    long varcharsize = 0;
    long arrsize = 0;
    long offset = 0;
    int ind_type = ZQPCt_NO_INDICATOR;
    void *ind_pointer = nullptr;
    long ind_varcharsize = 0;
    long ind_arrsize = 0;
    long ind_offset = 0;
};

/* error.cpp */
void init_sqlca();
void raise_error(int lineno, long code, const char *sqlstate, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void raise_server_error(int lineno, const WZresult *res, WZconn *conn);
void set_truncation_warning();
void set_server_warning();

/* connect.cpp */
/* The connection of a statement (null: the current one), or an error. */
Connection *statement_connection(int lineno, const char *name);
Connection *current_connection();
std::vector<Connection *> &all_connections();
/* Runs text on the connection, opening a transaction first when
 * autocommit is off; the result, or null after an error report. */
WZresult *run_statement(int lineno, Connection *con, const std::string &text,
                        bool open_transaction);

/* data.cpp */
/* The SQL literal of element i of an input variable (false: reported). */
bool input_literal(int lineno, WZconn *conn, const Var &v, long element, std::string &out);
/* The text of a host value for a descriptor's DATA, unquoted. */
bool value_text(int lineno, const Var &v, long element, std::string &out, bool &isnull);
/* A value into row (element) r of an output variable; false: reported. */
bool store_value(int lineno, const Var &v, long r, const char *value, int length, bool isnull,
                 long nrows, int force_indicator);
/* An integer into a host variable of any integer (or char) type. */
bool store_integer(int lineno, const Var &v, long r, long long value);
/* The address of element r, allocating pointer targets for nrows. */
void *element_address(const Var &v, long r, long nrows);
bool is_array(const Var &v);
/* The text (len bytes, up to a NUL) as E'...' in the connection's client
 * encoding; false, reported, when it is not valid in it. */
bool quote_literal(int lineno, WZconn *conn, const char *text, size_t len, std::string &out);
long long read_integer(int type, const void *p);

/* descriptor.cpp */
/* The input values of a descriptor, as SQL literals (false: reported). */
bool descriptor_literals(int lineno, WZconn *conn, const char *name, std::vector<std::string> &out);
/* Keeps a result in a descriptor (it takes the result over). */
bool descriptor_take_result(int lineno, const char *name, WZresult *res);

} // namespace zq_libzqpc

#endif
