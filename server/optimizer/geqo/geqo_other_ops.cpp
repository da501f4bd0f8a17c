/*
 * Recombination and mutation operators kept beside edge recombination for
 * experiments: the search itself calls none of them.  Every child they make
 * is a permutation of the genes 1..n.
 */
#include "server/foundation/palloc.h"
#include "server/optimizer/geqo/geqo_ops.h"

City *alloc_city_table(int num_gene)
{
    return palloc_array(City, num_gene + 1);
}

void free_city_table(City *city_table)
{
    pfree(city_table);
}

void geqo_mutation(Gene *tour, int num_gene)
{
    if (num_gene < 2)
        return;
    for (int num_swaps = geqo_randint(num_gene / 3, 0); num_swaps > 0; num_swaps--) {
        int swap1 = geqo_randint(num_gene - 1, 0), swap2 = geqo_randint(num_gene - 1, 0);
        while (swap1 == swap2)
            swap2 = geqo_randint(num_gene - 1, 0);
        Gene temp = tour[swap1];
        tour[swap1] = tour[swap2];
        tour[swap2] = temp;
    }
}

/* Two random positions, left <= right. */
static void cut_points(int num_gene, int *left, int *right)
{
    *left = geqo_randint(num_gene - 1, 0);
    *right = geqo_randint(num_gene - 1, 0);
    if (*left > *right) {
        int t = *left;
        *left = *right;
        *right = t;
    }
}

void pmx(Gene *tour1, Gene *tour2, Gene *offspring, int num_gene)
{
    /* position of each gene in tour1 */
    int *pos1 = palloc_array(int, num_gene + 1);
    bool *in_segment = palloc0_array(bool, num_gene + 1);
    for (int i = 0; i < num_gene; i++)
        pos1[tour1[i]] = i;
    int left, right;
    cut_points(num_gene, &left, &right);
    for (int i = left; i <= right; i++) {
        offspring[i] = tour1[i];
        in_segment[tour1[i]] = true;
    }
    /* outside the segment tour2's gene, mapped through the segment while
     * tour1's segment already holds it */
    for (int i = 0; i < num_gene; i++) {
        if (i >= left && i <= right)
            continue;
        Gene g = tour2[i];
        while (in_segment[g])
            g = tour2[pos1[g]];
        offspring[i] = g;
    }
    pfree(pos1);
    pfree(in_segment);
}

int cx(Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, City *city_table)
{
    for (int i = 0; i < num_gene; i++) {
        city_table[tour1[i]].tour1_position = i;
        city_table[tour2[i]].tour2_position = i;
        city_table[i + 1].used = 0;
    }
    /* the cycle through a random start position comes from tour1 */
    int start = geqo_randint(num_gene - 1, 0), pos = start;
    do {
        offspring[pos] = tour1[pos];
        city_table[tour1[pos]].used = 1;
        pos = city_table[tour2[pos]].tour1_position;
    } while (pos != start);
    /* everything else from tour2 */
    int differences = 0;
    for (int i = 0; i < num_gene; i++) {
        if (!city_table[tour1[i]].used) {
            offspring[i] = tour2[i];
            if (offspring[i] != tour1[i])
                differences++;
        }
    }
    return differences;
}

void px(Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, City *city_table)
{
    for (int i = 1; i <= num_gene; i++)
        city_table[i].used = 0;
    for (int i = 0; i < num_gene; i++)
        offspring[i] = 0;
    /* some random positions keep tour1's cities */
    int num_positions = geqo_randint(2 * num_gene / 3, num_gene / 3);
    for (int i = 0; i < num_positions; i++) {
        int pos = geqo_randint(num_gene - 1, 0);
        offspring[pos] = tour1[pos];
        city_table[tour1[pos]].used = 1;
    }
    /* the others take the remaining cities in tour2's order */
    int from = 0;
    for (int i = 0; i < num_gene; i++) {
        if (offspring[i] != 0)
            continue;
        while (city_table[tour2[from]].used)
            from++;
        offspring[i] = tour2[from];
        city_table[tour2[from]].used = 1;
    }
}

void ox1(Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, City *city_table)
{
    for (int i = 1; i <= num_gene; i++)
        city_table[i].used = 0;
    int left, right;
    cut_points(num_gene, &left, &right);
    for (int i = left; i <= right; i++) {
        offspring[i] = tour1[i];
        city_table[tour1[i]].used = 1;
    }
    /* after the segment, round the cycle, in tour2's order from there */
    int k = (right + 1) % num_gene, p = k;
    for (int n = 0; n < num_gene; n++, p = (p + 1) % num_gene) {
        if (city_table[tour2[p]].used)
            continue;
        offspring[k] = tour2[p];
        city_table[tour2[p]].used = 1;
        k = (k + 1) % num_gene;
    }
}

void ox2(Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, City *city_table)
{
    for (int i = 1; i <= num_gene; i++) {
        city_table[i].used = 0;
        city_table[i].select_list = -1;
    }
    /* cities at random positions of tour1, in tour1's order */
    int num_positions = geqo_randint(2 * num_gene / 3, num_gene / 3);
    for (int i = 0; i < num_positions; i++)
        city_table[tour1[geqo_randint(num_gene - 1, 0)]].used = 1;
    Gene *selected = palloc_array(Gene, num_gene);
    int nselected = 0;
    for (int i = 0; i < num_gene; i++)
        if (city_table[tour1[i]].used)
            selected[nselected++] = tour1[i];
    /* tour2 with those cities put back in that order */
    int next = 0;
    for (int i = 0; i < num_gene; i++)
        offspring[i] = city_table[tour2[i]].used ? selected[next++] : tour2[i];
    pfree(selected);
}
