"""Statements that replace or remove a relation's files leave no file
behind that no catalog row names: the old files go when the replacing
transaction commits, the new ones when it aborts, and the checkpoint's
fsync pass that follows brings none of them back.

The server runs with fsync on (the fsync pass only opens files then) and
a buffer pool smaller than the table, so that pages of the relations are
written out before each statement and their fsyncs are still owed when the
relations' files go."""
import os

from clustertest import ClusterTest, value
from hubtest import main

# A table larger than the buffer pool, with two indexes and values kept
# out of line uncompressed (so its toast table has pages too).
FILL = [
    "CREATE TABLE t (k int PRIMARY KEY, n int, s text)",
    "ALTER TABLE t ALTER s SET STORAGE EXTERNAL",
    "CREATE INDEX t_n ON t (n)",
    "INSERT INTO t SELECT g, g % 97, repeat('x', 200) FROM generate_series(1, 4000) g",
    "UPDATE t SET s = repeat('y', 3000) WHERE k % 100 = 0",
]

# (what, statement, whether it may run in a transaction block): each runs
# on its own, and rolled back when it may.
STATEMENTS = [
    ("reindex table", "REINDEX TABLE t", True),
    ("reindex index", "REINDEX INDEX t_n", True),
    ("reindex catalog", "REINDEX TABLE zq_class", True),
    ("reindex database", "REINDEX DATABASE zequanto", False),
    ("cluster", "CLUSTER t_pkey ON t", True),
    ("vacuum full", "VACUUM FULL t", False),
    ("truncate", "TRUNCATE t", True),
    ("alter table rewrite", "ALTER TABLE t ALTER n TYPE bigint", True),
    ("drop", "DROP TABLE t", True),
]


class RelationFiles(ClusterTest):
    def setUp(self):
        self.start("-c", "fsync=on", "-B", "32", "-N", "8")
        self.dboid = value(self.su, "SELECT oid FROM zq_database WHERE datname = 'zequanto'")

    def stray_files(self):
        """Files of the database's directory that are not a segment of a
        relation that zq_class names."""
        named = {row[0] for row in
                 self.su.query("SELECT relfilenode FROM zq_class WHERE relfilenode <> 0")[1]}
        directory = self.srv.path(os.path.join("base", self.dboid))
        stray = []
        for name in sorted(os.listdir(directory)):
            node, _, segment = name.partition(".")
            if node.isdigit() and (segment == "" or segment.isdigit()) and node not in named:
                stray.append((name, os.path.getsize(os.path.join(directory, name))))
        return stray

    def test_no_file_outlives_its_relation(self):
        self.assertEqual(self.stray_files(), [])
        for what, sql, in_block in STATEMENTS:
            for statements in ([sql], ["BEGIN", sql, "ROLLBACK"]) if in_block else ([sql],):
                with self.subTest(what=what, rolled_back=len(statements) > 1):
                    before = set(self.stray_files())
                    try:
                        for step in FILL + statements + ["CHECKPOINT"]:
                            self.su.query(step)
                        self.assertEqual(sorted(set(self.stray_files()) - before), [])
                    finally:
                        self.drop_table()

    def drop_table(self):
        if value(self.su, "SELECT count(*) FROM zq_class WHERE relname = 't'") != "0":
            self.su.query("DROP TABLE t")


class SizesWhileFilesGo(ClusterTest):
    """A size function lists a directory and then stats each entry; an
    entry gone in between (a relation dropped meanwhile) counts as no
    size, not as an error.  A link to nothing is such an entry that stays
    put, so the window is held open for the test."""

    def test_an_entry_gone_after_the_listing_counts_as_nothing(self):
        self.start()
        dboid = value(self.su, "SELECT oid FROM zq_database WHERE datname = 'zequanto'")
        before = {q: value(self.su, q) for q in SIZES}
        link = self.srv.path(os.path.join("base", dboid, "gone"))
        os.symlink(os.path.join(os.path.dirname(link), "no-such-file"), link)
        try:
            for query in SIZES:
                with self.subTest(query=query):
                    self.assertEqual(value(self.su, query), before[query])
        finally:
            os.unlink(link)


SIZES = ["SELECT zq_database_size('zequanto')",
         "SELECT zq_tablespace_size('zq_default')"]


if __name__ == "__main__":
    main()
