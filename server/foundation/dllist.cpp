/*
 * Doubly linked lists.  Headers and elements made here come from the C
 * allocator so that they outlive memory context resets; their owners free
 * them explicitly.
 */
#include <cstdlib>

#include "server/foundation/dllist.h"
#include "server/foundation/elog.h"

Dllist *DLNewList(void)
{
    Dllist *l = (Dllist *)malloc(sizeof(Dllist));
    if (l == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    l->dll_head = nullptr;
    l->dll_tail = nullptr;
    return l;
}

void DLInitList(Dllist *list)
{
    list->dll_head = nullptr;
    list->dll_tail = nullptr;
}

// Pops elements until the list is empty, then frees the header. Header and elements must all come
// from malloc, so embedded ones cannot be passed here; whatever dle_val points to is left alone.
void DLFreeList(Dllist *list)
{
    Dlelem *curr;
    while ((curr = DLRemHead(list)) != nullptr)
        free(curr);
    free(list);
}

Dlelem *DLNewElem(void *val)
{
    Dlelem *e = (Dlelem *)malloc(sizeof(Dlelem));
    if (e == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    DLInitElem(e, val);
    return e;
}

void DLInitElem(Dlelem *e, void *val)
{
    e->dle_next = nullptr;
    e->dle_prev = nullptr;
    e->dle_val = val;
    e->dle_list = nullptr;
}

void DLFreeElem(Dlelem *e)
{
    // A linked element still has neighbours or a header pointing at it, so DLRemove must come
    // first.
    Assert(e->dle_list == nullptr);
    free(e);
}

void DLRemove(Dlelem *e)
{
    Dllist *l = e->dle_list;
    Assert(l != nullptr);

    // Without a predecessor e is the head, so the header takes the link instead; removing a sole
    // element leaves both ends null.
    if (e->dle_prev)
        e->dle_prev->dle_next = e->dle_next;
    else
        l->dll_head = e->dle_next;
    if (e->dle_next)
        e->dle_next->dle_prev = e->dle_prev;
    else
        l->dll_tail = e->dle_prev;

    e->dle_next = nullptr;
    e->dle_prev = nullptr;
    // Marks e as unlinked, as DLFreeElem requires; e stays allocated and can be added again.
    e->dle_list = nullptr;
}

// e must not be in a list already, since its old links are overwritten without being unhooked.
void DLAddHead(Dllist *l, Dlelem *e)
{
    e->dle_list = l;
    if (l->dll_head)
        l->dll_head->dle_prev = e;
    e->dle_next = l->dll_head;
    e->dle_prev = nullptr;
    l->dll_head = e;
    if (l->dll_tail == nullptr)
        l->dll_tail = e;
}

void DLAddTail(Dllist *l, Dlelem *e)
{
    e->dle_list = l;
    if (l->dll_tail)
        l->dll_tail->dle_next = e;
    e->dle_prev = l->dll_tail;
    e->dle_next = nullptr;
    l->dll_tail = e;
    // In an empty list e becomes the head as well as the tail.
    if (l->dll_head == nullptr)
        l->dll_head = e;
}

Dlelem *DLRemHead(Dllist *l)
{
    Dlelem *result = l->dll_head;
    if (result == nullptr)
        return nullptr;
    DLRemove(result);
    return result;
}

Dlelem *DLRemTail(Dllist *l)
{
    Dlelem *result = l->dll_tail;
    if (result == nullptr)
        return nullptr;
    // Unlinks without freeing, so the element's memory remains the caller's concern.
    DLRemove(result);
    return result;
}

