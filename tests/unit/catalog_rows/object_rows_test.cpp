/*
 * The rows of types, functions (with the validators), conversions, schemas
 * and large objects, on a bootstrapped cluster (the backend fixture).
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/access/heap/heapam.h"
#include "port/zq_encnames.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/zq_aggregate.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_conversion.h"
#include "server/catalog/zq_largeobject.h"
#include "server/catalog/zq_namespace.h"
#include "server/catalog/zq_operator.h"
#include "server/catalog/zq_proc.h"
#include "server/catalog/zq_type.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/value.h"
#include "server/parser/parser.h"
#include "server/transam/xact.h"
#include "server/types/oid.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

// Calls the functions that write catalog rows directly, without going through SQL commands, and
// checks the rows, OIDs and errors that result. Small helpers fill in the long argument lists so
// that a test states just what it varies. Work done in an InBackend block is still there for later
// blocks, unless AfterError discards it; several tables of refused cases depend on objects left by
// an earlier block. Within a block, CommandCounterIncrement has to come between writing a row and
// looking it up. Refusals are mostly tabulated, one fresh block per case.
constexpr Oid kPublic = 2200;

class ObjectRowsTest : public ZqBackendTest
{
};

/* A base type with the given layout (I/O functions of int4). */
Oid CreateType(const char *name, int16 len, bool byval, char storage)
{
    // The alignment is 'i' whatever the length, so the layouts tried by the tests differ just in
    // length, by-value passing and storage.
    return TypeCreate(name, kPublic, InvalidOid, 0, len, 'b', ',', F_INT4IN, F_INT4OUT,
                      InvalidOid, InvalidOid, InvalidOid, InvalidOid, InvalidOid, nullptr,
                      nullptr, byval, 'i', storage, -1, 0, false);
}

/* A function of language internal (implemented by int4pl), without a
 * validator unless one is given. */
Oid CreateFunction(const char *name, std::vector<Oid> args, Oid result, bool replace = false,
                   Oid language = INTERNALlanguageId, Oid validator = InvalidOid,
                   const char *prosrc = "int4pl")
{
    oidvector *argtypes = buildoidvector(args.data(), int(args.size()));
    // With no validator, nothing compares prosrc with the signature. That is why f100 can be
    // created with 100 arguments although int4pl takes two.
    return ProcedureCreate(name, kPublic, replace, false, result, language, validator, prosrc, "-",
                           false, false, true, 'i', argtypes, 0, 0, 0);
}

/* A qualified name list: "public" and the name. */
List *InPublic(const char *name)
{
    return list_make2(makeString(const_cast<char *>("public")), makeString(const_cast<char *>(name)));
}

// Stands for an omitted clause. It is a function because the table of refused operators holds
// function pointers, which lets the lists be built inside the backend block that uses them.
List *NoName()
{
    return NIL;
}

// A one-element list is an unqualified name, so the schema is found through the search path;
// InPublic pins it instead.
List *Names(const char *name)
{
    return list_make1(makeString(const_cast<char *>(name)));
}

/* An int4 operator implemented by the function, with a commutator and a
 * negator when named. */
void CreateOperator(const char *name, Oid left, const char *proc, List *commutator = NIL,
                    List *negator = NIL)
{
    // The right operand is int4 for every operator made here. Passing InvalidOid as left therefore
    // makes a prefix operator.
    OperatorCreate(name, kPublic, left, INT4OID, Names(proc), commutator, negator, NIL, NIL,
                   false, NIL, NIL, NIL, NIL);
}

// Finds the operator by name and left type, with int4 on the right. The defined flag is ignored,
// so shells are returned as well. The row is a copy, so there is no cache reference to release and
// a later change to the operator does not show in it; call again to see one.
Form_zq_operator OperatorRow(const char *name, Oid left)
{
    bool defined;
    Oid oid = OperatorGet(name, kPublic, left, INT4OID, &defined);
    HeapTuple tup = SearchSysCacheCopy(CACHE_OPER_BY_OID, ObjectIdGetDatum(oid), 0, 0, 0);
    EXPECT_NE(tup, nullptr) << name;
    return (Form_zq_operator)GETSTRUCT(tup);
}

// The blocks depend on their order: the second one leaves "widget" and "gadget" behind, and the
// name clashes after it need both to exist.
TEST_F(ObjectRowsTest, TypeLayoutsShellsAndNames)
{
    // Length 3 shows that a by-value size need not be a power of two. Lengths -1 and -2 are both
    // negative, yet just -1 may be combined with storage 'x'.
    const struct {
        int16 len;
        bool byval;
        char storage;
        const char *error; /* null: accepted */
    } layouts[] = {
        {8, true, 'p', "internal size 8 is invalid for passed-by-value type"},
        {3, true, 'p', nullptr},
        {-2, false, 'x', "fixed-size types must have storage PLAIN"},
        {-1, false, 'x', nullptr},
        {0, false, 'p', "invalid type internal size 0"},
    };
    for (const auto &c : layouts) {
        SCOPED_TRACE(c.len);
        InBackend([&c] {
            if (c.error != nullptr) {
                EXPECT_ZQ_ERROR(CreateType("t", c.len, c.byval, c.storage),
                                ERRCODE_INVALID_OBJECT_DEFINITION, c.error);
                // The caught error leaves the transaction unusable, so it is thrown away before
                // the block ends.
                AfterError();
            } else {
                EXPECT_NE(CreateType("t", c.len, c.byval, c.storage), InvalidOid);
                AfterError(); /* the next case takes the name again */
            }
        });
    }

    InBackend([] {
        Oid shell = TypeShellMake("widget", kPublic);
        // Without this step the shell's row would not be visible to get_typisdefined, nor to the
        // TypeCreate that has to find and fill it.
        CommandCounterIncrement();
        EXPECT_FALSE(get_typisdefined(shell));
        EXPECT_EQ(CreateType("widget", 4, true, 'p'), shell) << "the shell's OID is kept";
        CommandCounterIncrement();
        EXPECT_TRUE(get_typisdefined(shell));
        EXPECT_EQ(get_typlen(shell), 4);

        CreateType("gadget", 4, true, 'p');
    });
    // Renaming and creating are separate routes to the same name, and both must report the clash
    // in the same words.
    const std::function<void()> taken[] = {
        [] { TypeRename("widget", kPublic, "gadget"); },
        [] { CreateType("gadget", 4, true, 'p'); },
    };
    for (const auto &fn : taken) {
        InBackend([&fn] {
            EXPECT_ZQ_ERROR(fn(), ERRCODE_DUPLICATE_OBJECT, "type \"gadget\" already exists");
            AfterError();
        });
    }

    std::string longName(63, 'x');
    char *arrayName = makeArrayTypeName(longName.c_str());
    // Names hold at most 63 bytes. The underscore takes one, so 62 of the 63 x's remain and the
    // last is cut off.
    EXPECT_EQ(std::string(arrayName), "_" + std::string(62, 'x'));
    pfree(arrayName);
}

TEST_F(ObjectRowsTest, FunctionSignatures)
{
    InBackend([] {
        // 100 arguments is the largest count accepted; the f101 case below is one over. This
        // function must outlive the block, since the last refused case creates the same signature
        // again.
        EXPECT_NE(CreateFunction("f100", std::vector<Oid>(100, INT4OID), INT4OID), InvalidOid);
        // A polymorphic result is allowed because an argument is polymorphic and fixes the actual
        // type at call time. The "nopoly" case lacks such an argument and is refused.
        EXPECT_NE(CreateFunction("poly", {ANYELEMENTOID}, ANYARRAYOID), InvalidOid);
    });
    const struct {
        const char *name;
        std::vector<Oid> args;
        Oid result;
        int sqlstate;
        const char *message;
    } refused[] = {
        {"f101", std::vector<Oid>(101, INT4OID), INT4OID, ERRCODE_TOO_MANY_ARGUMENTS,
         "functions cannot have more than 100 arguments"},
        {"nopoly", {INT4OID}, ANYELEMENTOID, ERRCODE_INVALID_FUNCTION_DEFINITION,
         "cannot determine result data type"},
        {"internal_out", {INT4OID}, INTERNALOID, ERRCODE_INVALID_FUNCTION_DEFINITION,
         "unsafe use of pseudo-type \"internal\""},
        {"f100", std::vector<Oid>(100, INT4OID), INT4OID, ERRCODE_DUPLICATE_FUNCTION,
         "function \"f100\" already exists with same argument types"},
    };
    // These calls leave replace at false, which is what turns the second "f100" into a duplicate
    // instead of a replacement.
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        InBackend([&c] {
            EXPECT_ZQ_ERROR(CreateFunction(c.name, c.args, c.result), c.sqlstate, c.message);
            AfterError();
        });
    }
}

TEST_F(ObjectRowsTest, ReplacingAFunctionKeepsItsIdentity)
{
    InBackend([] {
        Oid f = CreateFunction("f", {INT4OID}, INT4OID);
        CommandCounterIncrement();
        /* Another owner, as if it had been handed over. */
        Oid other = InsertCatalogRow(ZQ_AUTHID_RELATION_ID, 0,
                                     {"other", "f", "t", "f", "f", "f", "t", "-1", nullptr, nullptr,
                                      nullptr});
        // A copy is needed because the owner is overwritten in place; a tuple from SearchSysCache
        // is shared by its readers and must not be modified.
        HeapTuple tup = SearchSysCacheCopy(CACHE_PROC_BY_OID, ObjectIdGetDatum(f), 0, 0, 0);
        ((Form_zq_proc)GETSTRUCT(tup))->proowner = other;
        Relation rel = heap_open(ZQ_PROC_RELATION_ID, RowExclusiveLock);
        // simple_heap_update writes a new row version and stores its location in tup->t_self. The
        // index entries are made from that location, so CatalogUpdateIndexes has to come second.
        simple_heap_update(rel, &tup->t_self, tup);
        CatalogUpdateIndexes(rel, tup);
        heap_close(rel, RowExclusiveLock);
        CommandCounterIncrement();

        // The body changes from int4pl to int4mi, so this is a real replacement. It must return
        // the same OID, because other rows refer to the function by it.
        EXPECT_EQ(CreateFunction("f", {INT4OID}, INT4OID, true, INTERNALlanguageId, InvalidOid,
                                 "int4mi"),
                  f);
        CommandCounterIncrement();
        HeapTuple now = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(f), 0, 0, 0);
        // The current user ran the replacement, yet the owner must still be the role set above:
        // replacing a function does not take it over.
        EXPECT_EQ(((Form_zq_proc)GETSTRUCT(now))->proowner, other);
        ReleaseSysCache(now);

        // The error is caught by hand because the hint is checked as well as the message and the
        // SQLSTATE.
        ErrorData *e = zq_catch_error([] { CreateFunction("f", {INT4OID}, TEXTOID, true); });
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->message, "cannot change return type of existing function");
        EXPECT_STREQ(e->hint, "Use DROP FUNCTION first.");
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "42P13");
        FreeErrorData(e);
        AfterError();
    });
}

TEST_F(ObjectRowsTest, Validators)
{
    InBackend([] {
        // The validator runs as part of ProcedureCreate, so its error comes out of the creating
        // call itself.
        EXPECT_ZQ_ERROR(CreateFunction("nobuiltin", {INT4OID}, INT4OID, false, INTERNALlanguageId,
                                       F_FMGR_INTERNAL_VALIDATOR, "no_such_builtin"),
                        ERRCODE_UNDEFINED_FUNCTION,
                        "there is no built-in function named \"no_such_builtin\"");
        AfterError();
        // The default prosrc, int4pl, is a built-in function, so the same validator accepts this
        // one.
        EXPECT_NE(CreateFunction("builtin", {INT4OID, INT4OID}, INT4OID, false,
                                 INTERNALlanguageId, F_FMGR_INTERNAL_VALIDATOR),
                  InvalidOid);
        // The body "SELECT 1" is valid by itself, which leaves the internal argument as the reason
        // for the refusal.
        EXPECT_ZQ_ERROR(CreateFunction("sqlint", {INTERNALOID}, INT4OID, false, SQLlanguageId,
                                       F_FMGR_SQL_VALIDATOR, "SELECT 1"),
                        ERRCODE_INVALID_FUNCTION_DEFINITION,
                        "SQL functions cannot have arguments of type internal");
        AfterError();
    });

    /* A syntax error in the body is placed in the statement: at once in a
     * dollar-quoted body, one character later per doubled quote before it
     * in a quoted one. */
    const char *body = "SELECT 1 AS \"a'b\" FROM FROM";
    // The shift is the number of extra characters that quoting puts before the error: 0 between
    // dollar signs, 1 where a'b is written a''b.
    const struct {
        std::string statement;
        int shift;
    } cases[] = {
        {std::string("CREATE FUNCTION f() RETURNS int4 AS $$") + body + "$$ LANGUAGE sql", 0},
        {std::string("CREATE FUNCTION f() RETURNS int4 AS 'SELECT 1 AS \"a''b\" FROM FROM' "
                     "LANGUAGE sql"),
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement);
        InBackend([&c, body] {
            // Parsing the bare body first gives the reference message and position, so the test
            // does not depend on the parser's exact wording or on a fixed offset.
            ErrorData *inBody = zq_catch_error([body] { raw_parser(body); });
            ASSERT_NE(inBody, nullptr);
            ASSERT_GT(inBody->cursorpos, 0);
            // The validator receives just the body; the full statement is found through this
            // global, which is how a position in the body can be turned into one in the statement.
            // It is reset right after the call, before an assertion can leave the block.
            debug_query_string = c.statement.c_str();
            ErrorData *e = zq_catch_error([body] {
                CreateFunction("f", {}, INT4OID, false, SQLlanguageId, F_FMGR_SQL_VALIDATOR, body);
            });
            debug_query_string = nullptr;
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(e->message, inBody->message);
            // find counts from 0 and cursorpos from 1, so their sum is already a position counted
            // from 1. With the error at the second FROM, position 24 of the body, the
            // dollar-quoted statement gives 38 + 24 + 0 = 62 and the quoted one 37 + 24 + 1 = 62.
            int bodyStart = int(c.statement.find("SELECT"));
            EXPECT_EQ(e->cursorpos, bodyStart + inBody->cursorpos + c.shift);
            // A zero internalpos shows that the position was moved to the statement and not
            // reported against the body.
            EXPECT_EQ(e->internalpos, 0);
            AfterError();
        });
    }
}

TEST(OperatorNames, Validity)
{
    const struct {
        const char *name;
        bool valid;
    } names[] = {
        {"+", true},   {"-", true},   {"#-", true},  {"<>", true}, {"*-", false},
        {"!=", false}, {"/*", false}, {"--", false}, {"a", false}, {"", false},
    };
    for (const auto &c : names)
        EXPECT_EQ(validOperatorName(c.name), c.valid) << c.name;
}

TEST_F(ObjectRowsTest, OperatorsShellsAndLinks)
{
    InBackend([] {
        /* <<< names >>> as its commutator: a shell with swapped operands,
         * filled later under the same OID. */
        CreateOperator("<<<", INT4OID, "int4lt", InPublic(">>>"));
        CommandCounterIncrement();
        bool defined;
        Oid shell = OperatorGet(">>>", kPublic, INT4OID, INT4OID, &defined);
        ASSERT_NE(shell, InvalidOid);
        // The shell has an OID but no function yet; OperatorGet tells the two states apart through
        // this flag, not through the OID.
        EXPECT_FALSE(defined);
        Oid lt = OperatorGet("<<<", kPublic, INT4OID, INT4OID, &defined);
        EXPECT_EQ(OperatorRow("<<<", INT4OID)->oprcom, shell);
        EXPECT_EQ(OperatorRow(">>>", INT4OID)->oprcom, lt) << "linked back";
        CreateOperator(">>>", INT4OID, "int4gt");
        CommandCounterIncrement();
        // The row of <<< already stores this OID as its commutator. Filling the shell in place
        // keeps that link valid, where a new OID would leave it pointing at the shell.
        EXPECT_EQ(OperatorGet(">>>", kPublic, INT4OID, INT4OID, &defined), shell);
        EXPECT_TRUE(defined);
        EXPECT_EQ(OperatorRow(">>>", INT4OID)->oprresult, BOOLOID);

        /* Its own commutator. */
        CreateOperator("=#=", INT4OID, "int4eq", InPublic("=#="));
        CommandCounterIncrement();
        // An operator that names itself has no OID yet when its clause is read, so the link has to
        // end up at the row being created and not at a separate shell.
        Oid self = OperatorGet("=#=", kPublic, INT4OID, INT4OID, &defined);
        EXPECT_EQ(OperatorRow("=#=", INT4OID)->oprcom, self);
    });
    // Being one's own commutator is accepted above, while "===" as its own negator is refused.
    // "#-" has no left operand, and so has nothing to swap.
    const struct {
        const char *name;
        Oid left;
        List *(*commutator)();
        List *(*negator)();
        int sqlstate;
        const char *message;
    } refused[] = {
        {"*-", INT4OID, NoName, NoName, ERRCODE_INVALID_NAME,
         "\"*-\" is not a valid operator name"},
        {"!=", INT4OID, NoName, NoName, ERRCODE_INVALID_NAME,
         "\"!=\" is not a valid operator name"},
        {"===", INT4OID, NoName, [] { return InPublic("==="); },
         ERRCODE_INVALID_FUNCTION_DEFINITION, "operator cannot be its own negator or sort operator"},
        {"#-", InvalidOid, [] { return InPublic("#-"); }, NoName,
         ERRCODE_INVALID_FUNCTION_DEFINITION, "only binary operators can have commutators"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        InBackend([&c] {
            // The two list functions are called here, inside the backend, and not when the table
            // is built.
            EXPECT_ZQ_ERROR(CreateOperator(c.name, c.left, "int4eq", c.commutator(), c.negator()),
                            c.sqlstate, c.message);
            AfterError();
        });
    }
    /* A prefix operator named with a trailing minus is accepted. */
    InBackend([] { CreateOperator("#-", InvalidOid, "int4um"); });
}

TEST_F(ObjectRowsTest, Aggregates)
{
    InBackend([] {
        /* A strict transition function without an initial value: the
         * input type is the transition type. */
        AggregateCreate("total", kPublic, INT4OID, Names("int4pl"), NIL, NIL, INT4OID, nullptr);
        /* Over any input the transition function takes the state only. */
        AggregateCreate("tally", kPublic, ANYOID, Names("int4inc"), NIL, NIL, INT4OID, "0");
        CommandCounterIncrement();
        const Oid any = ANYOID;
        // An aggregate also has a row among the functions, keyed by name, argument types and
        // schema, so the lookup needs an oidvector holding the declared input type, here "any".
        HeapTuple proc =
            SearchSysCache(CACHE_PROC_BY_NAME_ARGS_NSP, CStringGetDatum("tally"),
                           PointerGetDatum(buildoidvector(&any, 1)), ObjectIdGetDatum(kPublic), 0);
        ASSERT_NE(proc, nullptr);
        EXPECT_TRUE(((Form_zq_proc)GETSTRUCT(proc))->proisagg);
        EXPECT_EQ(((Form_zq_proc)GETSTRUCT(proc))->prorettype, INT4OID);
        ReleaseSysCache(proc);
    });
    // With no initial value, a strict function needs the first input as its starting state, which
    // fails for int2 input and an int4 state. In the last case the function is looked up by state
    // type and then input type, hence "bigint, integer".
    const struct {
        const char *transfn;
        Oid input, transtype;
        int sqlstate;
        const char *message;
    } refused[] = {
        {"int42pl", INT2OID, INT4OID, ERRCODE_INVALID_FUNCTION_DEFINITION,
         "must not omit initial value when transition function is strict and transition type "
         "is not compatible with input type"},
        {"int4pl", INT4OID, ANYELEMENTOID, ERRCODE_INVALID_FUNCTION_DEFINITION,
         "cannot determine transition data type"},
        {"int4pl", INT4OID, INT8OID, ERRCODE_UNDEFINED_FUNCTION,
         "function int4pl(bigint, integer) does not exist"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.message);
        InBackend([&c] {
            EXPECT_ZQ_ERROR(AggregateCreate("agg", kPublic, c.input, Names(c.transfn), NIL, NIL,
                                            c.transtype, nullptr),
                            c.sqlstate, c.message);
            AfterError();
        });
    }
}

TEST_F(ObjectRowsTest, ConversionsSchemasAndLargeObjects)
{
    InBackend([] {
        Oid a = NamespaceCreate("a", GetUserId());
        Oid b = NamespaceCreate("b", GetUserId());
        CommandCounterIncrement();

        ConversionCreate("one", a, GetUserId(), ZQ_UTF8, ZQ_LATIN1, F_INT4PL, true);
        CommandCounterIncrement();
        // FindDefaultConversion returns the OID of the conversion's function, whereas
        // FindConversion below returns that of the conversion itself.
        EXPECT_EQ(FindDefaultConversion(a, ZQ_UTF8, ZQ_LATIN1), (Oid)F_INT4PL);
        EXPECT_NE(ConversionCreate("two", b, GetUserId(), ZQ_UTF8, ZQ_LATIN1, F_INT4PL, true),
                  InvalidOid)
            << "another schema may have its own default";
        EXPECT_NE(FindConversion("one", a), InvalidOid);
        // The name "two" is still free in schema a, so what clashes is the default flag for the
        // same pair of encodings. The AfterError that follows discards both schemas along with
        // their conversions.
        EXPECT_ZQ_ERROR(ConversionCreate("two", a, GetUserId(), ZQ_UTF8, ZQ_LATIN1, F_INT4PL, true),
                        ERRCODE_DUPLICATE_OBJECT,
                        "default conversion for UTF8 to LATIN1 already exists");
        AfterError();
    });
    // AfterError separates the checks, since a caught error must be cleared before the same block
    // can do more catalog work.
    InBackend([] {
        EXPECT_ZQ_ERROR(NamespaceCreate("public", GetUserId()), ERRCODE_DUPLICATE_SCHEMA,
                        "schema \"public\" already exists");
        AfterError();
        EXPECT_ZQ_ERROR(LargeObjectDrop(54321), ERRCODE_UNDEFINED_OBJECT,
                        "large object 54321 does not exist");
        AfterError();
        LargeObjectCreate(54321);
        CommandCounterIncrement();
        EXPECT_TRUE(LargeObjectExists(54321));
        LargeObjectDrop(54321);
        // The deletion, like the insertion before it, shows up in lookups just after the command
        // counter has moved on.
        CommandCounterIncrement();
        EXPECT_FALSE(LargeObjectExists(54321));
    });
}

} // namespace
