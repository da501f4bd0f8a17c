#!/usr/bin/env python3
"""Refuses casts of allocation results to typed pointers.

A cast such as `(Oid *)palloc(n * sizeof(Oid))` repeats the element type
in two places that can drift apart, and its multiplication wraps around
unchecked.  The typed helpers name the type once and check every array
size for overflow:
  - the server's, for memory contexts: palloc_object(T) and
    palloc_array(T, n) (and their palloc0_ forms) in
    server/foundation/palloc.h; repalloc_array(p, n),
    MemoryContextAlloc_object<T>(cxt), MemoryContextAlloc_array<T>(cxt, n)
    (and their AllocZero forms), palloc_flex_size<T>(header, n), and
    palloc_sized<T>(bytes) and its siblings for an object of variable size
    (a varlena, a struct ending in an array) in
    server/foundation/palloc_typed.h;
  - those of the client programs and port/, for malloc and the programs'
    own allocators: malloc_object<T>(), malloc_array<T>(n),
    malloc_sized<T>(bytes), realloc_array(p, n) and their calloc_ forms in
    port/typed_alloc.h, each taking the allocator to use (malloc, calloc
    or realloc when none is given).

Rules (casts C-style, static_cast or reinterpret_cast; to `char *`, bytes
and strings, they stay allowed):
  - in server/, tests/ and bench/, the result of palloc, palloc0, repalloc
    or a MemoryContextAlloc function is never cast to a typed pointer;
  - in clients/ and port/, the result of malloc, calloc, realloc or an
    allocator of the client programs (zq_malloc, zq_malloc_zero,
    zq_calloc, zq_calloc_or_die, mm_alloc, wzResultAlloc, and the dump
    programs' ah_malloc, ah_calloc, ah_realloc, dumpMalloc, dumpCalloc and
    dumpRealloc) is never cast to a typed pointer.
The headers that define the helpers are exempt.  Comments and string
literals are not looked at.

Run by `make test` (CTest tests alloc_casts and alloc_casts_self_test):
    python3 scripts/check_alloc_casts.py SOURCE_DIR
    python3 scripts/check_alloc_casts.py --self-test
Exits with status 1 and one line per offending cast when a rule is broken.
"""
import re
import sys

import source_check

SOURCE_SUFFIXES = (".cpp", ".h", ".l", ".y", ".hpp", ".c")

TYPE = r"(?P<type>(?:(?:const|volatile|struct|unsigned|signed)\s+)*[A-Za-z_][\w:]*" \
       r"(?:\s*<[^;{}]*?>)?(?:\s*const)?\s*\*[\s*]*(?:const\s*)?)"


def cast_patterns(alloc):
    """The C-style and C++ casts of a call to one of the alloc functions."""
    alloc = r"(?P<fn>\b(?:" + alloc + r"))"
    return (re.compile(r"\(\s*" + TYPE + r"\)\s*\(?\s*" + alloc + r"\s*\("),
            re.compile(r"\b(?:static_cast|reinterpret_cast)\s*<\s*" + TYPE + r"\s*>\s*\(\s*"
                       + alloc + r"\s*\("))


class Rule:
    def __init__(self, tops, alloc, exempt):
        self.tops = tops
        self.patterns = cast_patterns(alloc)
        self.exempt = exempt


RULES = (
    Rule(("server", "tests", "bench"), r"palloc0?|repalloc|MemoryContextAlloc\w*",
         ("server/foundation/palloc.h", "server/foundation/palloc_typed.h")),
    Rule(("clients", "port"),
         r"malloc|calloc|realloc|zq_malloc|zq_malloc_zero|zq_calloc|zq_calloc_or_die|mm_alloc"
         r"|wzResultAlloc|ah_malloc|ah_calloc|ah_realloc|dumpMalloc|dumpCalloc|dumpRealloc",
         ("port/typed_alloc.h",)),
)

# Comments, then string and character literals (escapes included).
LEXEMES = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank(match):
    """The lexeme with everything but its line breaks turned into spaces."""
    return re.sub(r"[^\n]", " ", match.group(0))


def casts(text, patterns):
    """(line, type, function) of each refused cast in a source text."""
    code = LEXEMES.sub(blank, text)
    found = []
    for pattern in patterns:
        for m in pattern.finditer(code):
            t = re.sub(r"\s*\*\s*", "*", " ".join(m.group("type").split()))
            if t == "char*":
                continue
            t = re.sub(r"(?<=[^*])\*", " *", t, count=1)
            found.append((code.count("\n", 0, m.start()) + 1, t, m.group("fn")))
    return sorted(found)


def violations(root):
    found = []
    for rule in RULES:
        for rel, path in source_check.source_files(root, rule.tops, SOURCE_SUFFIXES):
            if rel in rule.exempt:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for line, t, fn in casts(text, rule.patterns):
                found.append("%s:%d: result of %s cast to %s" % (rel, line, fn, t))
    return found


def self_test():
    """A fixture with bad casts fails, a clean one passes."""
    bad = (
        "Oid *a = (Oid *)palloc(n * sizeof(Oid));\n"
        "auto *b = static_cast<Foo *>(MemoryContextAllocZero(cxt, sizeof(Foo)));\n"
        "rels = (Relation *)\n"
        "    repalloc(rels, n * sizeof(Relation));\n"
        "x = reinterpret_cast<struct varlena *>(palloc0(len));\n"
        "Bar **c = ( Bar ** ) (palloc(8));\n"
    )
    clean = (
        "char *s = (char *)palloc(len + 1);\n"
        "char *t = static_cast<char *>(MemoryContextAlloc(cxt, 16));\n"
        "Oid *a = palloc_array(Oid, n);\n"
        "text *v = palloc_sized<text>(len + VARHDRSZ);\n"
        "/* an old form: (Oid *)palloc(n * sizeof(Oid)) */\n"
        "// (Foo *)palloc0(sizeof(Foo))\n"
        "const char *msg = \"(Foo *)palloc(1)\";\n"
        "Foo *f = (Foo *)my_palloc(1);\n"
        "uint8 *p = (uint8 *)ptr;\n"
    )
    client_bad = (
        "WZconn *conn = (WZconn *)calloc(1, sizeof(WZconn));\n"
        "auto *t = static_cast<Tab *>(zq_malloc_zero(sizeof(Tab)));\n"
        "f = (dbf_field *)realloc(f, (n + 1) * sizeof(dbf_field));\n"
        "unsigned char *r = (unsigned char *)malloc(len);\n"
    )
    client_clean = (
        "char *s = (char *)malloc(len + 1);\n"
        "char *t = static_cast<char *>(zq_malloc(16));\n"
        "Tab *a = malloc_array<Tab>(n, zq_malloc);\n"
        "Foo *f = (Foo *)palloc(1);\n"
        "Foo *g = (Foo *)my_malloc(1);\n"
        "Foo *h = (Foo *)xmalloc(1);\n"
    )
    dump_bad = (
        "TocEntry *te = (TocEntry *)ah_calloc(1, sizeof(TocEntry));\n"
        "deps = (DumpId *)ah_realloc(deps, n * sizeof(DumpId));\n"
        "Oid *o = static_cast<Oid *>(dumpMalloc(n * sizeof(Oid)));\n"
        "t->attnames = (char **)dumpCalloc(n, sizeof(char *));\n"
        "TocEntry *ok = calloc_object<TocEntry>(ah_calloc);\n"
    )
    files = {
        "server/bad.cpp": bad,
        "bench/clean.cpp": clean,
        "server/foundation/palloc.h": "return static_cast<T *>(palloc(n));\n",
        "server/notes.txt": "Foo *f = (Foo *)palloc(1);\n",
        "clients/libwz/bad.cpp": client_bad,
        "port/clean.cpp": client_clean,
        "port/typed_alloc.h": "return static_cast<T *>(alloc(bytes));\n",
        "clients/dump/archive.cpp": dump_bad,
        "server/mixed.cpp": "Foo *f = (Foo *)malloc(1);\n",
    }
    got = source_check.check_tree(files, violations)
    expected = [
        "server/bad.cpp:1: result of palloc cast to Oid *",
        "server/bad.cpp:2: result of MemoryContextAllocZero cast to Foo *",
        "server/bad.cpp:3: result of repalloc cast to Relation *",
        "server/bad.cpp:5: result of palloc0 cast to struct varlena *",
        "server/bad.cpp:6: result of palloc cast to Bar **",
        "clients/dump/archive.cpp:1: result of ah_calloc cast to TocEntry *",
        "clients/dump/archive.cpp:2: result of ah_realloc cast to DumpId *",
        "clients/dump/archive.cpp:3: result of dumpMalloc cast to Oid *",
        "clients/dump/archive.cpp:4: result of dumpCalloc cast to char **",
        "clients/libwz/bad.cpp:1: result of calloc cast to WZconn *",
        "clients/libwz/bad.cpp:2: result of zq_malloc_zero cast to Tab *",
        "clients/libwz/bad.cpp:3: result of realloc cast to dbf_field *",
        "clients/libwz/bad.cpp:4: result of malloc cast to unsigned char *",
    ]
    if got != expected:
        print("self-test failed: got %s" % got)
        return 1
    return 0


def main(argv):
    return source_check.main(
        argv, __doc__, self_test, violations,
        "allocation result cast to a typed pointer: use the typed helpers of "
        "server/foundation/palloc.h and palloc_typed.h, or in clients/ and port/ those of "
        "port/typed_alloc.h (see scripts/check_alloc_casts.py)")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
