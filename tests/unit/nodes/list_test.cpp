// Lists: NIL handling, the four comparison families, in-place operations.
#include <vector>

#include "server/nodes/makefuncs.h"
#include "tests/support/zq_test.h"

// Flattens a list into a vector so that contents can be compared in one assertion. The list's own
// tag decides how a cell is read: a T_List cell points to an integer Value, while other lists are
// read as plain ints. NIL gives an empty vector, as the loop body never looks at the tag.
static std::vector<long> ivals(const List *l)
{
    std::vector<long> v;
    ListCell *c;
    foreach (c, l)
        v.push_back(IsA(l, List) ? intVal(lfirst(c)) : (long)lfirst_int(c));
    return v;
}

// Builds a pointer list of separate integer nodes, not a T_IntList, so tests using it go through
// comparison by node value. The result of lappend must be kept, because the first append to NIL
// creates the header.
static List *ints(std::initializer_list<int> xs)
{
    List *l = NIL;
    for (int x : xs)
        l = lappend(l, makeInteger(x));
    return l;
}

TEST(List, ConstructorsOnNil)
{
    // NIL has no header to update, so the list exists only in the return value, and the function
    // called decides its tag.
    List *a = lappend(NIL, makeInteger(1));
    EXPECT_EQ(a->type, T_List);
    EXPECT_EQ(list_length(a), 1);
    EXPECT_EQ(lappend_int(NIL, 7)->type, T_IntList);
    List *o = lcons_oid(16, NIL);
    EXPECT_EQ(o->type, T_OidList);
    EXPECT_EQ(linitial_oid(o), 16u);
    EXPECT_EQ(list_length(NIL), 0);
    EXPECT_EQ(length(NIL), 0);
    EXPECT_EQ(list_head(NIL), nullptr);
    EXPECT_EQ(list_tail(NIL), nullptr);
    EXPECT_FALSE(list_member(NIL, makeInteger(1)));
    EXPECT_EQ(list_copy(NIL), NIL);
    EXPECT_EQ(list_delete_first(NIL), NIL);
    // There is nothing to assert here; the test passes this step by returning normally.
    list_free(NIL);

    List *l = lcons(makeInteger(0), ints({1, 2}));
    EXPECT_EQ(ivals(l), (std::vector<long>{0, 1, 2}));
    EXPECT_EQ(intVal(list_nth(l, 2)), 2);
    EXPECT_EQ(list_nth_cell(l, 2), l->tail); // the last cell is taken from the tail
    // The new cell goes after the second one, so 0, 1, 2 becomes 0, 1, 9, 2 and the 9 sits at
    // index 2.
    ListCell *mid = lappend_cell(l, l->head->next, makeInteger(9));
    EXPECT_EQ(ivals(l), (std::vector<long>{0, 1, 9, 2}));
    // Inserting after the last cell must also move the tail pointer, or a later append would link
    // to the wrong cell.
    ListCell *end = lappend_cell(l, l->tail, makeInteger(5));
    EXPECT_EQ(l->tail, end);
    EXPECT_EQ(lfirst(mid), list_nth(l, 2));
    EXPECT_EQ(list_length(l), 5);
}

TEST(List, DeleteTruncateCopyTail)
{
    // A list that loses its last element becomes NIL; there is no such thing as an empty header.
    EXPECT_EQ(list_delete_int(lappend_int(NIL, 3), 3), NIL);
    List *one = list_make1(makeInteger(1));
    // The third argument is the cell before the deleted one, which is NULL for the head.
    EXPECT_EQ(list_delete_cell(one, one->head, NULL), NIL);

    List *l = list_make3_int(1, 2, 3);
    // A length beyond the end changes nothing and returns the same list, while 0 gives NIL.
    EXPECT_EQ(list_truncate(l, 99), l);
    EXPECT_EQ(list_length(l), 3);
    EXPECT_EQ(list_truncate(list_make3_int(1, 2, 3), 0), NIL);
    List *t = list_truncate(list_make3_int(1, 2, 3), 2);
    EXPECT_EQ(ivals(t), (std::vector<long>{1, 2}));
    EXPECT_EQ(t->tail->next, nullptr);

    // The number is how many cells to skip. A negative count copies everything, and skipping all 3
    // gives NIL.
    EXPECT_EQ(ivals(list_copy_tail(l, -1)), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(ivals(list_copy_tail(l, 1)), (std::vector<long>{2, 3}));
    EXPECT_EQ(list_copy_tail(l, 3), NIL);

    // Deleting the tail moves it back.
    List *d = list_make3_int(1, 2, 3);
    d = list_delete_int(d, 3);
    EXPECT_EQ(llast_int(d), 2);
    // Appending after the deletion checks the tail: with a stale one, the 4 would hang off the
    // removed cell and be missing from 1, 2, 4.
    d = lappend_int(d, 4);
    EXPECT_EQ(ivals(d), (std::vector<long>{1, 2, 4}));
    // Only the first of two equal elements goes; no match leaves the list.
    List *e = ints({5, 6, 5});
    e = list_delete(e, makeInteger(5));
    EXPECT_EQ(ivals(e), (std::vector<long>{6, 5}));
    EXPECT_EQ(list_delete(e, makeInteger(42)), e);
    EXPECT_EQ(ivals(list_delete_first(e)), (std::vector<long>{5}));
}

TEST(List, MembershipFamilies)
{
    Value *a = makeInteger(1), *b = makeInteger(2), *c = makeInteger(3);
    // Equal in value to a but a different node, which separates the families that compare with
    // equal() from the _ptr ones.
    Value *a2 = makeInteger(1);
    List *l = list_make2(a, b);
    EXPECT_TRUE(list_member(l, a2));
    EXPECT_FALSE(list_member_ptr(l, a2));
    EXPECT_TRUE(list_member_ptr(l, a));
    EXPECT_EQ(list_length(list_delete_ptr(list_make2(a, b), a2)), 2);

    // union keeps duplicates already in list1.
    List *u = list_union(list_make3(a, a, b), list_make3(b, c, c));
    EXPECT_EQ(ivals(u), (std::vector<long>{1, 1, 2, 3}));
    // union_ptr compares identity: an equal but distinct node is added.
    List *up = list_union_ptr(list_make1(a), list_make2(a2, a));
    EXPECT_EQ(list_length(up), 2);
    EXPECT_EQ(lsecond(up), a2);
    EXPECT_EQ(ivals(list_union_int(list_make2_int(1, 1), list_make2_int(2, 1))),
              (std::vector<long>{1, 1, 2}));
    EXPECT_EQ(list_length(list_union_oid(list_make1_oid(5), list_make2_oid(5, 6))), 2);

    // Subtraction drops every match, so one 1 on the right removes both from the left.
    EXPECT_EQ(ivals(list_difference(list_make3(a, b, a), list_make1(a2))), (std::vector<long>{2}));
    List *dc = list_difference(list_make1(a), NIL);
    EXPECT_EQ(ivals(dc), (std::vector<long>{1}));
    EXPECT_EQ(list_difference_int(list_make1_int(1), list_make1_int(1)), NIL);
    EXPECT_EQ(list_length(list_difference_ptr(list_make2(a, b), list_make1(a2))), 2);
    EXPECT_EQ(list_length(list_difference_oid(list_make2_oid(1, 2), list_make1_oid(2))), 1);

    List *au = list_make1(a);
    // An equal element leaves the list as it was, but the pointer variant then adds the same node
    // because its address differs.
    EXPECT_EQ(list_append_unique(au, a2), au);
    EXPECT_EQ(list_length(au), 1);
    EXPECT_EQ(list_length(list_append_unique_ptr(au, a2)), 2);
    // New elements are checked against the growing result too, so the repeated 3 goes in once.
    List *cu = list_concat_unique_int(list_make2_int(1, 2), list_make3_int(2, 3, 3));
    EXPECT_EQ(ivals(cu), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(list_length(list_concat_unique(list_make1(a), list_make2(a2, c))), 2);
}

TEST(List, ConcatInPlace)
{
    List *a = list_make2_int(1, 2);
    List *b = list_make2_int(3, 4);
    ListCell *bhead = b->head;
    // The cells of b are linked onto a, not copied, so afterwards both headers reach the same
    // cells and end at the same tail.
    EXPECT_EQ(list_concat(a, b), a);
    EXPECT_EQ(ivals(a), (std::vector<long>{1, 2, 3, 4}));
    EXPECT_EQ(b->head, bhead); // b's header is left as it was
    EXPECT_EQ(list_length(b), 2);
    EXPECT_EQ(a->tail, b->tail);
    EXPECT_EQ(list_concat(NIL, b), b);
    EXPECT_EQ(list_concat(a, NIL), a);
    // Joining a list to itself would link its tail to its own head and make an endless loop, so it
    // is refused before anything changes, as the length check below confirms.
    EXPECT_ZQ_ERROR(list_concat(b, b), ERRCODE_INTERNAL_ERROR,
                    "cannot list_concat() a list to itself");
    EXPECT_EQ(list_length(b), 2);

    List *deep = list_make2(makeInteger(1), makeInteger(2));
    list_free_deep(deep);
}
