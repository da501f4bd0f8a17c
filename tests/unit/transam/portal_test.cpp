/*
 * Tests of the portal manager: names, duplicates, dropping, and portals at
 * the end of transactions and subtransactions.
 */
#include <string>

#include "server/process/portal.h"
#include "server/transam/xact.h"
#include "tests/support/cluster_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

// Each test begins inside an open transaction, since portals belong to one. A test that ends it
// starts another before it returns or goes on.
class PortalTest : public ZqClusterTest
{
  protected:
    void SetUp() override
    {
        ZqClusterTest::SetUp();
        StartBackend();
        StartTransactionCommand();
    }
    void TearDown() override
    {
        // This leaves any nesting of subtransactions and drops the portals a test left behind,
        // before the base fixture takes the backend down.
        AbortOutOfAnyTransaction();
        ZqClusterTest::TearDown();
    }
};

TEST_F(PortalTest, NamesAreCutTo63Characters)
{
    std::string longName(63, 'p');
    // The 68 characters are cut to 63. GetPortalByName cuts its argument the same way, so a
    // different tail still finds this portal.
    Portal portal = CreatePortal((longName + "first").c_str(), false, false);
    EXPECT_EQ(std::string(portal->name), longName);
    EXPECT_EQ(GetPortalByName((longName + "second").c_str()), portal);
    EXPECT_EQ(GetPortalByName(nullptr), nullptr);
    // The clash is found on the cut name, but the message shows the name as the caller gave it.
    EXPECT_ZQ_ERROR(CreatePortal((longName + "x").c_str(), false, false), ERRCODE_DUPLICATE_CURSOR,
                    ("cursor \"" + longName + "x\" already exists").c_str());
    PortalDrop(portal, false);
    EXPECT_EQ(GetPortalByName(longName.c_str()), nullptr);
}

TEST_F(PortalTest, Duplicates)
{
    Portal first = CreatePortal("c", false, false);
    EXPECT_ZQ_ERROR(CreatePortal("c", false, false), ERRCODE_DUPLICATE_CURSOR,
                    "cursor \"c\" already exists");

    Portal second = nullptr;
    // The second argument permits replacing a portal of the same name; the third, false here,
    // would suppress the warning.
    std::string log = zq_capture_stderr([&] { second = CreatePortal("c", true, false); });
    EXPECT_NE(log.find("WARNING:  closing existing cursor \"c\""), std::string::npos) << log;
    EXPECT_EQ(GetPortalByName("c"), second);
    (void)first; /* dropped by the replacement */

    /* The protocol's unnamed portal is replaced silently. */
    Portal unnamed = CreatePortal("", true, true);
    log = zq_capture_stderr([&] { unnamed = CreatePortal("", true, true); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(GetPortalByName(""), unnamed);
}

TEST_F(PortalTest, GeneratedNamesSkipTakenOnes)
{
    Portal a = CreateNewPortal();
    // The number is read from the first name, since the counter need not start at a known value.
    // If it is 1, the client takes 2 and the next generated name must be 3.
    unsigned n = 0;
    ASSERT_EQ(sscanf(a->name, "<unnamed portal %u>", &n), 1);
    /* A client took the next generated name for a cursor. */
    std::string taken = "<unnamed portal " + std::to_string(n + 1) + ">";
    CreatePortal(taken.c_str(), false, false);
    Portal b = CreateNewPortal();
    EXPECT_EQ(std::string(b->name), "<unnamed portal " + std::to_string(n + 2) + ">");
}

TEST_F(PortalTest, ActivePortals)
{
    Portal portal = CreatePortal("busy", false, false);
    // The status is set by hand; no query runs. It alone makes PortalDrop refuse.
    portal->status = PortalActive;
    EXPECT_ZQ_ERROR(PortalDrop(portal, false), ERRCODE_INTERNAL_ERROR, "cannot drop active portal");

    /* At commit an active portal survives without its owner. */
    CommitTransactionCommand();
    EXPECT_EQ(GetPortalByName("busy"), portal);
    // The transaction's resource owner goes away at commit, so the portal must not keep a pointer
    // to it.
    EXPECT_EQ(portal->resowner, nullptr);
    // Without leaving the active state the portal could not be dropped on the next line.
    portal->status = PortalDone;
    PortalDrop(portal, false);

    /* At abort it is marked failed and goes at cleanup. */
    StartTransactionCommand();
    portal = CreatePortal("busy", false, false);
    portal->status = PortalActive;
    AbortCurrentTransaction();
    EXPECT_EQ(GetPortalByName("busy"), nullptr);
    StartTransactionCommand();
}

TEST_F(PortalTest, PortalsEndWithTheirSubtransaction)
{
    BeginInternalSubTransaction(nullptr);
    Portal doomed = CreatePortal("doomed", false, false);
    // The portal's owner hangs under the subtransaction's owner, so rolling back also reaches what
    // the portal holds.
    EXPECT_EQ(ResourceOwnerGetParent(doomed->resowner), CurTransactionResourceOwner);
    RollbackAndReleaseCurrentSubTransaction();
    EXPECT_EQ(GetPortalByName("doomed"), nullptr);

    BeginInternalSubTransaction(nullptr);
    Portal kept = CreatePortal("kept", false, false);
    ReleaseCurrentSubTransaction();
    EXPECT_EQ(GetPortalByName("kept"), kept);
    // Releasing passes the portal to the parent: both its creating subtransaction and its owner's
    // parent change. Otherwise it would refer to a subtransaction that has ended.
    EXPECT_EQ(kept->createSubid, GetCurrentSubTransactionId());
    EXPECT_EQ(ResourceOwnerGetParent(kept->resowner), CurTransactionResourceOwner);

    CommitTransactionCommand();
    // Surviving the subtransaction does not make it a held cursor, so the main commit drops it.
    EXPECT_EQ(GetPortalByName("kept"), nullptr);
    StartTransactionCommand();
}

TEST_F(PortalTest, HeldCursorCannotBePrepared)
{
    Portal portal = CreatePortal("held", false, false);
    // The option alone is harmless. The error needs both the option and the ready status, which
    // the test sets one after the other.
    portal->cursorOptions |= CURSOR_OPT_HOLD;
    PrepareHoldablePortals(); /* not started yet: not a held cursor */
    portal->status = PortalReady;
    EXPECT_ZQ_ERROR(PrepareHoldablePortals(), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "cannot PREPARE a transaction that has created a cursor WITH HOLD");
    PortalDrop(portal, false);
}

TEST_F(PortalTest, DependentPortalsGoWithTheirStatement)
{
    MemoryContext statement =
        AllocSetContextCreate(CurrentMemoryContext, "statement", ALLOCSET_SMALL_MINSIZE,
                              ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
    for (const char *name : {"p1", "p2"}) {
        Portal portal = CreatePortal(name, false, false);
        // Both portals are tied to the same memory context, which is how DropDependentPortals
        // recognizes them. The third portal below gets no query and so no such tie.
        PortalDefineQuery(portal, "SELECT 1", "SELECT", NIL, NIL, statement);
    }
    Portal other = CreatePortal("p3", false, false);
    // The portals go first, while the context they refer to still exists; it is deleted only at
    // the end.
    DropDependentPortals(statement);
    EXPECT_EQ(GetPortalByName("p1"), nullptr);
    EXPECT_EQ(GetPortalByName("p2"), nullptr);
    EXPECT_EQ(GetPortalByName("p3"), other);
    MemoryContextDelete(statement);
}

} // namespace
