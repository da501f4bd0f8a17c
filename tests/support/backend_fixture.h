/*
 * The backend fixture: tests of catalog, parser, planner and executor code
 * run in-process on a real cluster before the server serves connections.
 *
 * Once per test program run the fixture bootstraps a template cluster from
 * this build's catalog-loading script (zequanto -boot -x1, run as the
 * unprivileged account, with the placeholders replaced as the set-up
 * program replaces them) and writes the flat file of databases the set-up
 * program would.  Every test gets its own copy of it in its data
 * directory, with its own IPC keys (ipc_fixture.h), fsync off, C locale
 * and UTC.
 *
 * RunBackend runs a function in a forked child that starts as a
 * stand-alone backend on the copy, connected to template1 as the bootstrap
 * superuser: a crash or a failed expectation fails only that test.  For
 * tests of several backends, StartCluster makes the test process play the
 * supervisor (shared memory, a start-up process that replays the log) and
 * ForkBackend starts backends under it.
 *
 * The template has every catalog index (TemplateHasCatalogIndexes).  A
 * switch in the fixture can leave the script's index statements out: catalog
 * reads then scan the heap, the relation cache runs without its critical
 * index records and init file, and tests that need the indexes skip
 * themselves.
 */
#ifndef ZQ_TESTS_SUPPORT_BACKEND_FIXTURE_H
#define ZQ_TESTS_SUPPORT_BACKEND_FIXTURE_H

#include <functional>
#include <string>
#include <vector>

#include "server/foundation/c.h"
#include "tests/support/ipc_fixture.h"

class ZqBackendTest : public ZqIpcTest
{
  protected:
    void SetUp() override;

    /* Runs fn in a stand-alone backend on the test's cluster; its exit
     * status: 0 when fn returned and no expectation failed, 3 after an
     * ERROR escaped fn, 128 + the signal when it crashed. */
    int RunBackend(const std::function<void()> &fn);
    /* RunBackend of fn inside a transaction that commits; a failure of
     * the backend fails the test. */
    void InBackend(const std::function<void()> &fn);
    /* Inside a backend's transaction after a caught ERROR: aborts it and
     * starts the next. */
    static void AfterError();

    /* The test process as the supervisor of the test's cluster. */
    void StartCluster();
    /* A backend under it running fn; its status as for RunBackend. */
    pid_t ForkBackend(const std::function<void()> &fn);

    /* Whether the template's catalogs have their indexes. */
    static bool TemplateHasCatalogIndexes();

  public:
    /* In a backend, inside a transaction: inserts a catalog row from the
     * text form of its columns (null pointers for nulls) with the given
     * row oid (0: none), and steps the command counter so that the next
     * command sees it.  Returns the row's oid. */
    static Oid InsertCatalogRow(Oid catalog, Oid rowOid, const std::vector<const char *> &columns);

    /* In a backend, inside a transaction: the pinning step of cluster
     * set-up: a 'p' zq_depend row for every object bootstrap made and a
     * pin zq_shdepend row for every role. */
    static void PinBootstrapObjects();

    /* The template cluster and the script it was made from. */
    static const std::string &TemplateDir();
    static std::string LoadingScript();
};

/* Runs a catalog-loading script through "zequanto -boot" on a new data
 * directory (as the unprivileged account); its exit status, with what the
 * program wrote in *output.  extraArgs follow "-boot -D dir" on the
 * command line (the database name last). */
int ZqBootstrapRun(const std::string &dataDir, const std::string &script,
                   const std::string &extraArgs, std::string *output);
/* A new, empty data directory as cluster creation lays it out. */
std::string ZqMakeDataDir(void);

#endif
