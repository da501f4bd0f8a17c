/*
 * Parent selection biased towards the front of the sorted pool, and the
 * random source of the whole search: the process's random(), which setseed
 * reseeds.
 */
#include <cmath>
#include <cstdlib>

#include "server/optimizer/geqo/geqo_ops.h"

static constexpr double MAX_RANDOM_VALUE = 2147483647.0;

/* Uniform in [0, 1]. */
static double geqo_rand()
{
    return (double)random() / MAX_RANDOM_VALUE;
}

int geqo_randint(int upper, int lower)
{
    return (int)std::floor(geqo_rand() * ((upper - lower) + 0.999999)) + lower;
}

/* A slot of a pool of max slots, slot 0 drawn bias times as often as the
 * middle one. */
static int linear(int pool_size, double bias)
{
    double index;
    do {
        double sqrtval = (bias * bias) - 4.0 * (bias - 1.0) * geqo_rand();
        if (sqrtval > 0.0)
            sqrtval = std::sqrt(sqrtval);
        index = pool_size * (bias - sqrtval) / 2.0 / (bias - 1.0);
    } while (index < 0.0 || index >= pool_size);
    return (int)index;
}

void geqo_selection(Chromosome *momma, Chromosome *daddy, Pool *pool, double bias)
{
    int first = linear(pool->size, bias);
    int second = linear(pool->size, bias);
    if (pool->size > 1) {
        while (first == second)
            second = linear(pool->size, bias);
    }
    geqo_copy(momma, &pool->data[first], pool->string_length);
    geqo_copy(daddy, &pool->data[second], pool->string_length);
}
