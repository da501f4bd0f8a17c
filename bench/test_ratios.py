"""ratios.py's reading of benchmark JSON: repeated runs count by their
median, so an outlier repetition (a busy machine for one moment) does not
become the figure, whichever position it has in the file."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ratios  # noqa: E402


def run(name, cpu_ns, **extra):
    return dict(name=name, run_name=name, run_type="iteration", cpu_time=cpu_ns,
                real_time=cpu_ns, time_unit="ns", iterations=1000, **extra)


def aggregate(name, kind, cpu_ns):
    return dict(name=name + "_" + kind, run_name=name, run_type="aggregate",
                aggregate_name=kind, cpu_time=cpu_ns, real_time=cpu_ns, time_unit="ns")


class Ratios(unittest.TestCase):
    def write(self, benchmarks):
        fd, path = tempfile.mkstemp(suffix=".json")
        with os.fdopen(fd, "w") as f:
            json.dump({"context": {}, "benchmarks": benchmarks}, f)
        self.addCleanup(os.remove, path)
        return path

    def test_median_of_repetitions(self):
        # Three repetitions each; the last one of BM_Scan is an outlier.
        path = self.write([
            run("BM_ScanRef/8", 100), run("BM_ScanRef/8", 110), run("BM_ScanRef/8", 90),
            run("BM_Scan/8", 160), run("BM_Scan/8", 150), run("BM_Scan/8", 900),
        ])
        runs = ratios.load(path)
        self.assertAlmostEqual(ratios.cost(runs["BM_Scan/8"]) / ratios.cost(runs["BM_ScanRef/8"]), 1.6)
        out = subprocess.run([sys.executable, os.path.join(HERE, "ratios.py"), path],
                             capture_output=True, text=True, check=True).stdout
        self.assertRegex(out, r"BM_Scan/8\s+1\.60 x ref")

    def test_counters_and_throughput(self):
        # A ratio counter is the median too; a rate is turned into cost first.
        path = self.write([run("BM_Copy", 1, bytes_per_second=b, x_memcpy=x)
                           for b, x in ((100.0, 3.0), (400.0, 1.0), (200.0, 2.0))])
        b = ratios.load(path)["BM_Copy"]
        self.assertAlmostEqual(ratios.cost(b) * 200.0, 1.0)
        self.assertEqual(b["x_memcpy"], 2.0)

    def test_aggregates_only(self):
        # Files written with only the aggregates: the median one is used.
        path = self.write([aggregate("BM_Sort", "mean", 400), aggregate("BM_Sort", "median", 300),
                           aggregate("BM_Sort", "stddev", 5)])
        self.assertAlmostEqual(ratios.cost(ratios.load(path)["BM_Sort"]) / 300e-9, 1.0)

    def test_single_run_unchanged(self):
        path = self.write([run("BM_One", 42)])
        self.assertAlmostEqual(ratios.cost(ratios.load(path)["BM_One"]) / 42e-9, 1.0)

    def test_fold_replaces_what_was_run_again(self):
        # A run filtered to one benchmark keeps the others' figures; a
        # benchmark now run with another iteration count replaces its old
        # entry instead of standing beside it.
        old = self.write([run("BM_Build/10/iterations:2", 50), run("BM_Other", 7)])
        fd, new = tempfile.mkstemp(suffix=".json")
        with os.fdopen(fd, "w") as f:
            json.dump({"context": {}, "benchmarks": [run("BM_Build/10/iterations:5", 40)]}, f)
        self.assertEqual(ratios.keep_if_run(new, old), 0)
        self.assertFalse(os.path.exists(new))
        with open(old) as f:
            names = sorted(b["name"] for b in json.load(f)["benchmarks"])
        self.assertEqual(names, ["BM_Build/10/iterations:5", "BM_Other"])


if __name__ == "__main__":
    unittest.main()
