// MultiXact ids: one id per set of lockers, member lists read back by
// another backend across a page boundary, and expansion.
#include <algorithm>

#include "tests/unit/transam/transam_fixture.h"

namespace
{

using MultiXactTest = TransamTest;

TEST_F(MultiXactTest, TheSameSetTwiceGivesOneId)
{
    MultiXactId first = MultiXactIdCreate(500, 600);
    // The order of the arguments must not matter: a set already stored gives its old id again.
    EXPECT_EQ(MultiXactIdCreate(600, 500), first) << "sets compare sorted";
    EXPECT_NE(MultiXactIdCreate(500, 700), first);

    std::vector<ZqWalRecord> recs = RecordsOf(RM_MULTIXACT_ID);
    std::vector<ZqWalRecord> creates;
    for (const ZqWalRecord &rec : recs)
        if (rec.info == XLOG_MULTIXACT_CREATE_ID)
            creates.push_back(rec);
    // Three calls, two records: the repeated set logged nothing.
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(DataWord(creates[0], 0), first);
    EXPECT_EQ(DataWord(creates[0], 1), 1u) << "no id starts at offset 0";
    EXPECT_EQ(DataWord(creates[0], 2), 2u) << "two members";
    // The first set took offsets 1 and 2, so the next one starts at 3.
    EXPECT_EQ(DataWord(creates[1], 1), 3u);
}

TEST_F(MultiXactTest, AMemberListSpanningTwoPagesReadsBackInAnotherBackend)
{
    /* Members at offsets 2047 and 2048: the last slot of members page 0
     * and the first of page 1. */
    MultiXactSetNextMXact(FirstMultiXactId, 2047);
    // The reader is forked before the id exists and blocks on this pipe until it is sent, so it
    // has to fetch the members from shared state.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t reader = ForkChild([&] {
        InitProcess();
        InitBackendSharedInvalidationState();
        MultiXactId multi;
        if (read(fds[0], &multi, sizeof(multi)) != ssize_t(sizeof(multi)))
            return 2;
        TransactionId *members;
        int n = GetMultiXactIdMembers(multi, &members);
        // Each failure has its own exit status; a wrong count n shows as 10 + n, so -1 gives 9.
        if (n != 2)
            return 10 + n;
        std::sort(members, members + n);
        if (members[0] != 500 || members[1] != 600)
            return 4;
        // The id after the last one created has no members, which is reported as -1.
        return GetMultiXactIdMembers(multi + 1, &members) == -1 ? 0 : 5;
    });

    BecomeBackend();
    MultiXactIdSetOldestMember();
    MultiXactId multi = MultiXactIdCreate(600, 500);
    bool zeroedMembersPage1 = false;
    // Offset 2048 is the first slot of page 1, so creating the id must log the zeroing of that
    // page.
    for (const ZqWalRecord &rec : RecordsOf(RM_MULTIXACT_ID))
        zeroedMembersPage1 |= rec.info == XLOG_MULTIXACT_ZERO_MEM_PAGE && DataWord(rec) == 1;
    EXPECT_TRUE(zeroedMembersPage1);

    ASSERT_EQ(write(fds[1], &multi, sizeof(multi)), ssize_t(sizeof(multi)));
    EXPECT_EQ(WaitChild(reader), 0);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(MultiXactTest, ExpandingAnIdWhoseMembersEndedKeepsOnlyTheNewMember)
{
    MultiXactId multi = MultiXactIdCreate(500, 600); /* neither is running */
    // Members that have ended need not be kept, so the new set is {700} alone, under a new id.
    MultiXactId expanded = MultiXactIdExpand(multi, 700);
    EXPECT_NE(expanded, multi);
    TransactionId *members;
    ASSERT_EQ(GetMultiXactIdMembers(expanded, &members), 1);
    EXPECT_EQ(members[0], 700u);
    EXPECT_EQ(MultiXactIdExpand(expanded, 700), expanded) << "already a member";
}

} // namespace
