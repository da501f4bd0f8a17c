/* Shared helpers of the parser tests. */
#ifndef ZQ_TESTS_PARSER_TEST_UTIL_H
#define ZQ_TESTS_PARSER_TEST_UTIL_H

#include <string>

#include "tests/support/tree_dump.h"
#include "server/foundation/errcodes.h"
#include "server/nodes/list.h"
#include "server/parser/parser.h"
#include "tests/support/zq_test.h"

/* The statements of sql in the compact form, separated by "; ". */
inline std::string parse_dump(const char *sql)
{
    List *stmts = raw_parser(sql);
    std::string out;
    ListCell *l;
    foreach (l, stmts) {
        if (!out.empty())
            out += "; ";
        out += dump_node(lfirst(l));
    }
    return out;
}

/* The ERROR raised while parsing sql as "SQLSTATE message", followed by
 * " @position" (withPosition, when there is one) and " HINT: hint" (withHint,
 * when there is one); "no error" when it parses. */
inline std::string describe_parse_error(const char *sql, bool withPosition, bool withHint)
{
    ErrorData *e = zq_catch_error([&] { raw_parser(sql); });
    if (e == nullptr)
        return "no error";
    std::string out = zq_sqlstate_text(e->sqlerrcode) + " " + e->message;
    if (withPosition && e->cursorpos > 0)
        out += " @" + std::to_string(e->cursorpos);
    if (withHint && e->hint != nullptr)
        out += " HINT: " + std::string(e->hint);
    FreeErrorData(e);
    return out;
}

/* The ERROR raised while parsing sql, as "SQLSTATE message @position",
 * or "no error". */
inline std::string parse_error(const char *sql)
{
    return describe_parse_error(sql, true, false);
}

/* What fn writes to the server log (stderr), in the default verbosity. */
template <typename Fn> std::string capture_log(Fn &&fn)
{
    int saved = Log_error_verbosity;
    Log_error_verbosity = ZQERROR_DEFAULT;
    testing::internal::CaptureStderr();
    fn();
    std::string log = testing::internal::GetCapturedStderr();
    Log_error_verbosity = saved;
    return log;
}

#endif
