"""Checks that the list of lint checks in tests/README.md names exactly the
CTest tests labelled lint.

tests/README.md keeps the list in its section "## Checks labelled `lint`":
one item per check, opening with the names of its CTest tests in
backquotes, separated by commas, then a colon:

    - `alloc_casts`, `alloc_casts_self_test`: typed allocation (...)

    python3 check_lint_list.py --ctest CTEST --build DIR --readme FILE

runs `CTEST -N -L lint` in the build directory DIR and fails, naming them,
when a test of the label is missing from the list or the list names a test
the label does not have.  --self-test checks the reading of both lists.
"""
import argparse
import re
import subprocess
import sys

SECTION = "## Checks labelled `lint`"
ITEM = re.compile(r"^- ((?:`[A-Za-z0-9_]+`(?:, )?)+):")
NAME = re.compile(r"`([A-Za-z0-9_]+)`")
CTEST_TEST = re.compile(r"^\s*Test\s+#\d+: (\S+)\s*$", re.M)


def listed(readme_text):
    """The test names of the section's items, in order."""
    names = []
    inside = False
    for line in readme_text.splitlines():
        if line.startswith("## "):
            inside = line.rstrip() == SECTION
            continue
        m = ITEM.match(line) if inside else None
        if m:
            names += NAME.findall(m.group(1))
    return names


def labelled(ctest_output):
    """The test names `ctest -N` printed."""
    return CTEST_TEST.findall(ctest_output)


def compare(documented, actual):
    """The failure texts (empty: the two lists agree)."""
    failures = []
    if not actual:
        failures.append("ctest lists no test labelled lint")
    if not documented:
        failures.append("tests/README.md has no item in its section %r" % SECTION)
    for name in actual:
        if name not in documented:
            failures.append("%s is labelled lint but tests/README.md does not list it" % name)
    for name in documented:
        if name not in actual:
            failures.append("tests/README.md lists %s, which is not a test labelled lint" % name)
    for name in set(documented):
        if documented.count(name) > 1:
            failures.append("tests/README.md lists %s more than once" % name)
    return failures


def self_test():
    readme = ("# Tests\n\n## Checks labelled `lint`\n\nText.\n\n"
              "- `a`, `a_self_test`: the first (`scripts/a.py`)\n"
              "- `b`: the second,\n  over two lines\n"
              "- not an item naming a test\n\n## Another section\n\n- `c`: not listed\n")
    assert listed(readme) == ["a", "a_self_test", "b"], listed(readme)
    out = ("Test project /build\n  Test  #12: a\n  Test #130: a_self_test\n"
           "  Test #131: b\n\nTotal Tests: 3\n")
    assert labelled(out) == ["a", "a_self_test", "b"], labelled(out)
    assert compare(["a", "a_self_test", "b"], ["a", "a_self_test", "b"]) == []
    cases = [
        (["a", "b"], ["a", "b", "compile_alone"], "compile_alone is labelled lint"),
        (["a", "b", "gone"], ["a", "b"], "lists gone, which is not"),
        (["a", "a"], ["a"], "more than once"),
        ([], [], "no test labelled lint"),
    ]
    for documented, actual, expected in cases:
        failures = compare(documented, actual)
        assert any(expected in f for f in failures), (documented, actual, failures)
    print("self-test passed")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ctest")
    ap.add_argument("--build")
    ap.add_argument("--readme")
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        self_test()
        return 0
    res = subprocess.run([args.ctest, "-N", "-L", "lint"], cwd=args.build, capture_output=True,
                         text=True)
    if res.returncode != 0:
        print("ctest -N -L lint failed:\n%s%s" % (res.stdout, res.stderr))
        return 1
    with open(args.readme) as f:
        documented = listed(f.read())
    failures = compare(documented, labelled(res.stdout))
    for text in failures:
        print(text)
    if not failures:
        print("tests/README.md lists the %d tests labelled lint" % len(documented))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
