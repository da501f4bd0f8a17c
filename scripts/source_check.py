"""What the tree checkers run by `make test` share (check_includes.py,
check_alloc_casts.py): walking the source files below some top folders,
writing a self-test's small tree, and the command line

    python3 scripts/<checker>.py SOURCE_DIR
    python3 scripts/<checker>.py --self-test

which prints one line per finding and a closing hint, and exits 1 when
there were findings (2 on a bad command line)."""
import os
import tempfile


def source_files(root, tops, suffixes):
    """(relative path with '/', full path) of every file below the top
    folders whose name ends in one of the suffixes, in a stable order."""
    for top in tops:
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(suffixes):
                    path = os.path.join(dirpath, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def check_tree(files, check):
    """check(root) run on a temporary tree holding files {path: text}."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        return check(root)


def main(argv, usage, self_test, findings, hint):
    """The checkers' command line: findings(root) lists what is wrong."""
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(usage)
        return 2
    found = findings(argv[1])
    for v in found:
        print(v)
    if found:
        print(hint)
    return 1 if found else 0
