/*
 * Shared helpers of the VACUUM and ANALYZE tests: tables (k int4, t text)
 * with an optional B-tree index on k, filled and thinned in-process, the
 * statements run through the simple query path with their reports
 * captured, and a checker that every index agrees with the heap.
 */
#ifndef ZQ_TESTS_UNIT_COMMANDS_VACUUM_SUPPORT_H
#define ZQ_TESTS_UNIT_COMMANDS_VACUUM_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "server/access/common/heaptuple.h"
#include "server/catalog/rel.h"
#include "tests/support/backend_fixture.h"

namespace vactest
{

/* A table (k int4, t text) in zq_catalog, with a B-tree index on k when
 * indexed (name_k), and one on t too when also textIndex (name_t); its
 * OID. */
Oid CreateTable(const char *name, bool indexed, bool textIndex = false);
/* The index entries of a row just stored, in every index of the table. */
void InsertIndexEntries(Relation rel, HeapTuple tup);
/* Rows k = from .. from + n - 1 with a 40-byte text; index entries too. */
void InsertRows(Oid relid, int from, int n);
/* Deletes the rows whose k satisfies pred (or, with byBlock, whose block
 * does); the number deleted. */
int DeleteRows(Oid relid, const std::function<bool(int32 k, BlockNumber blk)> &pred);

/* Fails the test unless text contains part, showing both. */
inline void ExpectContains(const std::string &text, const std::string &part)
{
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
}

/* Runs the statements as a client's query, outside a transaction; the
 * reports written meanwhile (server log lines). */
std::string RunSql(const char *sql);

/* zq_class counts of the relation, read from its row. */
void ClassCounts(Oid relid, int32 *relpages, float4 *reltuples);

/* What the checker found. */
struct IndexCheck {
    long entries = 0;                 /* leaf entries of every index */
    long bad_entries = 0;             /* pointing at an unused slot or another key */
    long heap_rows = 0;               /* visible rows by a sequential scan */
    long index_rows = 0;              /* visible rows through the first index */
    long heap_sum = 0, index_sum = 0; /* sums of k */
    int indexes_disagreeing = 0;      /* whose scan finds other rows than the heap's */
    long moved_bits = 0;              /* visible rows still carrying a move bit */
};
/* Walks every B-tree leaf of the table's indexes and scans the table both
 * ways; in a transaction. */
IndexCheck CheckIndexes(Oid relid);

} // namespace vactest

#endif
