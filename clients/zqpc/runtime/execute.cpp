/*
 * ZQPCdo and prepared statements.
 *
 * The statement text holds a "?" for every input value.  A "?" counts only
 * outside quoted strings and identifiers, comments and dollar quotes, and
 * only alone: next to another "?" or before "-", "|", "#" and the like it
 * belongs to an operator.  Each input replaces the next placeholder; a
 * statement text passed as an input (EXECUTE IMMEDIATE, a prepared
 * statement) goes in as written and its own placeholders take the values
 * that follow.  The text is scanned by characters of the connection's
 * client encoding, so the later byte of a multibyte character is never
 * taken for a quote, a backslash or a "?".
 *
 * Rows come back as text; no rows is ZQPC_NOT_FOUND, and so is an INSERT,
 * UPDATE, DELETE or MOVE that touched none.
 */
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/zqpc/runtime/zqpc_runtime.h"

namespace zq_libzqpc
{

namespace
{

bool ident_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (static_cast<unsigned char>(c) & 0x80);
}

/* Where the character at i ends, never past the end of s.  Statement
 * text is in the connection's client encoding, where the later bytes of
 * a character may look like a quote, a backslash or a "?". */
size_t after_char(const std::string &s, size_t i, int encoding)
{
    int len = WZmblen(reinterpret_cast<const unsigned char *>(s.c_str() + i), encoding);
    size_t end = i + static_cast<size_t>(len < 1 ? 1 : len);
    return end < s.size() ? end : s.size();
}

/* The end of a dollar-quote delimiter starting at i (prev: the first byte
 * of the character before it), or npos. */
size_t dollar_delimiter(const std::string &s, size_t i, char prev, int encoding)
{
    if (ident_char(prev))
        return std::string::npos; /* "$" inside an identifier */
    size_t j = i + 1;
    if (j < s.size() && s[j] >= '0' && s[j] <= '9')
        return std::string::npos; /* a parameter */
    while (j < s.size() && ident_char(s[j]))
        j = after_char(s, j, encoding);
    if (j < s.size() && s[j] == '$')
        return j + 1;
    return std::string::npos;
}

/* The next placeholder at or after from, or npos. */
size_t next_placeholder(const std::string &s, size_t from, int encoding)
{
    size_t i = from, n = s.size();
    char prev = from > 0 ? s[from - 1] : '\0'; /* first byte of the character before i */
    while (i < n) {
        char c = s[i];
        if (c == '\'') {
            /* a string: doubled quotes and backslash escapes stay inside */
            i++;
            while (i < n && s[i] != '\'') {
                if (s[i] == '\\' && i + 1 < n)
                    i++;
                i = after_char(s, i, encoding);
            }
            i++;
            prev = c;
            continue;
        }
        if (c == '"') {
            i = s.find('"', i + 1);
            if (i == std::string::npos)
                return i;
            i++;
            prev = c;
            continue;
        }
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            i = s.find('\n', i);
            if (i == std::string::npos)
                return i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (s.compare(i, 2, "/*") == 0) {
                    depth++;
                    i += 2;
                } else if (s.compare(i, 2, "*/") == 0) {
                    depth--;
                    i += 2;
                } else {
                    i++;
                }
            }
            prev = ' ';
            continue;
        }
        if (c == '$') {
            size_t end = dollar_delimiter(s, i, prev, encoding);
            if (end != std::string::npos) {
                std::string delim = s.substr(i, end - i);
                size_t close = s.find(delim, end);
                if (close == std::string::npos)
                    return close;
                i = close + delim.size();
                prev = '$';
                continue;
            }
        }
        if (c == '?') {
            char next = i + 1 < n ? s[i + 1] : '\0';
            bool operator_next = next != '\0' && strchr("?-|#&@~!^`", next) != nullptr;
            if (prev != '?' && !operator_next)
                return i;
        }
        prev = c;
        i = after_char(s, i, encoding);
    }
    return std::string::npos;
}

struct Statement {
    std::string text;
    size_t pos = 0;
};

bool place(int lineno, Statement &st, const std::string &value, bool rescan, int encoding)
{
    size_t p = next_placeholder(st.text, st.pos, encoding);
    if (p == std::string::npos) {
        raise_error(lineno, ZQPC_TOO_MANY_ARGUMENTS, "07001", "too many arguments");
        return false;
    }
    st.text.replace(p, 1, value);
    st.pos = rescan ? p : p + value.size();
    return true;
}

bool starts_with(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

bool store_rows(int lineno, WZresult *res, std::vector<Var> &outputs, int force_indicator)
{
    long nrows = WZntuples(res);
    int nfields = WZnfields(res);
    sqlca.sqlerrd[2] = nrows;
    if (outputs.empty())
        return true; /* a statement without INTO: the rows are only counted */
    if (outputs.size() > static_cast<size_t>(nfields)) {
        raise_error(lineno, ZQPC_TOO_MANY_ARGUMENTS, "07002", "too many arguments");
        return false;
    }
    if (outputs.size() < static_cast<size_t>(nfields)) {
        raise_error(lineno, ZQPC_TOO_FEW_ARGUMENTS, "07002", "too few arguments");
        return false;
    }
    for (size_t j = 0; j < outputs.size(); j++) {
        const Var &v = outputs[j];
        if (nrows > 1 && !is_array(v)) {
            raise_error(lineno, ZQPC_TOO_MANY_MATCHES, "21000",
                        "more than one row returned by query");
            return false;
        }
        if (v.arrsize > 1 && nrows > v.arrsize) {
            raise_error(lineno, ZQPC_TOO_MANY_MATCHES, "21000",
                        "more rows than elements of the array variable");
            return false;
        }
    }
    for (size_t j = 0; j < outputs.size(); j++)
        for (long r = 0; r < nrows; r++)
            if (!store_value(lineno, outputs[j], r,
                             WZgetvalue(res, static_cast<int>(r), static_cast<int>(j)),
                             WZgetlength(res, static_cast<int>(r), static_cast<int>(j)),
                             WZgetisnull(res, static_cast<int>(r), static_cast<int>(j)) != 0, nrows,
                             force_indicator))
                return false;
    return true;
}

/* COPY TO STDOUT writes its data to standard output. */
bool copy_out(int lineno, Connection *con)
{
    char buf[8192];
    for (;;) {
        int rc = WZgetline(con->conn, buf, sizeof(buf));
        if (rc < 0)
            break;
        fputs(buf, stdout);
        if (rc == 0)
            fputc('\n', stdout);
    }
    if (WZendcopy(con->conn) != 0) {
        raise_server_error(lineno, nullptr, con->conn);
        return false;
    }
    return true;
}

/* Reads tuples from args up to the end code; false after an unknown type. */
bool read_tuples(va_list *args, int end, std::vector<Var> &vars)
{
    for (;;) {
        int type = va_arg(*args, int);
        if (type == end)
            return true;
        if (type < ZQPCt_char || type > ZQPCt_NO_INDICATOR || type == ZQPCt_EOIT ||
            type == ZQPCt_EORT)
            return false;
        Var v;
        v.type = type;
        v.pointer = va_arg(*args, void *);
        v.varcharsize = va_arg(*args, long);
        v.arrsize = va_arg(*args, long);
        v.offset = va_arg(*args, long);
        v.ind_type = va_arg(*args, int);
        v.ind_pointer = va_arg(*args, void *);
        v.ind_varcharsize = va_arg(*args, long);
        v.ind_arrsize = va_arg(*args, long);
        v.ind_offset = va_arg(*args, long);
        vars.push_back(v);
    }
}

} // namespace

} // namespace zq_libzqpc

using namespace zq_libzqpc;

extern "C" bool ZQPCdo(int lineno, int, int force_indicator, const char *connection_name,
                       const char *query, ...)
{
    init_sqlca();
    std::vector<Var> inputs, outputs;
    va_list args;
    va_start(args, query);
    bool tuples_ok =
        read_tuples(&args, ZQPCt_EOIT, inputs) && read_tuples(&args, ZQPCt_EORT, outputs);
    va_end(args);
    if (!tuples_ok) {
        raise_error(lineno, ZQPC_UNSUPPORTED, "0A000", "unknown variable type in call");
        return false;
    }
    Connection *con = statement_connection(lineno, connection_name);
    if (con == nullptr)
        return false;
    int encoding = WZclientEncoding(con->conn);

    Statement st;
    st.text = query;
    for (const Var &v : inputs) {
        if (v.type == ZQPCt_descriptor) {
            std::vector<std::string> literals;
            if (!descriptor_literals(lineno, con->conn, static_cast<const char *>(v.pointer),
                                     literals))
                return false;
            for (const std::string &lit : literals)
                if (!place(lineno, st, lit, false, encoding))
                    return false;
        } else if (v.type == ZQPCt_char_variable) {
            if (v.pointer == nullptr) {
                raise_error(lineno, ZQPC_INVALID_STATEMENT, "26000", "invalid statement name");
                return false;
            }
            if (!place(lineno, st, static_cast<const char *>(v.pointer), true, encoding))
                return false;
        } else {
            std::string lit;
            if (!input_literal(lineno, con->conn, v, 0, lit) ||
                !place(lineno, st, lit, false, encoding))
                return false;
        }
    }
    if (next_placeholder(st.text, st.pos, encoding) != std::string::npos) {
        raise_error(lineno, ZQPC_TOO_FEW_ARGUMENTS, "07001", "too few arguments");
        return false;
    }

    WZresult *res = run_statement(lineno, con, st.text, true);
    if (res == nullptr)
        return false;
    bool ok = true;
    switch (WZresultStatus(res)) {
    case WZRES_TUPLES_OK: {
        const Var *desc = nullptr;
        for (const Var &v : outputs)
            if (v.type == ZQPCt_descriptor)
                desc = &v;
        long nrows = WZntuples(res);
        if (desc != nullptr) {
            sqlca.sqlerrd[2] = nrows;
            ok = descriptor_take_result(lineno, static_cast<const char *>(desc->pointer), res);
            res = nullptr;
        } else {
            ok = store_rows(lineno, res, outputs, force_indicator);
        }
        if (ok && nrows == 0)
            raise_error(lineno, ZQPC_NOT_FOUND, "02000", "no data found");
        break;
    }
    case WZRES_COMMAND_OK: {
        const char *tag = WZcmdStatus(res);
        const char *count = WZcmdTuples(res);
        sqlca.sqlerrd[1] = static_cast<long>(WZoidValue(res));
        sqlca.sqlerrd[2] = count && *count ? atol(count) : 0;
        if ((starts_with(tag, "INSERT") || starts_with(tag, "UPDATE") ||
             starts_with(tag, "DELETE") || starts_with(tag, "MOVE") || starts_with(tag, "FETCH")) &&
            sqlca.sqlerrd[2] == 0)
            raise_error(lineno, ZQPC_NOT_FOUND, "02000", "no data found");
        break;
    }
    case WZRES_COPY_OUT:
        ok = copy_out(lineno, con);
        break;
    case WZRES_COPY_IN:
        WZputline(con->conn, "\\.\n");
        WZendcopy(con->conn);
        raise_error(lineno, ZQPC_UNSUPPORTED, "0A000", "COPY FROM STDIN is not supported");
        ok = false;
        break;
    case WZRES_EMPTY_QUERY:
        raise_error(lineno, ZQPC_EMPTY_QUERY, "42601", "empty query");
        ok = false;
        break;
    default:
        raise_server_error(lineno, res, con->conn);
        ok = false;
        break;
    }
    WZclear(res);
    return ok;
}

extern "C" bool ZQPCprepare(int lineno, const char *name, const char *statement)
{
    init_sqlca();
    Connection *con = statement_connection(lineno, nullptr);
    if (con == nullptr)
        return false;
    if (name == nullptr || statement == nullptr) {
        raise_error(lineno, ZQPC_INVALID_STATEMENT, "26000", "invalid statement name");
        return false;
    }
    for (PreparedStatement &p : con->prepared)
        if (p.name == name) {
            p.text = statement;
            return true;
        }
    con->prepared.push_back({name, statement});
    return true;
}

extern "C" bool ZQPCdeallocate(int lineno, int, const char *name)
{
    init_sqlca();
    Connection *con = statement_connection(lineno, nullptr);
    if (con == nullptr)
        return false;
    for (auto it = con->prepared.begin(); it != con->prepared.end(); ++it)
        if (name != nullptr && it->name == name) {
            con->prepared.erase(it);
            return true;
        }
    raise_error(lineno, ZQPC_INVALID_STATEMENT, "26000", "invalid statement name \"%s\"",
                name ? name : "");
    return false;
}

extern "C" char *ZQPCprepared_statement(const char *name)
{
    if (name == nullptr)
        return nullptr;
    Connection *cur = current_connection();
    if (cur != nullptr)
        for (PreparedStatement &p : cur->prepared)
            if (p.name == name)
                return const_cast<char *>(p.text.c_str());
    for (Connection *c : all_connections())
        for (PreparedStatement &p : c->prepared)
            if (p.name == name)
                return const_cast<char *>(p.text.c_str());
    return nullptr;
}

extern "C" bool ZQPCdescribe(int lineno, bool, const char *, ...)
{
    init_sqlca();
    raise_error(lineno, ZQPC_UNSUPPORTED, "0A000", "DESCRIBE is not supported");
    return false;
}
