/*
 * The pool of tours, kept sorted by worth (best first) once random_init_pool
 * and sort_pool have filled it.
 */
#include <cfloat>
#include <cstring>

#include "port/zq_sort.h"
#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/optimizer/geqo/geqo_ops.h"

// Keeps the candidate tours in one array whose size never changes, each slot owning a separately
// allocated gene string. random_init_pool fills the slots with tours that geqo_eval could cost,
// and sort_pool then orders them. Both must run before spread_chromo, whose drop test and binary
// search rely on that order. Moving a slot moves only its pointer and worth, so an insertion
// copies one string of genes however far the others shift.
Pool *alloc_pool(int pool_size, int string_length)
{
    Pool *pool = palloc_object(Pool);
    pool->size = pool_size;
    pool->string_length = string_length;
    pool->data = palloc_array(Chromosome, pool_size);
    for (int i = 0; i < pool_size; i++)
        pool->data[i].string = palloc_array(Gene, string_length + 1);
    return pool;
}

void free_pool(Pool *pool)
{
    for (int i = 0; i < pool->size; i++)
        pfree(pool->data[i].string);
    pfree(pool->data);
    pfree(pool);
}

void random_init_pool(Pool *pool, GeqoEvalData *evaldata)
{
    Chromosome *chromo = pool->data;
    int bad = 0;
    for (int i = 0; i < pool->size;) {
        init_tour(chromo[i].string, pool->string_length);
        chromo[i].worth = geqo_eval(chromo[i].string, pool->string_length, evaldata);
        // Only a buildable tour advances i; a failed one leaves its slot to be overwritten by the
        // next try.
        if (chromo[i].worth < DBL_MAX) {
            i++;
            continue;
        }
        /* a tour that cannot be built: try another, but not for ever */
        bad++;
        // The limit applies only while slot 0 is unfilled: after one success a valid join order is
        // known to exist.
        if (i == 0 && bad >= 10000)
            elog(ERROR, "failed to make a valid plan");
    }
}

static int compare(const void *arg1, const void *arg2)
{
    const auto *chromo1 = (const Chromosome *)arg1;
    const auto *chromo2 = (const Chromosome *)arg2;
    if (chromo1->worth == chromo2->worth)
        return 0;
    return chromo1->worth > chromo2->worth ? 1 : -1;
}

void sort_pool(Pool *pool)
{
    zq_qsort(pool->data, pool->size, sizeof(Chromosome), compare);
}

Chromosome *alloc_chromo(int string_length)
{
    Chromosome *chromo = palloc_object(Chromosome);
    chromo->string = palloc_array(Gene, string_length + 1);
    return chromo;
}

void free_chromo(Chromosome *chromo)
{
    pfree(chromo->string);
    pfree(chromo);
}

void geqo_copy(Chromosome *chromo1, Chromosome *chromo2, int string_length)
{
    memcpy(chromo1->string, chromo2->string, string_length * sizeof(Gene));
    chromo1->worth = chromo2->worth;
}

void spread_chromo(Chromosome *chromo, Pool *pool)
{
    /* worse than the worst: dropped */
    if (chromo->worth > pool->data[pool->size - 1].worth)
        return;

    /* binary search for its place */
    int top = 0, mid = pool->size / 2, bottom = pool->size - 1, index = -1;
    // With worths 10, 20, 30, 40 and a child of 25, bottom drops to 2, top rises to 1, and the gap
    // of 1 gives index 2.
    while (index == -1) {
        if (chromo->worth <= pool->data[top].worth)
            index = top;
        else if (chromo->worth == pool->data[mid].worth)
            index = mid;
        else if (chromo->worth == pool->data[bottom].worth)
            index = bottom;
        else if (bottom - top <= 1)
            index = bottom;
        else {
            if (chromo->worth < pool->data[mid].worth)
                bottom = mid;
            else
                top = mid;
            mid = top + (bottom - top) / 2;
        }
    }

    /* the worst slot takes the child and moves to its place */
    Chromosome tmp = pool->data[pool->size - 1];
    // The genes go into the dropped slot's own string, since the caller keeps chromo for its next
    // child. Each string thus still has one owner after the shift.
    geqo_copy(&tmp, chromo, pool->string_length);
    for (int i = pool->size - 1; i > index; i--)
        pool->data[i] = pool->data[i - 1];
    pool->data[index] = tmp;
}
