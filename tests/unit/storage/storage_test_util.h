/*
 * Helpers of the page, storage manager and buffer tests: a relation record
 * to hand to ReadBuffer and the storage manager, and a fixture that runs
 * each test's backends in forked children with shared memory, the virtual
 * file layer, the storage manager and buffer access set up (per-process
 * state such as open files, local buffers and pins starts fresh in every
 * child).  A child's failed expectations fail its exit status.
 */
#ifndef ZQ_TESTS_UNIT_STORAGE_STORAGE_TEST_UTIL_H
#define ZQ_TESTS_UNIT_STORAGE_STORAGE_TEST_UTIL_H

#include <string>
#include <sys/stat.h>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/rel.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/lwlock.h"
#include "server/storage/proc.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/xact.h"
#include "tests/support/ipc_fixture.h"

/* A relation of database 1 in the default tablespace. */
class TestRelation
{
  public:
    TestRelation(const char *name, Oid relNode, bool isTemp = false)
    {
        memset(&classRow_, 0, sizeof(classRow_));
        strncpy(classRow_.relname.data, name, NAMEDATALEN - 1);
        memset(&rel_, 0, sizeof(rel_));
        rel_.node = {DEFAULTTABLESPACE_OID, 1, relNode};
        rel_.smgr = nullptr;
        rel_.targetBlock = InvalidBlockNumber;
        rel_.isTemp = isTemp;
        rel_.classRow = &classRow_;
        rel_.relId = relNode;
    }
    TestRelation(const TestRelation &) = delete;
    TestRelation &operator=(const TestRelation &) = delete;

    Relation get() { return &rel_; }
    RelFileNode node() const { return rel_.node; }
    /* Segment 0's path, or segment n's. */
    std::string path(int segno = 0) const
    {
        std::string p = "base/1/" + std::to_string(rel_.node.relNode);
        return segno == 0 ? p : p + "." + std::to_string(segno);
    }
    /* The file's size in bytes, -1 when it does not exist. */
    long long fileSize(int segno = 0) const
    {
        struct stat st;
        return stat(path(segno).c_str(), &st) == 0 ? (long long)st.st_size : -1;
    }
    /* Creates the relation's file (a pending delete at abort is kept). */
    void create()
    {
        RelationOpenSmgr(&rel_);
        smgrcreate(rel_.smgr, rel_.isTemp, false);
    }

  private:
    FormData_zq_class classRow_;
    RelationData rel_;
};

class StorageTest : public ZqIpcTest
{
  protected:
    void SetUp() override
    {
        ZqIpcTest::SetUp();
        InitFileAccessOnce();
        enableFsync = false;
    }

    /* Forks a backend: a process record, the storage manager and buffer
     * access, then fn; its status is 1 when an expectation failed.  A
     * stand-alone one (not under the supervisor) keeps its own fsync
     * requests. */
    pid_t Backend(const std::function<void()> &fn, bool standalone = false)
    {
        return ForkChild([fn, standalone] {
            if (standalone)
                IsUnderZequhub = false;
            InitProcess();
            smgrinit();
            InitBufferPoolAccess();
            InitBufferPoolBackend();
            fn();
            return testing::Test::HasFailure() ? 1 : 0;
        });
    }

    /* Runs fn in a backend and waits for it. */
    void RunBackend(const std::function<void()> &fn, bool standalone = false)
    {
        EXPECT_EQ(WaitChild(Backend(fn, standalone)), 0);
    }

    /* A backend that holds lock exclusively until release is signalled.
     * (A lock the test process held itself would be inherited, as held, by
     * the backends it forks meanwhile.) */
    pid_t HoldLock(LWLockId lock, ZqPipe &release)
    {
        ZqPipe held;
        pid_t holder = ForkChild([lock, &held, &release] {
            InitProcess();
            LWLockAcquire(lock, LW_EXCLUSIVE);
            held.signal();
            bool released = release.wait();
            LWLockRelease(lock);
            return released ? 0 : 1;
        });
        EXPECT_TRUE(held.wait());
        return holder;
    }
};

/* A page with one item: the text "block <n>". */
inline void WriteMarkerPage(Page page, BlockNumber blkno)
{
    PageInit(page, BLCKSZ, 0);
    std::string marker = "block " + std::to_string(blkno);
    PageAddItem(page, const_cast<char *>(marker.c_str()), marker.size() + 1, InvalidOffsetNumber,
                ITEM_USED);
}

/* The marker of a page written by WriteMarkerPage, or "" if there is none. */
inline std::string ReadMarker(Page page)
{
    if (PageIsNew(page) || PageGetMaxOffsetNumber(page) != 1)
        return "";
    return std::string(PageGetItem(page, PageGetItemId(page, 1)));
}

#endif
