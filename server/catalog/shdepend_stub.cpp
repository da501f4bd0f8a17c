/*
 * Least version of the shared dependencies on roles until they exist:
 * nothing is recorded and nothing is to delete.
 */
#include "server/catalog/dependency.h"

void recordDependencyOnOwner(Oid, Oid, Oid) {}

void deleteSharedDependencyRecordsFor(Oid, Oid) {}
