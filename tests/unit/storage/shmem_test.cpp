// Shared memory sizing, allocation, the shared index and shared queues.
#include <cstdint>
#include <string>

#include "server/foundation/miscadmin.h"
#include "server/storage/ipci.h"
#include "server/storage/shmem.h"
#include "tests/support/ipc_fixture.h"

namespace
{

// Tests shared memory from the size arithmetic up to the structures placed in it. The ShmemSize
// tests need no segment; the others create one first, then allocate from it, register structures
// by name and link records into a queue. Several compare the free offset in the segment header
// before and after a call, so no other allocation may slip in between. Running out of memory gives
// null and a warning, whereas an overflowing size raises an error and a child's attempt to create
// the segment a panic.
class ShmemTest : public ZqIpcTest
{
};

TEST(ShmemSize, SegmentIsTheNextMultipleOf8192StrictlyAbove)
{
    // An exact multiple still gains a whole step: 16384 is 2 * 8192 and gives 3 * 8192 = 24576,
    // the same as 24575, which is one byte short of it.
    struct {
        Size needed, segment;
    } cases[] = {{16384, 24576}, {16385, 24576}, {24575, 24576}, {1, 8192}, {8192, 16384}};
    for (const auto &c : cases)
        EXPECT_EQ(ShmemSegmentSize(c.needed), c.segment) << c.needed;
}

TEST(ShmemSize, OverflowIsAnError)
{
    // The largest sum that still fits; one more, below, is an error.
    EXPECT_EQ(add_size(SIZE_MAX - 1, 1), SIZE_MAX);
    EXPECT_EQ(mul_size(0, SIZE_MAX), 0u);
    // 2^32 * 2^31 = 2^63 fits in a 64-bit size_t, while 2^32 * 2^32 = 2^64 is the first power of
    // two that does not.
    EXPECT_EQ(mul_size(Size(1) << 32, Size(1) << 31), Size(1) << 63);
    EXPECT_ZQ_ERROR(add_size(SIZE_MAX, 1), ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                    "requested shared memory size overflows size_t");
    EXPECT_ZQ_ERROR(mul_size(Size(1) << 32, Size(1) << 32), ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                    "requested shared memory size overflows size_t");
    // The argument itself fits; rounding it up to the next multiple of 8192 is what would pass
    // SIZE_MAX.
    EXPECT_ZQ_ERROR(ShmemSegmentSize(SIZE_MAX - 10), ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                    "requested shared memory size overflows size_t");
}

TEST_F(ShmemTest, AllocationsAreAlignedAndBigOnesStartOn32Bytes)
{
    CreateSharedMemory();
    // Make the free offset an odd multiple of 8 first.
    char *first = static_cast<char *>(ShmemAlloc(1));
    ASSERT_NE(first, nullptr);
    // One byte takes up 8, so this is the new free offset. If it is a multiple of 32, another 8
    // bytes move it off: from 32 to 40, say. Without that, the alignment of the big block below
    // could hold by accident.
    if (((first - ShmemBase) + 8) % 32 == 0) {
        ASSERT_NE(ShmemAlloc(1), nullptr);
    }
    Size before = ShmemSegHdr->freeoffset;
    ASSERT_NE(before % 32, 0u);

    // 8184 bytes start right at the free offset; 8185 round to 8192 and
    // start at the next multiple of 32.
    char *p = static_cast<char *>(ShmemAlloc(8184));
    EXPECT_EQ(Size(p - ShmemBase), before);
    EXPECT_EQ(ShmemSegHdr->freeoffset, before + 8184);
    // With a free offset of 48 before p, p ends at 8232, so q starts at 8256 and the free offset
    // becomes 16448.
    char *q = static_cast<char *>(ShmemAlloc(8185));
    EXPECT_EQ(Size(q - ShmemBase) % 32, 0u);
    EXPECT_GT(q, p + 8183);
    EXPECT_EQ(ShmemSegHdr->freeoffset, Size(q - ShmemBase) + 8192);
    EXPECT_TRUE(ShmemIsValid(q));
    // The end address itself is already outside.
    EXPECT_FALSE(ShmemIsValid(ShmemEnd));
}

TEST_F(ShmemTest, ExhaustionWarnsAndReturnsNull)
{
    CreateSharedMemory();
    Size left = ShmemSegHdr->totalsize - ShmemSegHdr->freeoffset;
    // A non-null start value, so that the null checked below must come from the call.
    void *result = reinterpret_cast<void *>(1);
    std::string log = zq_capture_stderr([&] { result = ShmemAlloc(left + 1); });
    EXPECT_EQ(result, nullptr);
    EXPECT_NE(log.find("WARNING:  53200: out of shared memory"), std::string::npos) << log;
    EXPECT_EQ(ShmemSegHdr->totalsize - ShmemSegHdr->freeoffset, left) << "nothing was taken";

    log = zq_capture_stderr([&] {
        // Preset to the opposite of what is expected, to prove that the call writes it even when
        // it fails.
        bool found = true;
        result = ShmemInitStruct("too big", left + 1, &found);
        EXPECT_FALSE(found);
    });
    EXPECT_EQ(result, nullptr);
    EXPECT_NE(log.find("could not allocate shared memory segment \"too big\""), std::string::npos)
        << log;
    // The failed entry was removed again: a smaller request now succeeds.
    bool found = true;
    EXPECT_NE(ShmemInitStruct("too big", 64, &found), nullptr);
    EXPECT_FALSE(found);
}

TEST_F(ShmemTest, StructuresAreFoundByName)
{
    CreateSharedMemory();
    bool found = true;
    void *a = ShmemInitStruct("test structure", 100, &found);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(found);

    // Found again, also from a child process.
    void *b = ShmemInitStruct("test structure", 100, &found);
    EXPECT_EQ(b, a);
    EXPECT_TRUE(found);
    // 15 characters and the terminating zero, so the child can compare it with strcmp.
    memcpy(a, "from the parent", 16);
    pid_t child = ForkChild([a] {
        bool childFound = false;
        void *c = ShmemInitStruct("test structure", 100, &childFound);
        // The pointers can be compared directly because a forked child has the segment at the same
        // address.
        return (c == a && childFound && strcmp(static_cast<char *>(c), "from the parent") == 0)
                   ? 0
                   : 1;
    });
    EXPECT_EQ(WaitChild(child), 0);

    // Another size: null with a warning.
    void *wrong = a;
    std::string log = zq_capture_stderr([&] { wrong = ShmemInitStruct("test structure", 200, &found); });
    EXPECT_EQ(wrong, nullptr);
    // The name exists, so found is true although the result is null: found alone does not mean the
    // pointer can be used.
    EXPECT_TRUE(found);
    EXPECT_NE(log.find("WARNING:  "), std::string::npos) << log;
    EXPECT_NE(log.find("ShmemIndex entry size is wrong"), std::string::npos) << log;

    // Names agreeing in their first 48 characters are one structure.
    std::string prefix(48, 'n');
    // The names differ from the 49th character on. Both requests use size 8, since a different
    // size would fail as above.
    void *x = ShmemInitStruct((prefix + "one").c_str(), 8, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(ShmemInitStruct((prefix + "two").c_str(), 8, &found), x);
    EXPECT_TRUE(found);
}

TEST_F(ShmemTest, ShmemQueueLinksRecordsByOffset)
{
    CreateSharedMemory();
    struct Rec {
        int value;
        // Placed after value, so its offset is not zero and SHMQueueNext must step back from the
        // link to the start of the record.
        SHMQueue link;
    };
    bool found;
    SHMQueue *head = static_cast<SHMQueue *>(ShmemInitStruct("queue head", sizeof(SHMQueue), &found));
    Rec *recs = static_cast<Rec *>(ShmemInitStruct("queue recs", 3 * sizeof(Rec), &found));
    SHMQueueInit(head);
    EXPECT_TRUE(SHMQueueEmpty(head));
    // Passing the head as the current element asks for the first record; null means there is none.
    EXPECT_EQ(SHMQueueNext(head, head, offsetof(Rec, link)), nullptr);

    for (int i = 0; i < 3; i++) {
        recs[i].value = i;
        SHMQueueElemInit(&recs[i].link);
        EXPECT_TRUE(SHMQueueIsDetached(&recs[i].link));
        // The queue is a ring, so the place before the head is its tail.
        SHMQueueInsertBefore(head, &recs[i].link); // appends
    }
    auto order = [&] {
        std::string s;
        const SHMQueue *cur = head;
        Rec *r;
        while ((r = static_cast<Rec *>(SHMQueueNext(head, cur, offsetof(Rec, link)))) != nullptr) {
            s += char('0' + r->value);
            // The walk goes on from the link inside the record, not from the record's own address.
            cur = &r->link;
        }
        return s;
    };
    EXPECT_EQ(order(), "012");
    SHMQueueDelete(&recs[1].link);
    EXPECT_TRUE(SHMQueueIsDetached(&recs[1].link));
    EXPECT_EQ(order(), "02");
    // Deleting left this link detached, so it can go in again without another SHMQueueElemInit.
    SHMQueueInsertBefore(&recs[0].link, &recs[1].link); // before an element
    EXPECT_EQ(order(), "102");
    SHMQueueDelete(&recs[0].link);
    SHMQueueDelete(&recs[1].link);
    SHMQueueDelete(&recs[2].link);
    EXPECT_TRUE(SHMQueueEmpty(head));
    // An empty queue's head points to itself, and links are stored as offsets rather than
    // addresses.
    EXPECT_EQ(head->next, MAKE_OFFSET(head));
}

TEST_F(ShmemTest, ChildrenNeverCreateSharedMemory)
{
    CreateSharedMemory();
    EXPECT_DEATH(
        {
            BecomeChild();
            CreateSharedMemoryAndSemaphores(true, port());
        },
        "PANIC:  XX000: should be attached to shared memory already");
}

} // namespace
