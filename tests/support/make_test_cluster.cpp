/*
 * zq_test_cluster DIR PORT: makes a new cluster in DIR for tests that start
 * the server as a real program (see new_cluster.h), using the System V keys
 * of PORT while it bootstraps.  Run it as the account the server will run
 * as; it leaves no shared memory or semaphores behind.
 */
#include <cstdio>
#include <cstdlib>

#include "server/foundation/memutils.h"
#include "tests/support/new_cluster.h"

int main(int argc, char *argv[])
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s DIR PORT\n", argv[0]);
        return 2;
    }
    MemoryContextInit();
    return ZqNewCluster(argv[1], atoi(argv[2]));
}
