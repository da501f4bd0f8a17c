"""bench/peers/run.py's record rule and goal verdicts: only a run of every
workload at full size, with the default systems, runs and rounds and no
setting changed, rewrites the recorded tables; a goal is met only when the
figure of every round of the command is within it."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "peers"))
import run  # noqa: E402


class RecordRule(unittest.TestCase):
    def test_argument_sets(self):
        cases = [
            ([], True),
            (["--baseline", "/tmp/old-install"], True),
            (["--scale", "10", "--runs", "3", "--rounds", "1"], True),
            (["--tpch-scale", "1"], True),
            (["--systems", "zequanto", "--rounds", "1"], False),
            (["--systems", "zequanto,sqlite"], False),
            (["--systems", "sqlite,zequanto,mariadb"], False),
            (["--rounds", "3"], False),
            (["--runs", "1"], False),
            (["--runs", "5"], False),
            (["--scale", "1"], False),
            (["--tpch-scale", "0.1"], False),
            (["--only", "count"], False),
            (["--set", "default_statistics_target=100"], False),
        ]
        for extra, record in cases:
            with self.subTest(args=extra):
                args = run.parse_args(["--install", "/tmp/install"] + extra)
                self.assertEqual(run.is_record_run(args), record)

    def test_the_command_names_what_differs_from_the_record(self):
        args = run.parse_args(["--install", "/x", "--systems", "zequanto", "--rounds", "2",
                               "--set", "work_mem=65536", "--baseline", "/y"])
        self.assertEqual(run.command_line(args),
                         'make bench-peers PEERS_SCALE=10 PEERS_ARGS="--rounds 2 --systems '
                         'zequanto --set work_mem=65536 --baseline DIR"')
        self.assertEqual(run.command_line(run.parse_args(["--install", "/x"])),
                         "make bench-peers PEERS_SCALE=10")


def doc_of(runs, rounds=3):
    """A results document whose rows are {key: {system: [value per round]}}."""
    return {"runs": rounds, "rounds": 1, "systems": ["zequanto", "sqlite"],
            "results": {key: {"label": key, "kind": "time", "runs": values,
                              "loads": {n: [1.0] * rounds for n in values}}
                        for key, values in runs.items()}}


def verdict(doc, text):
    return {row[0]: row for row in run.goal_rows(doc)}[text]


COUNT_GOAL = "count(*) over 10M rows at most 2x SQLite"


class Goals(unittest.TestCase):
    def test_met_only_when_every_round_is_within_the_goal(self):
        cases = [
            ("all within", [1.5, 1.9, 1.0], "met"),
            ("median within, one round outside", [1.5, 1.9, 2.4], "not met"),
            ("exactly at the bound", [2.0, 2.0, 2.0], "met"),
            ("all outside", [2.1, 3.0, 2.5], "not met"),
            ("a round missing", [1.5, None, 1.0], "not met"),
        ]
        for name, ratios, expected in cases:
            with self.subTest(name):
                ours = [None if r is None else r * 0.1 for r in ratios]
                doc = doc_of({"count": {"zequanto": ours, "sqlite": [0.1] * 3}})
                row = verdict(doc, COUNT_GOAL)
                self.assertEqual(row[4], expected)
                measured = [r for r in ratios if r is not None]
                self.assertAlmostEqual(row[1][1], min(measured))
                self.assertAlmostEqual(row[1][2], max(measured))

    def test_a_goal_whose_rows_did_not_run_is_not_measured(self):
        doc = doc_of({"count": {"zequanto": [0.1] * 3, "sqlite": [0.1] * 3}})
        self.assertEqual(verdict(doc, "connect + `SELECT 1` + close at most 3x MariaDB")[4],
                         "not measured")

    def test_a_rate_goal_is_at_least_its_bound(self):
        rows = {"tpcb1": {"zequanto": [100.0, 100.0, 100.0]},
                "tpcb8": {"zequanto": [350.0, 290.0, 400.0]}}
        row = verdict(doc_of(rows), "TPC-B-like at scale 10: 8 clients at least 3x one client's rate")
        self.assertEqual(row[4], "not met")
        self.assertAlmostEqual(row[1][0], 3.5)

    def test_tables_are_written_between_their_markers_only(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "README.md")
            with open(path, "w") as f:
                f.write("before\n<!-- peers-goals -->\nold\n<!-- /peers-goals -->\nafter\n")
            run.write_between(path, "peers-goals", "new\n")
            run.write_between(path, "peers-table", "lost\n")
            with open(path) as f:
                self.assertEqual(f.read(),
                                 "before\n<!-- peers-goals -->\nnew\n<!-- /peers-goals -->\nafter\n")


if __name__ == "__main__":
    unittest.main()
