/*
 * The hash join's hash table: sizing.
 *
 * The table keeps about ten rows per bucket; bucket counts are primes so
 * that hash values that share low bits still spread.  When the inner rows
 * do not fit in work_mem they are split into a power-of-two number of
 * batches, of which the first stays in memory.  The row size counts the
 * table entry head (32 bytes) and the stored row header (28 bytes) as the
 * reference layout has them, so that the planner's estimates stay the
 * same on every platform.
 */
#include "server/executor/nodeHash.h"

#include <algorithm>
#include <cmath>

#include "server/foundation/miscadmin.h"

/* Rows per bucket the table is sized for. */
constexpr int NTUP_PER_BUCKET = 10;
/* Size of a hash table entry head plus the stored row header. */
constexpr int HASH_TUPLE_OVERHEAD = 32 + 28;
constexpr int kMaxInt = 2147483647;

/* The bucket counts: primes, each roughly double the last. */
static const int hprimes[] = {1033,     2063,     4111,      8219,      16417,     32779,    65539,
                              131111,   262151,   524341,    1048589,   2097211,   4194329,  8388619,
                              16777289, 33554473, 67108913,  134217773, 268435463, 536870951,
                              1073741831};

void ExecChooseHashTableSize(double ntuples, int tupwidth, int *numbuckets, int *numbatches)
{
    if (ntuples <= 0.0)
        ntuples = 1000.0; /* no estimate: assume a modest table */

    int tupsize = HASH_TUPLE_OVERHEAD + ((tupwidth + 3) & ~3);
    double inner_rel_bytes = ntuples * tupsize;
    long hash_table_bytes = (long)work_mem * 1024L;

    int nbuckets;
    int nbatch;
    if (inner_rel_bytes > (double)hash_table_bytes) {
        long lbuckets = (hash_table_bytes / tupsize) / NTUP_PER_BUCKET;
        nbuckets = (int)std::min<long>(lbuckets, kMaxInt);
        double dbatch = std::ceil(inner_rel_bytes / (double)hash_table_bytes);
        dbatch = std::min(dbatch, (double)(kMaxInt / 2));
        int minbatch = (int)dbatch;
        nbatch = 2;
        while (nbatch < minbatch)
            nbatch <<= 1;
    } else {
        double dbuckets = std::ceil(ntuples / NTUP_PER_BUCKET);
        dbuckets = std::min(dbuckets, (double)kMaxInt);
        nbuckets = (int)dbuckets;
        nbatch = 1;
    }

    for (int prime : hprimes) {
        if (prime >= nbuckets) {
            nbuckets = prime;
            break;
        }
    }

    *numbuckets = nbuckets;
    *numbatches = nbatch;
}
