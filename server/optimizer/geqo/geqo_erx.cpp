/*
 * Edge recombination: the child tour is built from the edges (neighbour
 * pairs, the tour taken as a cycle) of both parents.  From each placed gene
 * the next is an unused neighbour: one shared by both parents first, else
 * one with the fewest unused edges of its own (so that few genes are left
 * stranded); when none is left, an edge failure picks an unplaced gene.
 *
 * Invariants: a gene has at most four neighbours (two per parent); the
 * first unused_edges entries of its list are the unused ones.
 */
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/optimizer/geqo/geqo_ops.h"

void init_tour(Gene *tour, int num_gene)
{
    Gene *tmp = palloc_array(Gene, num_gene);
    for (int i = 0; i < num_gene; i++)
        tmp[i] = (Gene)(i + 1);
    int remainder = num_gene - 1;
    for (int i = 0; i < num_gene; i++) {
        int next = geqo_randint(remainder, 0);
        tour[i] = tmp[next];
        tmp[next] = tmp[remainder];
        remainder--;
    }
    pfree(tmp);
    /* the mirror of the first pair builds the same joins: keep one order */
    if (num_gene >= 2 && tour[0] > tour[1]) {
        Gene swap = tour[0];
        tour[0] = tour[1];
        tour[1] = swap;
    }
}

Edge *alloc_edge_table(int num_gene)
{
    return palloc_array(Edge, num_gene + 1);
}

void free_edge_table(Edge *edge_table)
{
    pfree(edge_table);
}

/* Adds the edge gene1 -> gene2; 1 when it is new, 0 when it was there
 * already (it is then marked shared). */
static int gimme_edge(Gene gene1, Gene gene2, Edge *edge_table)
{
    Edge &e = edge_table[gene1];
    for (int i = 0; i < e.total_edges; i++) {
        if (std::abs(e.edge_list[i]) == gene2) {
            e.edge_list[i] = -gene2;
            return 0;
        }
    }
    Assert(e.total_edges < 4);
    e.edge_list[e.total_edges] = gene2;
    e.total_edges++;
    e.unused_edges++;
    return 1;
}

float gimme_edge_table(Gene *tour1, Gene *tour2, int num_gene, Edge *edge_table)
{
    for (int i = 1; i <= num_gene; i++) {
        edge_table[i].total_edges = 0;
        edge_table[i].unused_edges = 0;
    }
    int edge_total = 0;
    for (int index1 = 0; index1 < num_gene; index1++) {
        int index2 = (index1 + 1) % num_gene; /* a tour is a cycle */
        edge_total += gimme_edge(tour1[index1], tour1[index2], edge_table);
        gimme_edge(tour1[index2], tour1[index1], edge_table);
        edge_total += gimme_edge(tour2[index1], tour2[index2], edge_table);
        gimme_edge(tour2[index2], tour2[index1], edge_table);
    }
    return ((float)(edge_total * 2) / (float)num_gene);
}

/* Removes gene from the lists of its unused neighbours. */
static void remove_gene(Gene gene, const Edge &edge, Edge *edge_table)
{
    for (int i = 0; i < edge.unused_edges; i++) {
        Edge &neighbour = edge_table[std::abs(edge.edge_list[i])];
        int genes_remaining = neighbour.unused_edges;
        for (int j = 0; j < genes_remaining; j++) {
            if (std::abs(neighbour.edge_list[j]) == gene) {
                neighbour.unused_edges--;
                neighbour.edge_list[j] = neighbour.edge_list[genes_remaining - 1];
                break;
            }
        }
    }
}

static Gene gimme_gene(const Edge &edge, Edge *edge_table)
{
    int minimum_edges = 5, minimum_count = -1;
    for (int i = 0; i < edge.unused_edges; i++) {
        Gene friend_ = edge.edge_list[i];
        if (friend_ < 0)
            return (Gene)std::abs(friend_); /* shared by both parents */
        if (edge_table[friend_].unused_edges < minimum_edges) {
            minimum_edges = edge_table[friend_].unused_edges;
            minimum_count = 1;
        } else if (minimum_count == -1) {
            elog(ERROR, "minimum_count not set");
        } else if (edge_table[friend_].unused_edges == minimum_edges) {
            minimum_count++;
        }
    }
    /* one of the neighbours with the fewest edges left, at random */
    int rand_decision = geqo_randint(minimum_count - 1, 0);
    for (int i = 0; i < edge.unused_edges; i++) {
        Gene friend_ = edge.edge_list[i];
        if (edge_table[friend_].unused_edges == minimum_edges) {
            minimum_count--;
            if (minimum_count == rand_decision)
                return friend_;
        }
    }
    elog(ERROR, "neither shared nor minimum number nor random edge found");
    return 0;
}

/* An unplaced gene to continue from when the last one has no edges left. */
static Gene edge_failure(Gene *gene, int index, Edge *edge_table, int num_gene)
{
    Gene fail_gene = gene[index];
    int remaining_edges = 0, four_count = 0;
    for (int i = 1; i <= num_gene; i++) {
        if (edge_table[i].unused_edges != -1 && i != fail_gene) {
            remaining_edges++;
            if (edge_table[i].total_edges == 4)
                four_count++;
        }
    }
    auto candidate = [&](int i) {
        return i != fail_gene && edge_table[i].unused_edges != -1;
    };
    if (four_count != 0) {
        /* prefer a gene with four edges: it is the hardest to place later */
        int rand_decision = geqo_randint(four_count - 1, 0);
        for (int i = 1; i <= num_gene; i++) {
            if (candidate(i) && edge_table[i].total_edges == 4) {
                four_count--;
                if (rand_decision == four_count)
                    return (Gene)i;
            }
        }
        elog(LOG, "no edge found via random decision and total_edges == 4");
    } else if (remaining_edges != 0) {
        int rand_decision = geqo_randint(remaining_edges - 1, 0);
        for (int i = 1; i <= num_gene; i++) {
            if (candidate(i)) {
                remaining_edges--;
                if (rand_decision == remaining_edges)
                    return (Gene)i;
            }
        }
        elog(LOG, "no edge found via random decision with remaining edges");
    } else {
        for (int i = 1; i <= num_gene; i++)
            if (edge_table[i].unused_edges >= 0)
                return (Gene)i;
        elog(LOG, "no edge found via looking for the last ununsed point");
    }
    elog(ERROR, "no edge found");
    return 0;
}

int gimme_tour(Edge *edge_table, Gene *new_gene, int num_gene)
{
    int edge_failures = 0;
    new_gene[0] = (Gene)geqo_randint(num_gene, 1);
    for (int i = 1; i < num_gene; i++) {
        Gene last = new_gene[i - 1];
        remove_gene(last, edge_table[last], edge_table);
        if (edge_table[last].unused_edges > 0) {
            new_gene[i] = gimme_gene(edge_table[last], edge_table);
        } else {
            edge_failures++;
            new_gene[i] = edge_failure(new_gene, i - 1, edge_table, num_gene);
        }
        edge_table[last].unused_edges = -1;
    }
    return edge_failures;
}
