/*
 * The parts of the genetic join search.
 *
 * An individual is a tour: a permutation of the FROM item numbers 1..n,
 * worth the total cost of the join relation a greedy stack builds from it
 * (lower is better).  The pool stays sorted by worth, best first; each
 * generation draws two parents biased towards the best, recombines them by
 * edge recombination and inserts the child in order, dropping the worst.
 *
 * Modules: geqo_main.cpp (the search, its settings and sizes), geqo_eval.cpp
 * (fitness and building a tour's joins), geqo_pool.cpp (the pool),
 * geqo_selection.cpp (parent choice and the random source), geqo_erx.cpp
 * (edge recombination), geqo_other_ops.cpp (other recombination and
 * mutation operators, kept with the module; the search calls none).
 *
 * All random choices use the process's random(), so setseed makes a search
 * repeatable.
 */
#ifndef ZQ_OPTIMIZER_GEQO_GEQO_OPS_H
#define ZQ_OPTIMIZER_GEQO_GEQO_OPS_H

#include "server/nodes/relation.h"

typedef int Gene;

struct Chromosome {
    Gene *string; /* the tour: n + 1 genes, the first n used */
    double worth; /* its cost */
};

struct Pool {
    Chromosome *data;
    int size;          /* number of chromosomes */
    int string_length; /* genes of each tour */
};

/* One gene's entry in the edge table. */
struct Edge {
    Gene edge_list[4];   /* neighbours; a shared one (in both parents) negated */
    int total_edges;
    int unused_edges;    /* -1 once the gene is placed in the child */
};

/* One city of the crossover operators the search does not use. */
struct City {
    int tour2_position;
    int tour1_position;
    int used;
    int select_list;
};

/* What a fitness evaluation needs. */
struct GeqoEvalData {
    PlannerInfo *root;
    List *initial_rels;
};

/* ---- random numbers (geqo_selection.cpp) ---- */
int geqo_randint(int upper, int lower);   /* uniform integer in [lower, upper] */

/* ---- fitness (geqo_eval.cpp) ---- */
double geqo_eval(Gene *tour, int num_gene, GeqoEvalData *evaldata);
RelOptInfo *gimme_tree(Gene *tour, int num_gene, GeqoEvalData *evaldata);

/* ---- the pool (geqo_pool.cpp) ---- */
Pool *alloc_pool(int pool_size, int string_length);
void free_pool(Pool *pool);
void random_init_pool(Pool *pool, GeqoEvalData *evaldata);
void sort_pool(Pool *pool);
Chromosome *alloc_chromo(int string_length);
void free_chromo(Chromosome *chromo);
void spread_chromo(Chromosome *chromo, Pool *pool);
void geqo_copy(Chromosome *chromo1, Chromosome *chromo2, int string_length);

/* ---- selection (geqo_selection.cpp) ---- */
void geqo_selection(Chromosome *momma, Chromosome *daddy, Pool *pool, double bias);

/* ---- edge recombination (geqo_erx.cpp) ---- */
void init_tour(Gene *tour, int num_gene);
Edge *alloc_edge_table(int num_gene);
void free_edge_table(Edge *edge_table);
float gimme_edge_table(Gene *tour1, Gene *tour2, int num_gene, Edge *edge_table);
int gimme_tour(Edge *edge_table, Gene *new_gene, int num_gene);

/* ---- other operators (geqo_other_ops.cpp) ---- */
void geqo_mutation(Gene *tour, int num_gene);
void pmx(Gene *tour1, Gene *tour2, Gene *offspring, int num_gene);
int cx(Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, City *city_table);
void px(Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, City *city_table);
void ox1(Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, City *city_table);
void ox2(Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, City *city_table);
City *alloc_city_table(int num_gene);
void free_city_table(City *city_table);

#endif
