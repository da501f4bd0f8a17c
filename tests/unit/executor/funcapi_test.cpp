/*
 * Result-type classification of functions and expressions: OUT parameters
 * make a row descriptor (named or column1, column2, ...), a single OUT
 * parameter a scalar with its name, polymorphic OUT columns resolve from
 * the call (asked of the function's declaration, of a call expression, or
 * by the running function itself), and the descriptors of functions in
 * FROM.
 */
#include "server/catalog/catalog_oids.h"
#include "server/executor/funcapi.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

/* A catalog function with the given argument arrays (text forms, null for
 * none), returning rettype. */
Oid AddFunction(const char *name, const char *rettype, const char *argtypes,
                const char *allargtypes, const char *modes, const char *names)
{
    int nargs = 0;
    for (const char *p = argtypes; *p; p++)
        nargs += (*p != ' ' && (p == argtypes || p[-1] == ' '));
    std::string nargsText = std::to_string(nargs);
    return ZqBackendTest::InsertCatalogRow(
        ZQ_PROC_RELATION_ID, 0,
        {name, "11", "10", "12", "f", "f", "t", "f", "i", nargsText.c_str(), rettype, argtypes,
         allargtypes, modes, names, "int4abs", "-", nullptr});
}

std::string Columns(TupleDesc desc)
{
    std::string out;
    for (int i = 0; i < desc->natts; i++)
        out += std::string(i ? "," : "") + NameStr(desc->attrs[i]->attname) + ":" +
               std::to_string(desc->attrs[i]->atttypid);
    return out;
}

} // namespace

TEST_F(ExecutorTest, ResultTypesOfFunctionsWithOutParameters)
{
    InBackend([] {
        Oid named = AddFunction("f_named", "2249", "23", "{23,23,25}", "{i,o,o}", "{p,x,y}");
        Oid unnamed = AddFunction("f_unnamed", "2249", "", "{23,25}", "{o,o}", nullptr);
        Oid single = AddFunction("f_single", "23", "23", "{23,23}", "{i,o}", "{p,result}");
        Oid poly = AddFunction("f_poly", "2249", "2277", "{2277,2283,23}", "{i,o,o}", "{arr,e,n}");
        Oid record = AddFunction("f_record", "2249", "", nullptr, nullptr, nullptr);

        Oid rettype;
        TupleDesc desc;
        EXPECT_EQ(get_func_result_type(named, &rettype, &desc), TypeFuncComposite);
        EXPECT_EQ(rettype, (Oid)RECORDOID);
        EXPECT_EQ(Columns(desc), "x:23,y:25");
        EXPECT_GE(desc->tdtypmod, 0); /* registered as an anonymous record type */
        EXPECT_EQ(get_func_result_type(unnamed, &rettype, &desc), TypeFuncComposite);
        EXPECT_EQ(Columns(desc), "column1:23,column2:25");
        EXPECT_EQ(get_func_result_type(single, &rettype, &desc), TypeFuncScalar);
        EXPECT_EQ(desc, nullptr);
        char *resname = get_func_result_name(single);
        ASSERT_NE(resname, nullptr);
        EXPECT_STREQ(resname, "result");
        EXPECT_EQ(get_func_result_name(named), nullptr);
        /* Polymorphic columns: unresolved without a call, from the call's
         * int4[] argument with one. */
        EXPECT_EQ(get_func_result_type(poly, &rettype, &desc), TypeFuncRecord);
        FuncExpr *call = makeNode(FuncExpr);
        call->funcid = poly;
        call->funcresulttype = RECORDOID;
        call->args = list_make1(makeNullConst(INT4ARRAYOID));
        EXPECT_EQ(get_expr_result_type((Node *)call, &rettype, &desc), TypeFuncComposite);
        EXPECT_EQ(Columns(desc), "e:23,n:23");
        EXPECT_EQ(get_func_result_type(record, &rettype, &desc), TypeFuncRecord);
        EXPECT_EQ(desc, nullptr);

        /* The same questions asked by a running function of its own call:
         * OUT parameters, polymorphic columns from the call expression, and
         * a record result described by the caller's expected row. */
        auto ofCall = [&](Oid fn, Node *expr, SetResultInfo *rsi) {
            FmgrInfo flinfo;
            fmgr_info(fn, &flinfo);
            flinfo.fn_expr = expr;
            FunctionCallInfoData fcinfo;
            InitFunctionCallInfoData(fcinfo, &flinfo, 0, nullptr, (Node *)rsi);
            return get_call_result_type(&fcinfo, &rettype, &desc);
        };
        EXPECT_EQ(ofCall(named, nullptr, nullptr), TypeFuncComposite);
        EXPECT_EQ(Columns(desc), "x:23,y:25");
        EXPECT_EQ(ofCall(poly, (Node *)call, nullptr), TypeFuncComposite);
        EXPECT_EQ(Columns(desc), "e:23,n:23");
        SetResultInfo *rsi = makeNode(SetResultInfo);
        EXPECT_EQ(ofCall(record, nullptr, rsi), TypeFuncRecord);
        rsi->expectedDesc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(rsi->expectedDesc, 1, "r", TEXTOID, -1, 0);
        EXPECT_EQ(ofCall(record, nullptr, rsi), TypeFuncComposite);
        EXPECT_EQ(Columns(desc), "r:25");
    });
}

TEST_F(ExecutorTest, TypeClassesAndDescriptorsOfFunctionsInFrom)
{
    InBackend([] {
        struct {
            Oid type;
            TypeFuncClass cls;
        } classes[] = {{INT4OID, TypeFuncScalar}, {VOIDOID, TypeFuncScalar},
                       {RECORDOID, TypeFuncRecord}, {ANYELEMENTOID, TypeFuncOther},
                       {81 /* zq_proc's row type */, TypeFuncComposite}, {99999, TypeFuncOther}};
        for (auto &c : classes)
            EXPECT_EQ(get_type_func_class(c.type), c.cls) << c.type;

        TupleDesc desc = TypeGetTupleDesc(INT4OID, list_make1(makeString(pstrdup("n"))));
        EXPECT_EQ(Columns(desc), "n:23");
        EXPECT_ZQ_ERROR(TypeGetTupleDesc(INT4OID, list_make2(makeString(pstrdup("a")),
                                                             makeString(pstrdup("b")))),
                        ERRCODE_DATATYPE_MISMATCH,
                        "number of aliases does not match number of columns");
        EXPECT_ZQ_ERROR(TypeGetTupleDesc(INT4OID, NIL), ERRCODE_DATATYPE_MISMATCH,
                        "no column alias was provided");
        EXPECT_ZQ_ERROR(TypeGetTupleDesc(RECORDOID, NIL), ERRCODE_DATATYPE_MISMATCH,
                        "could not determine row description for function returning record");
        desc = RelationNameGetTupleDesc("zq_catalog.zq_am");
        EXPECT_STREQ(NameStr(desc->attrs[0]->attname), "amname");
    });
}
