/*
 * The repairs of old "opaque" declarations (SetFunctionArgType,
 * SetFunctionReturnType), which CREATE TYPE and CREATE TRIGGER reach
 * without an SQL path of their own yet: only an opaque argument or result
 * may change, and the function keeps its OID under its new signature.
 */
#include <string>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/commands/defrem.h"
#include "server/nodes/value.h"
#include "server/parser/parse_func.h"
#include "server/parser/parser.h"
#include "server/process/dest.h"
#include "server/process/utility.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

class DefremTest : public ZqBackendTest
{
};

void RunUtility(const char *sql)
{
    ListCell *lc;
    // The statements go from the raw parser straight to the dispatcher, with no parse analysis
    // between.
    foreach (lc, raw_parser(sql)) {
        ProcessUtility((Node *)lfirst(lc), nullptr, None_Receiver, nullptr);
        CommandCounterIncrement();
    }
}

Oid OldIn(Oid arg0, Oid arg1)
{
    Oid args[2] = {arg0, arg1};
    // The final true makes a missing function return an invalid OID instead of raising an error,
    // which the check of the old signature needs.
    return LookupFuncName(list_make1(makeString(const_cast<char *>("old_in"))), 2, args, true);
}

TEST_F(DefremTest, OpaqueRepairs)
{
    InBackend([] {
        RunUtility("CREATE FUNCTION old_in(opaque, int4) RETURNS opaque AS 'int4in' LANGUAGE internal");
        Oid func = OldIn(OPAQUEOID, INT4OID);
        ASSERT_TRUE(OidIsValid(func));
        // Committed first, so that the function survives the errors raised on purpose below.
        CommitTransactionCommand();
        StartTransactionCommand();

        std::string noArg = "function " + std::to_string(func) + " doesn't take OPAQUE";
        // With two arguments, -1 and 2 lie outside the list and 1 is the int4. All three must give
        // the same error and change nothing.
        for (int index : {-1, 1, 2}) {
            SCOPED_TRACE("argument " + std::to_string(index));
            EXPECT_ZQ_ERROR(SetFunctionArgType(func, index, CSTRINGOID), ERRCODE_INTERNAL_ERROR,
                            noArg.c_str());
            AfterError();
        }

        SetFunctionArgType(func, 0, CSTRINGOID);
        SetFunctionReturnType(func, INT4OID);
        CommandCounterIncrement();
        // The new signature finds the same OID and the old one finds nothing, so the row was
        // changed in place and anything that refers to the function still holds.
        EXPECT_EQ(OldIn(CSTRINGOID, INT4OID), func);
        EXPECT_FALSE(OidIsValid(OldIn(OPAQUEOID, INT4OID)));
        EXPECT_EQ(get_func_rettype(func), (Oid)INT4OID);
        // Keeps the repaired signature through the errors that follow.
        CommitTransactionCommand();
        StartTransactionCommand();

        // Argument 0 is cstring by now, so a second repair is refused just as for an argument that
        // never was opaque.
        EXPECT_ZQ_ERROR(SetFunctionArgType(func, 0, INT4OID), ERRCODE_INTERNAL_ERROR,
                        noArg.c_str());
        AfterError();
        EXPECT_ZQ_ERROR(SetFunctionReturnType(func, INT4OID), ERRCODE_INTERNAL_ERROR,
                        ("function " + std::to_string(func) + " doesn't return OPAQUE").c_str());
        AfterError();
    });
}

} // namespace
