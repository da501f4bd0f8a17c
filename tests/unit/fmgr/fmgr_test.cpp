// Function lookup and calls: built-ins, C functions of a loaded module, the
// old-style adapter, security definers and the convenience call families.
#include <unistd.h>

#include <map>
#include <string>

#include "server/catalog/catalog_oids.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/fmgrtab.h"
#include "server/foundation/miscadmin.h"
#include "tests/support/zq_test.h"

namespace
{

/* A stand-in function catalog. */
std::map<Oid, FmgrProcRow> procs;
// Source text and library name by function OID, kept apart from the rows because a row holds bare
// pointers. The strings here own the text, so an entry must not be changed or erased while a
// fetched row is in use.
std::map<Oid, std::string> srcs, bins;

// Copies the stored row and points its two text fields into the maps. An unknown OID gives false,
// which callers see as a "cache lookup failed for function" error.
bool fetch_proc(Oid id, FmgrProcRow *row)
{
    auto it = procs.find(id);
    if (it == procs.end())
        return false;
    *row = it->second;
    // Tested with count first, because operator[] alone would insert an empty string and turn a
    // missing source into a non-null one.
    row->prosrc = srcs.count(id) ? srcs[id].c_str() : nullptr;
    row->probin = bins.count(id) ? bins[id].c_str() : nullptr;
    return true;
}

// Gives the same answer for every type, so no test needs type rows.
char typstorage(Oid)
{
    return 'p';
}

/* Language 99 is handled by the built-in function F_GETDATABASEENCODING;
 * language 98 by the old-style module function. */
bool fetch_language_handler(Oid lang, Oid *handler)
{
    if (lang == 99)
        *handler = F_GETDATABASEENCODING;
    else if (lang == 98)
        *handler = 9002;
    else
        return false;
    // Any language but 98 and 99 has returned false by now; function 9016 uses language 97 to
    // reach that failure.
    return true;
}

const FmgrCatalogAccess test_access = {fetch_proc, fetch_language_handler, typstorage};

// Registers one strict function. A null src or bin adds no map entry, so fetch_proc reports a null
// pointer for it; an older entry under the same OID would stay, which is why SetUp clears all
// three maps first.
void add_proc(Oid id, Oid lang, const char *src, const char *bin, int nargs, bool secdef = false,
              Oid owner = 10)
{
    FmgrProcRow row{};
    row.pronargs = (int16)nargs;
    row.proisstrict = true;
    row.prosecdef = secdef;
    row.prolang = lang;
    row.proowner = owner;
    // Stands for the row version. LookupFailures raises it to 3 to present a changed row.
    row.xmin = 2;
    procs[id] = row;
    if (src)
        srcs[id] = src;
    if (bin)
        bins[id] = bin;
}

// Gives each test a fresh set of functions numbered 9001 to 9016, each built to reach one lookup
// path or one failure, and detaches the catalog again afterwards. Tests refer to the functions by
// these numbers, so changing a row here changes what they prove.
class FmgrTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // This directory is what $libdir expands to, so both "$libdir/zq_fmgr_test" and the bare
        // name found through the search path lead to the test module.
        strncpy(pkglib_path, ZQ_TEST_LIBDIR, MAXZQPATH - 1);
        Dynamic_library_path = (char *)"$libdir";
        fmgr_catalog_access = &test_access;
        procs.clear();
        srcs.clear();
        bins.clear();
        add_proc(9001, ClanguageId, "fmgrtest_add", "$libdir/zq_fmgr_test", 2);
        add_proc(9002, ClanguageId, "fmgrtest_old_add", "zq_fmgr_test", 2);
        add_proc(9003, ClanguageId, "fmgrtest_v2", "zq_fmgr_test", 0);
        add_proc(9004, ClanguageId, "fmgrtest_nullinfo", "zq_fmgr_test", 0);
        add_proc(9005, ClanguageId, "fmgrtest_null", "zq_fmgr_test", 0);
        // One argument more than the 16 the old-style adapter accepts.
        add_proc(9006, ClanguageId, "fmgrtest_old_add", "zq_fmgr_test", 17);
        // The one security definer, owned by user 77 so that its owner differs from the calling
        // user 10.
        add_proc(9007, ClanguageId, "fmgrtest_whoami", "zq_fmgr_test", 1, true, 77);
        add_proc(9008, INTERNALlanguageId, "no_such_builtin", nullptr, 0);
        add_proc(9009, INTERNALlanguageId, "getdatabaseencoding", nullptr, 0);
        add_proc(9010, ClanguageId, "no_such_symbol", "zq_fmgr_test", 0);
        add_proc(9011, ClanguageId, "fmgrtest_add", "$libdir/no_such_module", 2);
        add_proc(9012, ClanguageId, "fmgrtest_old_one", "zq_fmgr_test", 1);
        // One argument more than the 100 that fmgr() accepts.
        add_proc(9013, INTERNALlanguageId, "getdatabaseencoding", nullptr, 101);
        add_proc(9014, 99, "body", nullptr, 0);
        add_proc(9015, 98, "body", nullptr, 0);
        add_proc(9016, 97, "body", nullptr, 0);
        // The caller's identity that the security definer test expects to find restored.
        SetUserId(10);
    }
    void TearDown() override
    {
        // Static because the global pointer set below outlives this call.
        static const FmgrCatalogAccess none = {nullptr, nullptr, nullptr};
        fmgr_catalog_access = &none;
        // Each test registers the same OIDs with the same xmin, so an entry left behind could pass
        // for a current one in the next test.
        clear_external_function_hash(nullptr); /* the cache of looked-up C functions */
    }
};

} // namespace

TEST_F(FmgrTest, BuiltinsAreFoundWithoutTheCatalog)
{
    fmgr_catalog_access = &test_access;
    FmgrInfo finfo;
    Oid first = fmgr_builtins[0].foid;
    Oid last = fmgr_builtins[fmgr_nbuiltins - 1].foid;
    for (Oid oid : {first, last}) {
        fmgr_info(oid, &finfo);
        EXPECT_EQ(finfo.fn_oid, oid);
        EXPECT_NE(finfo.fn_addr, nullptr);
    }
    fmgr_info(F_GETDATABASEENCODING, &finfo);
    EXPECT_EQ(finfo.fn_addr, &getdatabaseencoding);
    EXPECT_EQ(finfo.fn_nargs, 0);
    EXPECT_TRUE(finfo.fn_strict);

    // Between two rows: the lookup falls through to the catalog.
    EXPECT_ZQ_ERROR(fmgr_info(first + 1 == fmgr_builtins[1].foid ? 9999 : first + 1, &finfo),
                    ERRCODE_INTERNAL_ERROR,
                    (std::string("cache lookup failed for function ") +
                     std::to_string(first + 1 == fmgr_builtins[1].foid ? 9999 : first + 1))
                        .c_str());

    EXPECT_EQ(fmgr_internal_function("getdatabaseencoding"), (Oid)F_GETDATABASEENCODING);
    EXPECT_EQ(fmgr_internal_function("no_such_builtin"), InvalidOid);
}

TEST_F(FmgrTest, InternalLanguageRows)
{
    FmgrInfo finfo;
    // The row's source text names the built-in, so the address is the built-in's while fn_oid
    // stays the OID that was asked for.
    fmgr_info(9009, &finfo);
    EXPECT_EQ(finfo.fn_addr, &getdatabaseencoding);
    EXPECT_EQ(finfo.fn_oid, 9009u);
    EXPECT_ZQ_ERROR(fmgr_info(9008, &finfo), ERRCODE_UNDEFINED_FUNCTION,
                    "internal function \"no_such_builtin\" is not in internal lookup table");
}

TEST_F(FmgrTest, ModuleFunctionIsLoadedByNameAndCalled)
{
    FmgrInfo finfo;
    fmgr_info(9001, &finfo);
    EXPECT_EQ(finfo.fn_oid, 9001u);
    // Null because the module supplies an info function for this symbol; the old-style adapter is
    // what fills fn_extra in the next test.
    EXPECT_EQ(finfo.fn_extra, nullptr);
    EXPECT_EQ(DatumGetInt32(FunctionCall2(&finfo, Int32GetDatum(40), Int32GetDatum(2))), 42);
    // The second lookup comes from the cache and gives the same entry point.
    FmgrInfo again;
    fmgr_info(9001, &again);
    EXPECT_EQ(again.fn_addr, finfo.fn_addr);
    // This form does its own lookup by OID; -1 + 1 gives 0.
    EXPECT_EQ(DatumGetInt32(OidFunctionCall2(9001, Int32GetDatum(-1), Int32GetDatum(1))), 0);
}

TEST_F(FmgrTest, FunctionWithoutInfoUsesTheOldConvention)
{
    FmgrInfo finfo;
    fmgr_info(9002, &finfo);
    // The adapter keeps its own data here, which it needs to reach the real function.
    EXPECT_NE(finfo.fn_extra, nullptr);
    EXPECT_EQ(DatumGetInt32(FunctionCall2(&finfo, Int32GetDatum(5), Int32GetDatum(6))), 11);

    // The one-argument form shares the null flag by reference.
    FmgrInfo one;
    fmgr_info(9012, &one);
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, &one, 1, nullptr, nullptr);
    fcinfo.arg[0] = Int32GetDatum(-3);
    fcinfo.argnull[0] = false;
    // Invoked directly, since the FunctionCall family turns a null result into an error and the
    // flag could not be inspected. The argument -3 makes the function set it.
    FunctionCallInvoke(&fcinfo);
    EXPECT_TRUE(fcinfo.isnull);

    // A copy carries the adapter's data into the new context.
    FmgrInfo copy;
    fmgr_info_copy(&copy, &finfo, CurrentMemoryContext);
    EXPECT_NE(copy.fn_extra, finfo.fn_extra);
    EXPECT_EQ(DatumGetInt32(FunctionCall2(&copy, Int32GetDatum(1), Int32GetDatum(2))), 3);

    FmgrInfo many;
    // The lookup accepts 17 arguments; the limit is enforced only when the function is called.
    fmgr_info(9006, &many);
    FunctionCallInfoData big;
    InitFunctionCallInfoData(big, &many, 17, nullptr, nullptr);
    for (int i = 0; i < 17; i++) {
        big.arg[i] = 0;
        big.argnull[i] = false;
    }
    EXPECT_ZQ_ERROR(FunctionCallInvoke(&big), ERRCODE_TOO_MANY_ARGUMENTS,
                    "function 9006 has too many arguments (17, maximum is 16)");
}

TEST_F(FmgrTest, LookupFailures)
{
    FmgrInfo finfo;
    // The info function's name is the symbol with "zq_finfo_" in front, and the errors name that
    // function, not the symbol.
    EXPECT_ZQ_ERROR(fmgr_info(9003, &finfo), ERRCODE_INVALID_PARAMETER_VALUE,
                    "unrecognized API version 2 reported by info function "
                    "\"zq_finfo_fmgrtest_v2\"");
    EXPECT_ZQ_ERROR(fmgr_info(9004, &finfo), ERRCODE_INTERNAL_ERROR,
                    "null result from info function \"zq_finfo_fmgrtest_nullinfo\"");
    // The row says only "zq_fmgr_test"; the message shows the resolved file, with the directory
    // and the .so suffix added. When no file is found, as for 9011, the message keeps the name as
    // given.
    std::string path = std::string(ZQ_TEST_LIBDIR) + "/zq_fmgr_test.so";
    EXPECT_ZQ_ERROR(
        fmgr_info(9010, &finfo), ERRCODE_UNDEFINED_FUNCTION,
        ("could not find function \"no_such_symbol\" in file \"" + path + "\"").c_str());
    EXPECT_ZQ_ERROR(fmgr_info(9011, &finfo), ERRCODE_UNDEFINED_FILE,
                    "could not access file \"$libdir/no_such_module\": No such file or directory");
    // With its map entry gone, fetch_proc hands out a null source for a row that still exists.
    srcs.erase(9001);
    procs[9001].xmin = 3; // a new row version: the cached entry no longer counts
    EXPECT_ZQ_ERROR(fmgr_info(9001, &finfo), ERRCODE_INTERNAL_ERROR,
                    "null prosrc for function 9001");
}

TEST_F(FmgrTest, OtherLanguagesGoThroughTheirHandler)
{
    FmgrInfo finfo;
    // Language 99 names the built-in as its handler, so the handler's address is stored instead of
    // one for the function's own body.
    fmgr_info(9014, &finfo);
    EXPECT_EQ(finfo.fn_addr, &getdatabaseencoding);
    EXPECT_EQ(finfo.fn_oid, 9014u); // the handler finds the function by this OID
    // The handler for language 98 is function 9002, which has no info function. An old-style
    // function receives plain arguments and no call info, so it could not learn which function it
    // is to run.
    EXPECT_ZQ_ERROR(fmgr_info(9015, &finfo), ERRCODE_INTERNAL_ERROR,
                    "language 98 has old-style handler");
    EXPECT_ZQ_ERROR(fmgr_info(9016, &finfo), ERRCODE_INTERNAL_ERROR,
                    "cache lookup failed for language 97");
}

TEST_F(FmgrTest, NullResultsOfConvenienceCalls)
{
    FmgrInfo finfo;
    fmgr_info(9005, &finfo);
    EXPECT_ZQ_ERROR(FunctionCall1(&finfo, 0), ERRCODE_INTERNAL_ERROR,
                    "function 9005 returned NULL");
    // A direct call has an address but no OID, so its message prints the pointer. The expected
    // text is built at run time because the module's load address varies.
    ZQFunction fn = finfo.fn_addr;
    char expected[64];
    snprintf(expected, sizeof(expected), "function %p returned NULL", (void *)fn);
    EXPECT_ZQ_ERROR(DirectFunctionCall2(fn, 0, 0), ERRCODE_INTERNAL_ERROR, expected);
    // The count is taken from the catalog row, not from the call, which passes no arguments at
    // all.
    EXPECT_ZQ_ERROR(fmgr(9013), ERRCODE_TOO_MANY_ARGUMENTS,
                    "function 9013 has too many arguments (101, maximum is 100)");
}

TEST_F(FmgrTest, SecurityDefinerRunsAsOwnerAndRestoresTheCaller)
{
    FmgrInfo finfo;
    fmgr_info(9007, &finfo);
    // Argument 0 makes the function return the current user, here the owner 77; argument 1 makes
    // it raise an error that names that user.
    EXPECT_EQ(DatumGetObjectId(FunctionCall1(&finfo, Int32GetDatum(0))), 77u);
    EXPECT_EQ(GetUserId(), 10u);
    EXPECT_ZQ_ERROR(FunctionCall1(&finfo, Int32GetDatum(1)), ERRCODE_INTERNAL_ERROR,
                    "whoami failed as 77");
    // The caller must be restored on the error path too, where the function does not return
    // normally.
    EXPECT_EQ(GetUserId(), 10u);
    // The lookup data must still describe the security definer after a failed call, so that it can
    // be used again.
    EXPECT_EQ(finfo.fn_oid, 9007u);
    // Looked up ignoring security, the function runs as the caller.
    FmgrInfo plain;
    fmgr_info_cxt_security(9007, &plain, CurrentMemoryContext, true);
    EXPECT_EQ(DatumGetObjectId(FunctionCall1(&plain, Int32GetDatum(0))), 10u);
}

TEST_F(FmgrTest, LibraryPathSearch)
{
    // A trailing colon is accepted but a leading one is an error, and a directory without the file
    // is passed over for the next. The macro must end at a separator, so "$libdirx" is rejected
    // and not read as $libdir followed by "x".
    struct {
        const char *path;
        const char *file;
        const char *error; // null: found
    } cases[] = {
        {"$libdir", "zq_fmgr_test", nullptr},
        {"$libdir:", "zq_fmgr_test", nullptr},
        {"/nonexistent:$libdir", "zq_fmgr_test", nullptr},
        {":/usr/lib", "zq_fmgr_test",
         "zero-length component in parameter \"dynamic_library_path\""},
        {"relative/dir", "zq_fmgr_test",
         "component in parameter \"dynamic_library_path\" is not an absolute path"},
        {"$libdirx/a", "zq_fmgr_test", "invalid macro name in dynamic library path: $libdirx/a"},
    };
    for (const auto &c : cases) {
        // The file name has no directory part, so it is looked for in each component of this path.
        Dynamic_library_path = (char *)c.path;
        if (c.error == nullptr) {
            EXPECT_NE(load_external_function(c.file, "fmgrtest_add", true, nullptr), nullptr)
                << c.path;
        } else {
            EXPECT_ZQ_ERROR(load_external_function(c.file, "fmgrtest_add", true, nullptr),
                            ERRCODE_INVALID_NAME, c.error);
        }
    }
    // A valid search path again, so the next error can only come from the macro in the file name
    // itself.
    Dynamic_library_path = (char *)"$libdir";
    EXPECT_ZQ_ERROR(load_external_function("$libdirx/zq_fmgr_test", nullptr, false, nullptr),
                    ERRCODE_INVALID_NAME,
                    "invalid macro name in dynamic library path: $libdirx/zq_fmgr_test");
    // With false as third argument a missing symbol gives null, where the table above passes true
    // to have failures raised.
    EXPECT_EQ(load_external_function("zq_fmgr_test", "no_such_symbol", false, nullptr), nullptr);
}

TEST_F(FmgrTest, OneEntryPerFileAndReload)
{
    // A symbolic link reaches the same file: one entry, one handle.
    char dir[] = "/tmp/zqfmgrXXXXXX";
    // mkdtemp replaces the X characters in place, so dir must be a writable array and holds the
    // real name from here on.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string link = std::string(dir) + "/alias.so";
    std::string target = std::string(ZQ_TEST_LIBDIR) + "/zq_fmgr_test.so";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    void *h1 = nullptr, *h2 = nullptr;
    // A null function name loads the library and resolves no symbol; the handle comes back through
    // the last argument.
    load_external_function("$libdir/zq_fmgr_test", nullptr, false, &h1);
    load_external_function(link.c_str(), nullptr, false, &h2);
    EXPECT_EQ(h1, h2);

    // Reloading forgets cached C functions; the next lookup searches the
    // reloaded library and still works.
    FmgrInfo finfo;
    fmgr_info(9001, &finfo);
    // Reloads through the link although function 9001 names the file by its $libdir path, so the
    // reload has to recognise both names as one library.
    load_file(link.c_str());
    fmgr_info(9001, &finfo);
    EXPECT_EQ(DatumGetInt32(FunctionCall2(&finfo, Int32GetDatum(2), Int32GetDatum(3))), 5);
    // The link goes first, because rmdir removes only an empty directory.
    unlink(link.c_str());
    rmdir(dir);
}
