/* Helpers of the statement grammar tests. */
#ifndef ZQ_TESTS_STMT_TEST_UTIL_H
#define ZQ_TESTS_STMT_TEST_UTIL_H

#include <string>

#include "parser_test_util.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"

namespace stmt_test
{

/* The only statement of sql; a failed expectation when there is not exactly
 * one (then null). */
inline Node *parse_one(const char *sql)
{
    List *stmts = raw_parser(sql);
    if (list_length(stmts) != 1) {
        ADD_FAILURE() << "expected one statement from: " << sql;
        return nullptr;
    }
    return (Node *)linitial(stmts);
}

/* parse_one, checked to be of the node kind T (null when it is not). */
template <typename T> T *parse_as(const char *sql, NodeTag tag)
{
    Node *n = parse_one(sql);
    if (n == nullptr)
        return nullptr;
    if (nodeTag(n) != tag) {
        ADD_FAILURE() << "node tag " << (int)nodeTag(n) << " instead of " << (int)tag
                      << " from: " << sql;
        return nullptr;
    }
    return (T *)n;
}

#define PARSE_AS(T, sql) stmt_test::parse_as<T>((sql), T_##T)

/* A node in the compact form of parse_dump.h ("<>" for null). */
inline std::string show(const void *node)
{
    return dump_node(node);
}

/* String values joined by sep, a List element as a dotted name; other
 * elements in the compact form. */
inline std::string names(const List *l, const char *sep = ",")
{
    std::string out;
    const ListCell *c;
    foreach (c, l) {
        if (c != list_head(l))
            out += sep;
        const Node *v = (const Node *)lfirst(c);
        if (v != nullptr && IsA(v, String))
            out += strVal(v);
        else if (v != nullptr && IsA(v, List))
            out += names((const List *)v, ".");
        else
            out += show(v);
    }
    return out;
}

/* DefElem options as "name=value" (just "name" without a value), blank
 * separated; a List value is shown with names(). */
inline std::string defs(const List *l)
{
    std::string out;
    const ListCell *c;
    foreach (c, l) {
        const DefElem *d = (const DefElem *)lfirst(c);
        if (c != list_head(l))
            out += " ";
        out += d->defname;
        if (d->arg != nullptr)
            out +=
                "=" + (IsA(d->arg, List) ? "(" + names((const List *)d->arg) + ")" : show(d->arg));
    }
    return out;
}

/* The ERROR of parsing sql as "SQLSTATE message", plus " HINT: hint" when
 * there is one; "no error" when it parses. */
inline std::string parse_failure(const char *sql)
{
    return describe_parse_error(sql, false, true);
}

struct ErrorCase {
    const char *sql;
    const char *expected;
};

inline void expect_failures(const ErrorCase *cases, size_t n)
{
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(parse_failure(cases[i].sql), cases[i].expected) << cases[i].sql;
}

} // namespace stmt_test

#endif
