/*
 * Lists of pointers, ints and OIDs (see list.h).
 *
 * Headers and cells are separate plain allocations in the current memory
 * context; every field is set when they are made.
 *
 * Invariants of every list header (checked by check_list_invariants on entry
 * to and exit from the operations that change a list):
 *   1. NIL is the only empty list: a header has length >= 1 and non-null
 *      head and tail; whatever would leave a header with no cell returns NIL.
 *   2. tail is the last cell (tail->next is null), so appending never walks;
 *      a one-cell list has head == tail, a longer one head != tail.
 *   3. length is the number of cells reachable from head (list_nth_cell and
 *      list_truncate rely on it instead of stopping at a null link).
 *   4. The tag says what every cell holds: T_List pointers, T_IntList ints,
 *      T_OidList OIDs; the typed operations accept only their own tag.
 * Invariant 3 costs a walk, so only the cheap consequences of 1, 2 and 4 are
 * checked on every call; the whole chain is checked where the code walks it
 * anyway.
 */
#include "server/nodes/list.h"

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"

// Builds, searches, edits and copies singly linked lists on top of a few shared helpers. The first
// element comes from new_list, which makes header and cell together; later ones come from
// new_tail_cell, new_head_cell or add_new_cell, which link a cell without a value and leave the
// caller to store it through the accessor of its type. Deletion by value finds a cell and its
// predecessor and hands both to list_delete_cell. The set-like operations combine a membership
// test with an append, so their cost grows with the product of the two lengths. A first append or
// a last deletion changes the header pointer, so callers must keep the returned list.
static inline void check_list_invariants(const List *list)
{
    if (list == NIL)
        return;
    Assert(list->type == T_List || list->type == T_IntList || list->type == T_OidList);
    Assert(list->length > 0);
    Assert(list->head != NULL && list->tail != NULL);
    Assert(list->tail->next == NULL);
    Assert((list->length == 1) == (list->head == list->tail));
}

// The cell comes back without a value. Each caller stores one right away, since a header with
// nothing in it is not a legal list.
static List *new_list(NodeTag type)
{
    ListCell *cell = palloc_object(ListCell);
    cell->next = NULL;
    List *list = palloc_object(List);
    list->type = type;
    list->length = 1;
    list->head = cell;
    list->tail = cell;
    return list;
}

/* Adds an empty cell at the tail of a non-empty list. */
static void new_tail_cell(List *list)
{
    check_list_invariants(list);
    // The invariant check lets NIL pass, so this assertion is what rejects it.
    Assert(list != NIL);
    ListCell *cell = palloc_object(ListCell);
    cell->next = NULL;
    // The old last cell must be linked before tail moves on, or nothing would lead to the new
    // cell. With one cell A, A now points to the new cell while head stays at A, so head and tail
    // differ as length 2 requires.
    list->tail->next = cell;
    list->tail = cell;
    list->length++;
}

/* Adds an empty cell at the head of a non-empty list. */
static void new_head_cell(List *list)
{
    check_list_invariants(list);
    Assert(list != NIL);
    ListCell *cell = palloc_object(ListCell);
    // The tail needs no update, because the list already had a last cell and it stays last.
    cell->next = list->head;
    list->head = cell;
    list->length++;
}

// Only a NIL input yields a new header; otherwise the same header comes back, so other pointers to
// it see the new element too.
List *lappend(List *list, void *datum)
{
    Assert(list == NIL || IsA(list, List));
    if (list == NIL)
        list = new_list(T_List);
    else
        new_tail_cell(list);
    // The new cell is the tail on both paths, since a one-cell list from new_list has head and
    // tail equal.
    lfirst(list->tail) = datum;
    return list;
}

List *lappend_int(List *list, int datum)
{
    // The cell is a union with no tag of its own, so an int may only join a list whose header says
    // T_IntList.
    Assert(list == NIL || IsA(list, IntList));
    if (list == NIL)
        list = new_list(T_IntList);
    else
        new_tail_cell(list);
    lfirst_int(list->tail) = datum;
    return list;
}

List *lappend_oid(List *list, Oid datum)
{
    Assert(list == NIL || IsA(list, OidList));
    if (list == NIL)
        list = new_list(T_OidList);
    else
        new_tail_cell(list);
    lfirst_oid(list->tail) = datum;
    return list;
}

// Links a cell directly after prev. prev must be a cell of this very list, because this header's
// length, and possibly its tail, are adjusted for the insertion.
static ListCell *add_new_cell(List *list, ListCell *prev)
{
    check_list_invariants(list);
    Assert(list != NIL && prev != NULL);
    ListCell *cell = palloc_object(ListCell);
    // The successor is taken over before prev->next is overwritten; the other order would lose the
    // rest of the chain.
    cell->next = prev->next;
    prev->next = cell;
    // If prev was last, the new cell has inherited its null link and is now the end; a stale tail
    // would make the next append overwrite prev's link and drop this cell.
    if (list->tail == prev)
        list->tail = cell;
    list->length++;
    return cell;
}

// Returns the new cell, not the list, as the header cannot change here. Passing the result as the
// next prev keeps insertion order: B then C after A gives A, B, C, while passing A both times
// gives A, C, B.
ListCell *lappend_cell(List *list, ListCell *prev, void *datum)
{
    ListCell *cell = add_new_cell(list, prev);
    lfirst(cell) = datum;
    return cell;
}

ListCell *lappend_cell_int(List *list, ListCell *prev, int datum)
{
    ListCell *cell = add_new_cell(list, prev);
    lfirst_int(cell) = datum;
    return cell;
}

ListCell *lappend_cell_oid(List *list, ListCell *prev, Oid datum)
{
    ListCell *cell = add_new_cell(list, prev);
    lfirst_oid(cell) = datum;
    return cell;
}

// Nested calls build a list from the back: lcons(x, lcons(y, NIL)) first makes the list of y, then
// puts x before it, giving x, y.
List *lcons(void *datum, List *list)
{
    Assert(list == NIL || IsA(list, List));
    if (list == NIL)
        list = new_list(T_List);
    else
        new_head_cell(list);
    lfirst(list->head) = datum;
    return list;
}

List *lcons_int(int datum, List *list)
{
    Assert(list == NIL || IsA(list, IntList));
    if (list == NIL)
        list = new_list(T_IntList);
    else
        new_head_cell(list);
    lfirst_int(list->head) = datum;
    return list;
}

List *lcons_oid(Oid datum, List *list)
{
    Assert(list == NIL || IsA(list, OidList));
    if (list == NIL)
        list = new_list(T_OidList);
    else
        new_head_cell(list);
    lfirst_oid(list->head) = datum;
    return list;
}

// Moves list2's cells into list1 in constant time instead of copying them. Afterwards list2's own
// header still points into the shared chain, so list2 must not be changed or freed on its own. If
// either input is NIL, the other is returned as it is.
List *list_concat(List *list1, List *list2)
{
    if (list1 == NIL)
        return list2;
    if (list2 == NIL)
        return list1;
    // Linking a list's tail to its own head would close the chain into a ring, and every walk to a
    // null link would run forever.
    if (list1 == list2)
        elog(ERROR, "cannot list_concat() a list to itself");
    check_list_invariants(list1);
    check_list_invariants(list2);
    Assert(list1->type == list2->type);
    // Lengths 2 and 3 give 5, and list2's null link now ends the joined chain.
    list1->length += list2->length;
    list1->tail->next = list2->head;
    list1->tail = list2->tail;
    check_list_invariants(list1);
    return list1;
}

// Keeps the first new_size cells. The cells cut off are unlinked but not freed, and for a size of
// zero or less the old header is left untouched, so only the return value tells the caller that
// the list is now empty.
List *list_truncate(List *list, int new_size)
{
    if (new_size <= 0)
        return NIL;
    // This also catches NIL, whose length is 0. Past this point the list is non-null and new_size
    // lies between 1 and length - 1.
    if (new_size >= list_length(list))
        return list;
    check_list_invariants(list);
    ListCell *cell = list->head;
    // Counting starts at 1 because cell is already the first one to keep: for new_size 3 the loop
    // steps twice and stops on the third cell.
    for (int n = 1; n < new_size; n++) {
        cell = cell->next;
        Assert(cell != NULL); /* invariant 3: length counts the cells */
    }
    cell->next = NULL;
    list->tail = cell;
    list->length = new_size;
    check_list_invariants(list);
    return list;
}

// Positions count from zero, and n must lie within the list; being out of range is a caller's
// error, not a null result.
ListCell *list_nth_cell(const List *list, int n)
{
    Assert(list != NIL && n >= 0 && n < list->length);
    check_list_invariants(list);
    /* The last element is at hand without walking (invariant 2). */
    if (n == list->length - 1)
        return list->tail;
    ListCell *cell = list->head;
    // Takes n steps from the head: none for n = 0, two for n = 2, which lands on the third cell.
    while (n-- > 0) {
        cell = cell->next;
        Assert(cell != NULL); /* invariant 3 */
    }
    return cell;
}

// The tag assertion keeps the pointer member of the union from being read when an int or OID was
// stored.
void *list_nth(const List *list, int n)
{
    Assert(IsA(list, List));
    return lfirst(list_nth_cell(list, n));
}

int list_nth_int(const List *list, int n)
{
    Assert(IsA(list, IntList));
    return lfirst_int(list_nth_cell(list, n));
}

Oid list_nth_oid(const List *list, int n)
{
    Assert(IsA(list, OidList));
    return lfirst_oid(list_nth_cell(list, n));
}

// Compares contents through equal(), so a different node with the same value counts as a match.
// NIL has no head cell and gives false.
bool list_member(const List *list, const void *datum)
{
    for (ListCell *c = list_head(list); c; c = c->next)
        if (equal(lfirst(c), datum))
            return true;
    return false;
}

// Compares addresses only, so an equal node stored elsewhere in memory is not found.
bool list_member_ptr(const List *list, const void *datum)
{
    for (ListCell *c = list_head(list); c; c = c->next)
        if (lfirst(c) == datum)
            return true;
    return false;
}

bool list_member_int(const List *list, int datum)
{
    for (ListCell *c = list_head(list); c; c = c->next)
        if (lfirst_int(c) == datum)
            return true;
    return false;
}

bool list_member_oid(const List *list, Oid datum)
{
    for (ListCell *c = list_head(list); c; c = c->next)
        if (lfirst_oid(c) == datum)
            return true;
    return false;
}

// prev must be the cell directly before cell, or NULL when cell is the head. The cell is freed,
// but whatever a pointer element refers to is left alone.
List *list_delete_cell(List *list, ListCell *cell, ListCell *prev)
{
    check_list_invariants(list);
    Assert(prev != NULL ? prev->next == cell : list->head == cell);
    /* Invariant 1: the last cell goes with its header. */
    if (list->length == 1) {
        list_free(list);
        return NIL;
    }
    list->length--;
    if (prev)
        prev->next = cell->next;
    else
        list->head = cell->next;
    // At least two cells existed, so a cell that is the tail is not the head and prev is non-null
    // here.
    if (list->tail == cell)
        list->tail = prev;
    // Freed only after its next link has been read and head, prev and tail no longer refer to it.
    pfree(cell);
    check_list_invariants(list);
    return list;
}

List *list_delete_first(List *list)
{
    if (list == NIL)
        return NIL;
    return list_delete_cell(list, list->head, NULL);
}

// Removes only the first match: deleting x from x, y, x leaves y, x. Returning at once also
// matters because c has been freed and the loop must not read its link. Without a match the list
// comes back unchanged.
List *list_delete(List *list, void *datum)
{
    ListCell *prev = NULL;
    for (ListCell *c = list_head(list); c; prev = c, c = c->next)
        if (equal(lfirst(c), datum))
            return list_delete_cell(list, c, prev);
    return list;
}

List *list_delete_ptr(List *list, void *datum)
{
    ListCell *prev = NULL;
    for (ListCell *c = list_head(list); c; prev = c, c = c->next)
        if (lfirst(c) == datum)
            return list_delete_cell(list, c, prev);
    return list;
}

// prev trails c by one cell and is still NULL when the head matches, which is the form
// list_delete_cell expects for a head cell.
List *list_delete_int(List *list, int datum)
{
    ListCell *prev = NULL;
    for (ListCell *c = list_head(list); c; prev = c, c = c->next)
        if (lfirst_int(c) == datum)
            return list_delete_cell(list, c, prev);
    return list;
}

List *list_delete_oid(List *list, Oid datum)
{
    ListCell *prev = NULL;
    for (ListCell *c = list_head(list); c; prev = c, c = c->next)
        if (lfirst_oid(c) == datum)
            return list_delete_cell(list, c, prev);
    return list;
}

// The result has its own cells but shares the pointed-to elements with the inputs. Duplicates
// already in list1 survive through the copy, whereas those in list2 collapse because each test
// runs against the growing result.
List *list_union(const List *list1, const List *list2)
{
    List *result = list_copy(list1);
    for (ListCell *c = list_head(list2); c; c = c->next)
        if (!list_member(result, lfirst(c)))
            result = lappend(result, lfirst(c));
    return result;
}

List *list_union_ptr(const List *list1, const List *list2)
{
    List *result = list_copy(list1);
    for (ListCell *c = list_head(list2); c; c = c->next)
        if (!list_member_ptr(result, lfirst(c)))
            result = lappend(result, lfirst(c));
    return result;
}

// For example, 1, 1 united with 2, 2 gives 1, 1, 2.
List *list_union_int(const List *list1, const List *list2)
{
    List *result = list_copy(list1);
    for (ListCell *c = list_head(list2); c; c = c->next)
        if (!list_member_int(result, lfirst_int(c)))
            result = lappend_int(result, lfirst_int(c));
    return result;
}

List *list_union_oid(const List *list1, const List *list2)
{
    List *result = list_copy(list1);
    for (ListCell *c = list_head(list2); c; c = c->next)
        if (!list_member_oid(result, lfirst_oid(c)))
            result = lappend_oid(result, lfirst_oid(c));
    return result;
}

// Keeps list1's order and its duplicates, and returns NIL when every element is found in list2.
List *list_difference(const List *list1, const List *list2)
{
    // Nothing is to be removed, yet a copy is returned rather than list1, so the caller can change
    // or free the result's cells without touching the input.
    if (list2 == NIL)
        return list_copy(list1);
    List *result = NIL;
    for (ListCell *c = list_head(list1); c; c = c->next)
        if (!list_member(list2, lfirst(c)))
            result = lappend(result, lfirst(c));
    return result;
}

List *list_difference_ptr(const List *list1, const List *list2)
{
    if (list2 == NIL)
        return list_copy(list1);
    List *result = NIL;
    for (ListCell *c = list_head(list1); c; c = c->next)
        if (!list_member_ptr(list2, lfirst(c)))
            result = lappend(result, lfirst(c));
    return result;
}

// For example, 1, 2, 2, 3 without 3 gives 1, 2, 2.
List *list_difference_int(const List *list1, const List *list2)
{
    if (list2 == NIL)
        return list_copy(list1);
    List *result = NIL;
    for (ListCell *c = list_head(list1); c; c = c->next)
        if (!list_member_int(list2, lfirst_int(c)))
            result = lappend_int(result, lfirst_int(c));
    return result;
}

List *list_difference_oid(const List *list1, const List *list2)
{
    if (list2 == NIL)
        return list_copy(list1);
    List *result = NIL;
    for (ListCell *c = list_head(list1); c; c = c->next)
        if (!list_member_oid(list2, lfirst_oid(c)))
            result = lappend_oid(result, lfirst_oid(c));
    return result;
}

// When an equal element is present, datum is not stored and remains solely the caller's concern;
// the return value does not say which case occurred.
List *list_append_unique(List *list, void *datum)
{
    return list_member(list, datum) ? list : lappend(list, datum);
}

List *list_append_unique_ptr(List *list, void *datum)
{
    return list_member_ptr(list, datum) ? list : lappend(list, datum);
}

List *list_append_unique_int(List *list, int datum)
{
    return list_member_int(list, datum) ? list : lappend_int(list, datum);
}

List *list_append_unique_oid(List *list, Oid datum)
{
    return list_member_oid(list, datum) ? list : lappend_oid(list, datum);
}

// Extends list1 in place, unlike list_union, which works on a copy. New cells are made for the
// added elements, so list2 keeps its own chain, unlike after list_concat.
List *list_concat_unique(List *list1, List *list2)
{
    for (ListCell *c = list_head(list2); c; c = c->next)
        if (!list_member(list1, lfirst(c)))
            list1 = lappend(list1, lfirst(c));
    return list1;
}

List *list_concat_unique_ptr(List *list1, List *list2)
{
    for (ListCell *c = list_head(list2); c; c = c->next)
        if (!list_member_ptr(list1, lfirst(c)))
            list1 = lappend(list1, lfirst(c));
    return list1;
}

// Testing against the growing list1 admits a value repeated in list2 once: 1 with 2, 2 gives 1, 2.
List *list_concat_unique_int(List *list1, List *list2)
{
    for (ListCell *c = list_head(list2); c; c = c->next)
        if (!list_member_int(list1, lfirst_int(c)))
            list1 = lappend_int(list1, lfirst_int(c));
    return list1;
}

List *list_concat_unique_oid(List *list1, List *list2)
{
    for (ListCell *c = list_head(list2); c; c = c->next)
        if (!list_member_oid(list1, lfirst_oid(c)))
            list1 = lappend_oid(list1, lfirst_oid(c));
    return list1;
}

// With deep set, each cell is read as a pointer and its target freed too, so that mode fits T_List
// only. NIL passes through without freeing anything.
static void list_free_private(List *list, bool deep)
{
    ListCell *c = list_head(list);
    while (c != NULL) {
        // The link must be saved first, as c is gone after pfree.
        ListCell *next = c->next;
        if (deep && lfirst(c) != NULL)
            pfree(lfirst(c));
        pfree(c);
        c = next;
    }
    if (list)
        pfree(list);
}

void list_free(List *list)
{
    list_free_private(list, false);
}

// Each non-null element must be a separate allocation that occurs once in the list, since a
// repeated pointer would be freed twice. Only the element itself is released, not what it points
// to in turn.
void list_free_deep(List *list)
{
    Assert(list == NIL || IsA(list, List));
    list_free_private(list, true);
}

// Copies the whole data union, so one function serves all three tags. Pointer elements are shared
// with the original, not duplicated.
List *list_copy(const List *oldlist)
{
    if (oldlist == NIL)
        return NIL;
    List *newlist = new_list(oldlist->type);
    newlist->head->data = oldlist->head->data;
    // Starts at the second cell because new_list already supplied the first.
    for (ListCell *c = oldlist->head->next; c; c = c->next) {
        new_tail_cell(newlist);
        newlist->tail->data = c->data;
    }
    /* The walk above counted oldlist's cells: invariant 3 for it. */
    Assert(newlist->length == oldlist->length);
    return newlist;
}

// Copies what follows the first nskip cells: skipping 1 of 10, 20, 30 gives 20, 30. The original
// is left as it was, and a negative count skips nothing.
List *list_copy_tail(const List *oldlist, int nskip)
{
    if (nskip < 0)
        nskip = 0;
    // With nskip below length, the skipping loop stops on a real cell, so there is a first value
    // to copy.
    if (oldlist == NIL || nskip >= oldlist->length)
        return NIL;
    ListCell *c = oldlist->head;
    while (nskip-- > 0)
        c = c->next;
    List *newlist = new_list(oldlist->type);
    newlist->head->data = c->data;
    for (c = c->next; c; c = c->next) {
        new_tail_cell(newlist);
        newlist->tail->data = c->data;
    }
    return newlist;
}
