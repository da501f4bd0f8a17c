/*
 * Least version of the Agg node's sizing: an entry header of three
 * pointers and, per aggregate, a transition value with its two flags.
 */
#include "server/executor/nodeAgg.h"

Size hash_agg_entry_size(int numAggs)
{
    return 3 * sizeof(void *) + (Size)numAggs * (sizeof(Datum) + 2 * sizeof(bool) + 6);
}
