/*
 * The genetic join search: a steady-state genetic algorithm over join
 * orders (see geqo_ops.h), with its settings and the sizes derived from
 * them.
 */
#include <cmath>

#include "server/foundation/elog.h"
#include "server/optimizer/geqo.h"
#include "server/optimizer/geqo/geqo_ops.h"

bool enable_geqo = true;
int geqo_threshold = 12;
int Geqo_effort = 5;
int Geqo_pool_size = 0;
int Geqo_generations = 0;
double Geqo_selection_bias = 2.0;

int gimme_pool_size(int nr_rel)
{
    if (Geqo_pool_size >= 2)
        return Geqo_pool_size;
    /* 2^(n+1), kept between 10 and 50 individuals per unit of effort */
    double size = std::pow(2.0, nr_rel + 1.0);
    double maxsize = 50.0 * Geqo_effort;
    if (size > maxsize)
        return (int)maxsize;
    double minsize = 10.0 * Geqo_effort;
    if (size < minsize)
        return (int)minsize;
    return (int)std::ceil(size);
}

int gimme_number_generations(int pool_size)
{
    return Geqo_generations > 0 ? Geqo_generations : pool_size;
}

RelOptInfo *geqo(PlannerInfo *root, int number_of_rels, List *initial_rels)
{
    GeqoEvalData evaldata = {root, initial_rels};
    int pool_size = gimme_pool_size(number_of_rels);
    int number_generations = gimme_number_generations(pool_size);

    Pool *pool = alloc_pool(pool_size, number_of_rels);
    random_init_pool(pool, &evaldata);
    sort_pool(pool); /* the only full sort: children are inserted in order */

    Chromosome *momma = alloc_chromo(pool->string_length);
    Chromosome *daddy = alloc_chromo(pool->string_length);
    Edge *edge_table = alloc_edge_table(pool->string_length);

    int edge_failures = 0;
    for (int generation = 0; generation < number_generations; generation++) {
        geqo_selection(momma, daddy, pool, Geqo_selection_bias);
        gimme_edge_table(momma->string, daddy->string, pool->string_length, edge_table);
        Gene *kid = momma->string; /* the child overwrites the mother's copy */
        edge_failures += gimme_tour(edge_table, kid, pool->string_length);
        momma->worth = geqo_eval(kid, pool->string_length, &evaldata);
        spread_chromo(momma, pool);
    }
    (void)edge_failures;

    RelOptInfo *best_rel = gimme_tree(pool->data[0].string, number_of_rels, &evaldata);
    if (best_rel == nullptr)
        elog(ERROR, "failed to make a valid plan");

    free_chromo(momma);
    free_chromo(daddy);
    free_edge_table(edge_table);
    free_pool(pool);
    return best_rel;
}
