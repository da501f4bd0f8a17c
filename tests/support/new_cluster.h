/*
 * A new cluster, made the way cluster creation makes one, for tests and
 * benchmarks that start the server as a real program (see new_cluster.cpp).
 */
#ifndef ZQ_TESTS_SUPPORT_NEW_CLUSTER_H
#define ZQ_TESTS_SUPPORT_NEW_CLUSTER_H

/* Makes the cluster in dir (existing and empty; it becomes the working
 * directory), using the System V keys of port for the shared memory of the
 * bootstrap, which is removed again.  Returns 0, or 1 after a message on
 * standard error.  The process's exit callbacks run: call it in a process
 * of its own. */
int ZqNewCluster(const char *dir, int port);

#endif
