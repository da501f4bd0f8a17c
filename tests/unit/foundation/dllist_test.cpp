// Doubly linked lists: linking, unlinking at every position, move-to-front.
#include <string>

#include "server/foundation/dllist.h"
#include "tests/support/zq_test.h"

namespace
{

// The list's values from head to tail, checked against the backward links.
std::string contents(const Dllist *l)
{
    // Each value is one character, so a list reads as a string; an empty list gives "".
    std::string forward, backward;
    for (Dlelem *e = DLGetHead(l); e; e = DLGetSucc(e)) {
        EXPECT_EQ(DLGetListHdr(e), l);
        forward += *(const char *)DLE_VAL(e);
    }
    // Walking from the tail and inserting at the front restores head-to-tail order, so a broken
    // backward link shows as a difference.
    for (Dlelem *e = DLGetTail(l); e; e = DLGetPred(e))
        backward.insert(backward.begin(), *(const char *)DLE_VAL(e));
    EXPECT_EQ(forward, backward);
    return forward;
}

// The elements live in the fixture and are never given to DLFreeElem; their values point into
// names, so nothing here needs freeing.
class DllistTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        DLInitList(&list);
        for (int i = 0; i < 4; i++)
            DLInitElem(&elems[i], (void *)&names[i]);
    }
    Dllist list;
    Dlelem elems[4];
    const char names[5] = "abcd";
};

TEST_F(DllistTest, AddAtBothEnds)
{
    DLAddTail(&list, &elems[1]);
    DLAddHead(&list, &elems[0]);
    DLAddTail(&list, &elems[2]);
    EXPECT_EQ(contents(&list), "abc");
}

TEST_F(DllistTest, RemoveAtEveryPosition)
{
    // Starting again from an empty list lets all four elements be linked anew. Position 1, for
    // instance, removes b and leaves "acd".
    for (int pos = 0; pos < 4; pos++) {
        DLInitList(&list);
        for (auto &e : elems)
            DLAddTail(&list, &e);
        DLRemove(&elems[pos]);
        EXPECT_EQ(DLGetListHdr(&elems[pos]), nullptr);
        EXPECT_EQ(DLGetSucc(&elems[pos]), nullptr);
        EXPECT_EQ(DLGetPred(&elems[pos]), nullptr);
        std::string expected = "abcd";
        expected.erase(pos, 1);
        EXPECT_EQ(contents(&list), expected);
    }

    // Removing the only element empties the list.
    DLInitList(&list);
    DLAddHead(&list, &elems[0]);
    DLRemove(&elems[0]);
    EXPECT_EQ(DLGetHead(&list), nullptr);
    EXPECT_EQ(DLGetTail(&list), nullptr);
}

TEST_F(DllistTest, RemoveHeadAndTail)
{
    // SetUp leaves the list empty, and removing from it yields null rather than an error.
    EXPECT_EQ(DLRemHead(&list), nullptr);
    EXPECT_EQ(DLRemTail(&list), nullptr);
    for (auto &e : elems)
        DLAddTail(&list, &e);
    EXPECT_EQ(DLRemHead(&list), &elems[0]);
    EXPECT_EQ(DLRemTail(&list), &elems[3]);
    EXPECT_EQ(DLGetListHdr(&elems[3]), nullptr);
    EXPECT_EQ(contents(&list), "bc");
}

TEST_F(DllistTest, MoveToFront)
{
    for (auto &e : elems)
        DLAddTail(&list, &e);
    DLMoveToFront(&elems[0]); // already the head
    EXPECT_EQ(contents(&list), "abcd");
    // c leaves the middle, so b and d must be joined: "abcd" becomes "cabd".
    DLMoveToFront(&elems[2]);
    EXPECT_EQ(contents(&list), "cabd");
    DLMoveToFront(&elems[3]); // the tail
    EXPECT_EQ(contents(&list), "dcab");
}

TEST(Dllist, AllocatedListsAndElements)
{
    static const char vals[] = "xyz";
    Dllist *l = DLNewList();
    for (int i = 0; i < 3; i++)
        DLAddTail(l, DLNewElem((void *)&vals[i]));
    EXPECT_EQ(contents(l), "xyz");
    // A removed element no longer belongs to the list, so it must be freed on its own; DLFreeList
    // would not reach it.
    Dlelem *e = DLRemHead(l);
    DLFreeElem(e);
    DLFreeList(l); // frees the remaining elements too
}

} // namespace
