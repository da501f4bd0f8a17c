/*
 * Tests of resource owners: recording and forgetting, the tree, release
 * order and leak warnings, callbacks, and a buffer pin leaked by a real
 * transaction.
 */
#include <string>
#include <vector>

#include "server/catalog/catalog_structs.h"
#include "server/catalog/rel.h"
#include "server/foundation/resowner.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/transam/xact.h"
#include "server/types/name.h"
#include "tests/support/cluster_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

/* Count the lines of text that contain what. */
int CountLines(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        n++;
    return n;
}

TEST(ResourceOwner, ForgetTakesTheNewestRecordAndNamesTheOwner)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "Test");
    ResourceOwnerEnlargeBuffers(owner);
    ResourceOwnerRememberBuffer(owner, 7);
    ResourceOwnerEnlargeBuffers(owner);
    ResourceOwnerRememberBuffer(owner, 7);
    ResourceOwnerForgetBuffer(owner, 7);
    /* One of the two pins is still recorded. */
    ResourceOwnerForgetBuffer(owner, 7);
    EXPECT_ZQ_ERROR(ResourceOwnerForgetBuffer(owner, 7), ERRCODE_INTERNAL_ERROR,
                    "buffer 7 is not owned by resource owner Test");

    /* Buffer operations accept no owner; the others need one. */
    ResourceOwnerEnlargeBuffers(nullptr);
    ResourceOwnerRememberBuffer(nullptr, 3);
    ResourceOwnerForgetBuffer(nullptr, 3);
    ResourceOwnerDelete(owner);
}

TEST(ResourceOwner, ArraysGrowPastTheirFirstSize)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "Test");
    for (int i = 1; i <= 100; i++) {
        ResourceOwnerEnlargeBuffers(owner);
        ResourceOwnerRememberBuffer(owner, i);
    }
    /* Forgotten in an order other than newest first. */
    for (int i = 1; i <= 100; i++)
        ResourceOwnerForgetBuffer(owner, i);
    EXPECT_ZQ_ERROR(ResourceOwnerForgetBuffer(owner, 1), ERRCODE_INTERNAL_ERROR,
                    "buffer 1 is not owned by resource owner Test");
    ResourceOwnerDelete(owner);
}

struct ReleaseLog {
    std::vector<std::string> calls;
};

void RecordRelease(ResourceReleasePhase phase, bool isCommit, bool isTopLevel, void *arg)
{
    static_cast<ReleaseLog *>(arg)->calls.push_back(
        std::string(ResourceOwnerGetName(CurrentResourceOwner)) + " phase " +
        std::to_string(int(phase)) + (isCommit ? " commit" : " abort") +
        (isTopLevel ? " top" : ""));
}

/* Children release before their parent in every phase; the callbacks run
 * with the releasing owner current, and CurrentResourceOwner comes back. */
TEST(ResourceOwner, TreeReleaseAndCallbacks)
{
    ReleaseLog log, other;
    RegisterResourceReleaseCallback(RecordRelease, &log);
    UnregisterResourceReleaseCallback(RecordRelease, &other); /* removes nothing */

    ResourceOwner top = ResourceOwnerCreate(nullptr, "Top");
    ResourceOwner child = ResourceOwnerCreate(top, "Child");
    ResourceOwner grandchild = ResourceOwnerCreate(child, "Grandchild");
    EXPECT_EQ(ResourceOwnerGetParent(grandchild), child);

    ResourceOwner elsewhere = ResourceOwnerCreate(nullptr, "Elsewhere");
    CurrentResourceOwner = elsewhere;
    ResourceOwnerRelease(top, ReleasePhaseAfterLocks, false, false);
    EXPECT_EQ(CurrentResourceOwner, elsewhere);
    CurrentResourceOwner = nullptr;
    std::vector<std::string> expected = {"Grandchild phase 2 abort", "Child phase 2 abort",
                                         "Top phase 2 abort"};
    EXPECT_EQ(log.calls, expected);

    /* A moved owner is released with its new parent only. */
    ResourceOwnerNewParent(grandchild, nullptr);
    EXPECT_EQ(ResourceOwnerGetParent(grandchild), nullptr);
    ResourceOwnerNewParent(child, elsewhere);
    log.calls.clear();
    ResourceOwnerRelease(elsewhere, ReleasePhaseBeforeLocks, true, false);
    expected = {"Child phase 0 commit", "Elsewhere phase 0 commit"};
    EXPECT_EQ(log.calls, expected);

    UnregisterResourceReleaseCallback(RecordRelease, &log);
    log.calls.clear();
    ResourceOwnerRelease(top, ReleasePhaseAfterLocks, false, false);
    EXPECT_TRUE(log.calls.empty());

    /* Deleting a root takes its children with it. */
    ResourceOwnerDelete(elsewhere);
    ResourceOwnerDelete(grandchild);
    ResourceOwnerDelete(top);
}

/* A pin a transaction forgot to release: one warning at commit, and the
 * buffer is unpinned. */
TEST_F(ZqClusterTest, LeakedBufferPinIsReleasedAtCommit)
{
    StartBackend();
    FormData_zq_class classRow = {};
    namestrcpy(&classRow.relname, "pinned");
    RelationData rel = {};
    rel.node = FileNode(5001);
    rel.classRow = &classRow;
    rel.targetBlock = InvalidBlockNumber;

    StartTransactionCommand();
    CreateRelationFile(5001);
    Buffer buffer = ReadBuffer(&rel, P_NEW);
    ASSERT_TRUE(BufferIsValid(buffer));
    EXPECT_EQ(PrivateRefCount[buffer - 1], 1);
    std::string log = zq_capture_stderr([] { CommitTransactionCommand(); });
    EXPECT_EQ(CountLines(log, "WARNING:"), 1) << log;
    EXPECT_NE(log.find("buffer refcount leak"), std::string::npos) << log;
    EXPECT_EQ(PrivateRefCount[buffer - 1], 0);
    if (rel.smgr != nullptr)
        smgrclose(rel.smgr);
}

} // namespace
