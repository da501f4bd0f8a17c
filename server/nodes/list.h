/*
 * Lists: the sequence type of node trees.
 *
 * A list is a node whose tag says what its cells hold: pointers (T_List),
 * ints (T_IntList) or OIDs (T_OidList).  The empty list is NIL, a null
 * pointer; a list header always has at least one cell.  Cells and header are
 * separate allocations in the current memory context and belong to the list;
 * the elements a pointer list points to do not.
 *
 * Appending, prepending, length, head and tail are constant time; everything
 * else walks the cells.  Operations come in families: compare with equal()
 * (plain name), by pointer identity (_ptr), as ints (_int) or as OIDs (_oid).
 */
#ifndef ZQ_NODES_LIST_H
#define ZQ_NODES_LIST_H

#include "server/nodes/nodes.h"

struct ListCell {
    union {
        void *ptr_value;
        int int_value;
        Oid oid_value;
    } data;
    ListCell *next;
};

struct List : Node {
    int length;
    ListCell *head;
    ListCell *tail;
};

#define NIL ((List *)NULL)

static inline ListCell *list_head(const List *l)
{
    return l ? l->head : NULL;
}
static inline ListCell *list_tail(const List *l)
{
    return l ? l->tail : NULL;
}
static inline int list_length(const List *l)
{
    return l ? l->length : 0;
}
/* The older name of list_length. */
static inline int length(const List *l)
{
    return l ? l->length : 0;
}

#define lnext(lc) ((lc)->next)
#define lfirst(lc) ((lc)->data.ptr_value)
#define lfirst_int(lc) ((lc)->data.int_value)
#define lfirst_oid(lc) ((lc)->data.oid_value)

#define linitial(l) lfirst(list_head(l))
#define linitial_int(l) lfirst_int(list_head(l))
#define linitial_oid(l) lfirst_oid(list_head(l))
#define lsecond(l) lfirst(lnext(list_head(l)))
#define lsecond_int(l) lfirst_int(lnext(list_head(l)))
#define lsecond_oid(l) lfirst_oid(lnext(list_head(l)))
#define lthird(l) lfirst(lnext(lnext(list_head(l))))
#define lthird_int(l) lfirst_int(lnext(lnext(list_head(l))))
#define lfourth(l) lfirst(lnext(lnext(lnext(list_head(l)))))
#define llast(l) lfirst(list_tail(l))
#define llast_int(l) lfirst_int(list_tail(l))
#define llast_oid(l) lfirst_oid(list_tail(l))

#define list_make1(x1) lcons(x1, NIL)
#define list_make2(x1, x2) lcons(x1, list_make1(x2))
#define list_make3(x1, x2, x3) lcons(x1, list_make2(x2, x3))
#define list_make4(x1, x2, x3, x4) lcons(x1, list_make3(x2, x3, x4))
#define list_make1_int(x1) lcons_int(x1, NIL)
#define list_make2_int(x1, x2) lcons_int(x1, list_make1_int(x2))
#define list_make3_int(x1, x2, x3) lcons_int(x1, list_make2_int(x2, x3))
#define list_make1_oid(x1) lcons_oid(x1, NIL)
#define list_make2_oid(x1, x2) lcons_oid(x1, list_make1_oid(x2))
#define list_make3_oid(x1, x2, x3) lcons_oid(x1, list_make2_oid(x2, x3))

/* Walks the cells of a list; cell is a ListCell * declared by the caller. */
#define foreach(cell, l) for ((cell) = list_head(l); (cell) != NULL; (cell) = lnext(cell))
/* Walks from a given cell to the end. */
#define for_each_cell(cell, initcell)                                                              \
    for ((cell) = (initcell); (cell) != NULL; (cell) = lnext(cell))
/* Walks two lists in step, stopping at the end of the shorter. */
#define forboth(cell1, list1, cell2, list2)                                                        \
    for ((cell1) = list_head(list1), (cell2) = list_head(list2);                                   \
         (cell1) != NULL && (cell2) != NULL; (cell1) = lnext(cell1), (cell2) = lnext(cell2))

List *lappend(List *list, void *datum);
List *lappend_int(List *list, int datum);
List *lappend_oid(List *list, Oid datum);

ListCell *lappend_cell(List *list, ListCell *prev, void *datum);
ListCell *lappend_cell_int(List *list, ListCell *prev, int datum);
ListCell *lappend_cell_oid(List *list, ListCell *prev, Oid datum);

List *lcons(void *datum, List *list);
List *lcons_int(int datum, List *list);
List *lcons_oid(Oid datum, List *list);

List *list_concat(List *list1, List *list2);
List *list_truncate(List *list, int new_size);

void *list_nth(const List *list, int n);
int list_nth_int(const List *list, int n);
Oid list_nth_oid(const List *list, int n);
ListCell *list_nth_cell(const List *list, int n);

bool list_member(const List *list, const void *datum);
bool list_member_ptr(const List *list, const void *datum);
bool list_member_int(const List *list, int datum);
bool list_member_oid(const List *list, Oid datum);

List *list_delete(List *list, void *datum);
List *list_delete_ptr(List *list, void *datum);
List *list_delete_int(List *list, int datum);
List *list_delete_oid(List *list, Oid datum);
List *list_delete_first(List *list);
List *list_delete_cell(List *list, ListCell *cell, ListCell *prev);

List *list_union(const List *list1, const List *list2);
List *list_union_ptr(const List *list1, const List *list2);
List *list_union_int(const List *list1, const List *list2);
List *list_union_oid(const List *list1, const List *list2);

List *list_difference(const List *list1, const List *list2);
List *list_difference_ptr(const List *list1, const List *list2);
List *list_difference_int(const List *list1, const List *list2);
List *list_difference_oid(const List *list1, const List *list2);

List *list_append_unique(List *list, void *datum);
List *list_append_unique_ptr(List *list, void *datum);
List *list_append_unique_int(List *list, int datum);
List *list_append_unique_oid(List *list, Oid datum);

List *list_concat_unique(List *list1, List *list2);
List *list_concat_unique_ptr(List *list1, List *list2);
List *list_concat_unique_int(List *list1, List *list2);
List *list_concat_unique_oid(List *list1, List *list2);

void list_free(List *list);
void list_free_deep(List *list);

List *list_copy(const List *list);
List *list_copy_tail(const List *list, int nskip);

#endif
