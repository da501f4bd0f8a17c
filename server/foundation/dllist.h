/*
 * Doubly linked lists whose elements live outside memory contexts.
 *
 * Headers and elements are either embedded in the records they link (set up
 * with DLInitList/DLInitElem) or allocated with the C allocator (DLNewList/
 * DLNewElem), so that they survive memory context resets.  All operations are
 * constant-time; fields are read directly.
 */
#ifndef ZQ_FOUNDATION_DLLIST_H
#define ZQ_FOUNDATION_DLLIST_H

#include "server/foundation/c.h"

struct Dllist;

typedef struct Dlelem {
    struct Dlelem *dle_next; /* toward the tail */
    struct Dlelem *dle_prev; /* toward the head */
    void *dle_val;
    struct Dllist *dle_list; /* null while unlinked */
} Dlelem;

typedef struct Dllist {
    Dlelem *dll_head;
    Dlelem *dll_tail;
} Dllist;

typedef Dllist DLList;
typedef Dlelem DLElem;

Dllist *DLNewList(void);
void DLInitList(Dllist *list);
void DLFreeList(Dllist *list);
Dlelem *DLNewElem(void *val);
void DLInitElem(Dlelem *e, void *val);
void DLFreeElem(Dlelem *e);
void DLRemove(Dlelem *e);
void DLAddHead(Dllist *list, Dlelem *e);
void DLAddTail(Dllist *list, Dlelem *e);
Dlelem *DLRemHead(Dllist *list);
Dlelem *DLRemTail(Dllist *list);
/* Moves e to the head of its list (inline: the caches call it on every
 * hit). */
static inline void DLMoveToFront(Dlelem *e)
{
    Dllist *l = e->dle_list;
    Assert(l != nullptr);
    if (l->dll_head == e)
        return;
    /* e is not the head, so it has a predecessor. */
    Assert(e->dle_prev != nullptr);
    e->dle_prev->dle_next = e->dle_next;
    if (e->dle_next)
        e->dle_next->dle_prev = e->dle_prev;
    else
        l->dll_tail = e->dle_prev;
    e->dle_next = l->dll_head;
    l->dll_head->dle_prev = e;
    e->dle_prev = nullptr;
    l->dll_head = e;
}

#define DLGetHead(l) ((l)->dll_head)
#define DLGetTail(l) ((l)->dll_tail)
#define DLGetSucc(e) ((e)->dle_next)
#define DLGetPred(e) ((e)->dle_prev)
#define DLE_VAL(e) ((e)->dle_val)
#define DLGetListHdr(e) ((e)->dle_list)

#endif
