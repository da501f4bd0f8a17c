/*
 * The backend fixture (see backend_fixture.h).
 */
#include "tests/support/backend_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server/catalog/catalog.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/datadir.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/process/portal.h"
#include "server/foundation/guc.h"
#include "server/init/postinit.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/ipc.h"
#include "server/storage/ipci.h"
#include "server/storage/proc.h"
#include "server/storage/sinval.h"
#include "server/transam/checkpoint.h"
#include "server/transam/xact.h"
#include "server/transam/snapshot.h"
#include "server/transam/xlog.h"
#include "server/types/acl.h"

namespace
{

namespace fs = std::filesystem;

/* The bootstrap superuser's name and the database encoding (SQL_ASCII)
 * that the set-up program puts in place of the script's placeholders. */
constexpr const char *kSuperuserName = "zequanto";
constexpr const char *kEncoding = "0";

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path);
    out << text;
}

/* Whether the catalogs get their indexes (without them the template
 * leaves the index statements out and catalog reads scan the heap). */
constexpr bool kCatalogIndexes = true;

/* The script with its placeholders replaced (and its index statements
 * left out while the catalogs get no indexes). */
std::string PrepareScript(const std::string &raw)
{
    std::istringstream in(raw);
    std::string line, out;
    while (std::getline(in, line)) {
        if (!kCatalogIndexes && (line.rfind("declare ", 0) == 0 || line == "build indices"))
            continue;
        for (const char *ph : {"ZEQUANTO", "ENCODING"}) {
            size_t at = line.find(ph);
            if (at != std::string::npos)
                line.replace(at, strlen(ph),
                             strcmp(ph, "ZEQUANTO") == 0 ? kSuperuserName : kEncoding);
        }
        out += line + "\n";
    }
    return out;
}

/* The flat file of databases as cluster set-up writes it. */
void WriteDatabaseFlatFile(const std::string &dataDir)
{
    WriteFile(dataDir + "/global/zq_database", "\"template1\" 1 1663 0 0\n");
}

/* Gives the tree to the unprivileged account when running as root, so that
 * the server program accepts it. */
void HandToServerAccount(const std::string &dir)
{
    if (geteuid() != 0)
        return;
    std::string cmd = "chown -R zequanto " + dir;
    if (system(cmd.c_str()) != 0)
        ADD_FAILURE() << "could not run: " << cmd;
}

/* Removes the template when the test program ends (not in its children,
 * which leave through _exit). */
std::string templateDir;
void RemoveTemplate(void)
{
    if (!templateDir.empty())
        fs::remove_all(templateDir);
}

/* Attaches the process to template1 as a backend does.  Without catalog
 * indexes, catalog reads scan the heap and the relation cache's second and
 * third phases (critical index records, init file) are left out. */
void AttachToTemplate1()
{
    if (kCatalogIndexes) {
        /* No client: the bootstrap superuser, as a stand-alone backend. */
        InitZequanto("template1", nullptr);
    } else {
        IgnoreSystemIndexes(true);
        MyDatabaseId = 1;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        SetDatabasePath(GetDatabasePath(MyDatabaseId, MyDatabaseTableSpace));
        InitProcess();
        InitBackendSharedInvalidationState();
        InitXLOGAccess();
        RelationCacheInitialize();
        InitCatalogCache();
        EnablePortalManager();
        InitializeSessionUserIdStandalone();
        initialize_acl();
        InitializeSearchPath();
    }
    /* The fixture leaves settings alone; the search path needs its
     * default text. */
    if (namespace_search_path == nullptr)
        SetConfigOption("search_path", "$user,public", GUC_SIGHUP, GUC_S_FILE);
}

/* The end of a backend: no transaction left open. */
int EndBackend()
{
    AbortOutOfAnyTransaction();
    return testing::Test::HasFailure() ? 1 : 0;
}

} // namespace

std::string ZqMakeDataDir(void)
{
    char tmpl[] = "/tmp/zqboot.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return "";
    std::string dir = tmpl;
    for (const char *sub :
         {"global", "base", "base/1", "zq_xlog", "zq_xlog/archive_status", "zq_clog", "zq_subtrans",
          "zq_multixact", "zq_multixact/offsets", "zq_multixact/members", "zq_tblspc",
          "zq_twophase"})
        mkdir((dir + "/" + sub).c_str(), 0700);
    WriteFile(dir + "/ZQ_VERSION", "8.1\n");
    WriteFile(dir + "/base/1/ZQ_VERSION", "8.1\n");
    WriteFile(dir + "/zequantodb.conf", "");
    chmod(dir.c_str(), 0700);
    HandToServerAccount(dir);
    return dir;
}

int ZqBootstrapRun(const std::string &dataDir, const std::string &script,
                   const std::string &extraArgs, std::string *output)
{
    std::string scriptFile = dataDir + "/../" + fs::path(dataDir).filename().string() + ".bki";
    WriteFile(scriptFile, script);
    std::string errFile = scriptFile + ".err";
    std::string cmd = std::string(ZQ_RUN_AS_USER) + " " + ZQ_SERVER_PROGRAM + " -boot -D " +
                      dataDir + " " + extraArgs + " < " + scriptFile + " > " + errFile + " 2>&1";
    int rc = system(cmd.c_str());
    if (output != nullptr)
        *output = ReadFile(errFile);
    fs::remove(scriptFile);
    fs::remove(errFile);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

std::string ZqBackendTest::LoadingScript()
{
    return PrepareScript(ReadFile(ZQ_BKI_SCRIPT));
}

const std::string &ZqBackendTest::TemplateDir()
{
    if (!templateDir.empty())
        return templateDir;
    std::string dir = ZqMakeDataDir();
    std::string output;
    int rc = ZqBootstrapRun(dir, LoadingScript(), "-x1 -F template1", &output);
    if (rc != 0) {
        ADD_FAILURE() << "bootstrapping the template cluster failed (" << rc << "):\n" << output;
        return templateDir;
    }
    WriteDatabaseFlatFile(dir);
    templateDir = dir;
    atexit(RemoveTemplate);
    return templateDir;
}

void ZqBackendTest::SetUp()
{
    ZqIpcTest::SetUp();
    /* The settings as every server process has them before it starts
     * (backend start-up sets some, such as the encodings); once, so that
     * what a test sets afterwards stands. */
    static bool settingsInitialised = false;
    if (!settingsInitialised) {
        InitializeGUCOptions();
        settingsInitialised = true;
    }
    InitFileAccessOnce();
    const std::string &tmpl = TemplateDir();
    ASSERT_FALSE(tmpl.empty());
    fs::copy(tmpl, dataDir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool ZqBackendTest::TemplateHasCatalogIndexes()
{
    return kCatalogIndexes;
}

int ZqBackendTest::RunBackend(const std::function<void()> &fn)
{
    pid_t pid = ForkChild([this, &fn] {
        IsUnderZequhub = false;
        MaxBackends = 8;
        NBuffers = 64;
        CreateSharedMemoryAndSemaphores(true, port());
        InitStorageAccess();
        SetProcessingMode(NormalProcessing);
        StartupXLOG();
        AttachToTemplate1();
        fn();
        return EndBackend();
    });
    return WaitChild(pid);
}

void ZqBackendTest::InBackend(const std::function<void()> &fn)
{
    EXPECT_EQ(RunBackend([&fn] {
                  StartTransactionCommand();
                  fn();
                  CommitTransactionCommand();
              }),
              0);
}

void ZqBackendTest::AfterError()
{
    AbortCurrentTransaction();
    StartTransactionCommand();
}

void ZqBackendTest::StartCluster()
{
    MaxBackends = 8;
    NBuffers = 64;
    zq_process_lifetime([this] { CreateSharedMemoryAndSemaphores(true, port()); });
    InitStorageAccess();
    /* The start-up process replays the log and ends. */
    pid_t startup = ForkChild([] {
        SetProcessingMode(NormalProcessing);
        StartupXLOG();
        return 0;
    });
    ASSERT_EQ(WaitChild(startup), 0);
}

pid_t ZqBackendTest::ForkBackend(const std::function<void()> &fn)
{
    return ForkChild([&fn] {
        SetProcessingMode(NormalProcessing);
        AttachToTemplate1();
        fn();
        return EndBackend();
    });
}

Oid ZqBackendTest::InsertCatalogRow(Oid catalog, Oid rowOid,
                                    const std::vector<const char *> &columns)
{
    Relation rel = heap_open(catalog, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(rel);
    EXPECT_EQ(int(columns.size()), desc->natts) << RelationGetRelationName(rel);
    std::vector<Datum> values(desc->natts, 0);
    std::vector<char> nulls(desc->natts, 'n');
    for (int i = 0; i < desc->natts && i < int(columns.size()); i++) {
        if (columns[i] == nullptr)
            continue;
        Oid input, ioparam;
        getTypeInputInfo(desc->attrs[i]->atttypid, &input, &ioparam);
        values[i] = OidFunctionCall3(input, CStringGetDatum(columns[i]), ObjectIdGetDatum(ioparam),
                                     Int32GetDatum(desc->attrs[i]->atttypmod));
        nulls[i] = ' ';
    }
    HeapTuple tuple = heap_formtuple(desc, values.data(), nulls.data());
    if (OidIsValid(rowOid))
        HeapTupleSetOid(tuple, rowOid);
    Oid result = simple_heap_insert(rel, tuple);
    CatalogUpdateIndexes(rel, tuple);
    heap_close(rel, RowExclusiveLock);
    CommandCounterIncrement();
    return result;
}

void ZqBackendTest::PinBootstrapObjects()
{
    static const Oid kPinnedCatalogs[] = {
        ZQ_CLASS_RELATION_ID,      ZQ_PROC_RELATION_ID,       ZQ_TYPE_RELATION_ID,
        ZQ_CAST_RELATION_ID,       ZQ_CONSTRAINT_RELATION_ID, ZQ_CONVERSION_RELATION_ID,
        ZQ_ATTRDEF_RELATION_ID,    ZQ_LANGUAGE_RELATION_ID,   ZQ_OPERATOR_RELATION_ID,
        ZQ_OPCLASS_RELATION_ID,    ZQ_REWRITE_RELATION_ID,    ZQ_TRIGGER_RELATION_ID,
        ZQ_NAMESPACE_RELATION_ID,
    };
    /* Every row of a catalog with OIDs, as (catalog, oid) pairs. */
    auto oidsOf = [](Oid catalog) {
        std::vector<Oid> oids;
        Relation rel = heap_open(catalog, AccessShareLock);
        HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        HeapTuple tuple;
        while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
            oids.push_back(HeapTupleGetOid(tuple));
        heap_endscan(scan);
        heap_close(rel, AccessShareLock);
        return oids;
    };
    for (Oid catalog : kPinnedCatalogs)
        for (Oid oid : oidsOf(catalog)) {
            std::string cls = std::to_string(catalog), obj = std::to_string(oid);
            InsertCatalogRow(ZQ_DEPEND_RELATION_ID, 0,
                             {"0", "0", "0", cls.c_str(), obj.c_str(), "0", "p"});
        }
    for (Oid role : oidsOf(ZQ_AUTHID_RELATION_ID)) {
        std::string obj = std::to_string(role), cls = std::to_string(ZQ_AUTHID_RELATION_ID);
        InsertCatalogRow(ZQ_SHDEPEND_RELATION_ID, 0,
                         {"0", "0", "0", cls.c_str(), obj.c_str(), "p"});
    }
}
