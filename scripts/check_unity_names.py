#!/usr/bin/env python3
"""Refuses server files in one batch of the unity build whose names would
meet in the batch's shared scope.

The server compiles in batches of source files, each batch one translation
unit (server/CMakeLists.txt).  A file's own helpers (in an anonymous
namespace or declared static) and its file-scope `using namespace` then reach
the files after it in the batch.  The compiler refuses most meetings (a
redefinition, an ambiguous call), but not all: a helper of the same name with
other parameter types is an overload, and a call in a later file may pick the
earlier file's helper without a word.  So this check refuses, within a batch:
  - a file-local name that two files define, or that a server header declares
    (an earlier file of the batch may have included it);
  - a name that a later file defines or declares at namespace scope and that a
    namespace an earlier file opened with `using namespace` also declares;
  - a name a file declares that an earlier file of the batch left defined as
    a macro, or that a header an earlier file included (directly or through
    other headers) defines as a macro and the file itself does not include.
A file that must keep such a name is listed in server/unity_alone.txt and
compiles alone.  The list stays true: an entry that names no file, or whose
file would meet nothing in any batch it could fall into however the batches
are cut, is refused.

The batches are read from the unity sources CMake wrote into the build
directory; the names from the sources with a small declaration scanner (no
preprocessor: conditional code counts as written).

Run by `make test` (CTest tests unity_names and unity_names_self_test):
    python3 scripts/check_unity_names.py BUILD_DIR [SOURCE_ROOT]
    python3 scripts/check_unity_names.py --self-test
"""
import collections
import contextlib
import glob
import io
import os
import re
import sys
import tempfile

TOKEN = re.compile(r'[A-Za-z_]\w*|::|->|[{}()\[\];=<>,:*&~]|\S')
KEYWORDS = {
    'const', 'constexpr', 'static', 'inline', 'volatile', 'unsigned', 'signed',
    'int', 'char', 'bool', 'void', 'long', 'short', 'double', 'float', 'auto',
    'struct', 'class', 'enum', 'union', 'typename', 'template', 'operator',
    'extern', 'noexcept', 'return', 'thread_local', 'mutable', 'explicit',
    'sizeof', 'decltype', 'alignas', 'final', 'override', 'friend', 'virtual',
    'static_assert',
}


def strip(text):
    """Text without comments, string and character literals or preprocessor
    lines (continued lines included); newlines kept."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == '#':
            while i < n and (text[i] != '\n' or text[i - 1] == '\\'):
                i += 1
            continue
        if c == '/' and text.startswith('//', i):
            i = text.find('\n', i)
            i = n if i < 0 else i
            continue
        if c == '/' and text.startswith('/*', i):
            j = text.find('*/', i + 2)
            i = n if j < 0 else j + 2
            out.append(' ')
            continue
        if c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(' 0 ')
            i = j + 1
            continue
        if c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if m:
                end = text.find(')' + m.group(1) + '"', i)
                i = n if end < 0 else end + len(m.group(1)) + 2
                out.append(' 0 ')
                continue
        if not c.isspace():
            line_start = False
        elif c == '\n':
            line_start = True
        out.append(c)
        i += 1
    return ''.join(out)


def skip_angles(toks, i):
    """Index after the '>' that closes the '<' at toks[i]."""
    depth = 0
    while i < len(toks):
        if toks[i] == '<':
            depth += 1
        elif toks[i] == '>':
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def declared_name(decl):
    """The name a namespace-scope declaration introduces, or None."""
    toks = list(decl)
    while toks and toks[0] == 'template':
        toks = toks[skip_angles(toks, 1):]
    if not toks:
        return None
    if toks[0] == 'using':
        return toks[1] if len(toks) > 2 and toks[2] == '=' else None
    if toks[0] in ('struct', 'class', 'enum', 'union'):
        k = 1
        if k < len(toks) and toks[k] in ('class', 'struct'):
            k += 1
        if k < len(toks) and re.match(r'[A-Za-z_]', toks[k]) and \
                (k + 1 == len(toks) or toks[k + 1] in ('{', ':', ';')):
            return toks[k]
    if toks[0] == 'typedef':
        names = [t for t in toks if re.match(r'[A-Za-z_]\w*$', t) and t not in KEYWORDS
                 and t != 'typedef']
        return names[-1] if names else None
    depth = 0
    for k, t in enumerate(toks):
        if t == '<':
            depth += 1
        elif t == '>':
            depth -= 1
        elif depth == 0 and t in ('(', '=', '[', '{', ';', ','):
            if k < 2 or toks[k - 1] == 'operator':
                return None          # a macro's expansion at file scope, or an operator
            name = toks[k - 1] if k else None
            if k >= 2 and toks[k - 2] == '::':
                return None          # a definition of something declared elsewhere
            if name and re.match(r'[A-Za-z_]\w*$', name) and name not in KEYWORDS:
                return name
            return None
    return None


def scan(path):
    """(file-local names, namespace-scope names, used namespaces) of a file.

    Names are qualified by the named namespaces around them."""
    toks = TOKEN.findall(strip(open(path, encoding='utf-8', errors='replace').read()))
    local, scoped, used = set(), set(), set()
    stack = []                       # 'anon', ('ns', name) or 'block'
    decl = []
    recorded = False

    def at_namespace_scope():
        return all(e != 'block' for e in stack)

    def record():
        name = declared_name(decl + [';'])
        if not name:
            return
        path_ = '::'.join(e[1] for e in stack if isinstance(e, tuple) and e[1])
        key = path_ + '::' + name if path_ else name
        is_local = 'anon' in stack or 'static' in decl[:3]
        if 'extern' in decl[:2]:
            is_local = False
        (local if is_local else scoped).add(key)

    for t in toks:
        if not at_namespace_scope():
            if t == '{':
                stack.append('block')
            elif t == '}':
                stack.pop()
                if at_namespace_scope() and not (decl and decl[0] in ('struct', 'class', 'enum', 'union', 'typedef')) \
                        and '=' not in decl:
                    decl, recorded = [], False
            continue
        if t == '{':
            if decl and decl[0] == 'namespace':
                name = ''.join(decl[1:])
                stack.append(('ns', name) if name else 'anon')
                decl, recorded = [], False
                continue
            if decl and decl[0] == 'extern' and len(decl) <= 2:
                stack.append(('ns', ''))     # extern "C" { ... }
                decl, recorded = [], False
                continue
            if not recorded:
                record()
                recorded = True
            stack.append('block')
            continue
        if t == '}':
            stack.pop()
            decl, recorded = [], False
            continue
        if t == ';':
            if decl and decl[:2] == ['using', 'namespace']:
                used.add(''.join(decl[2:]))
            elif not recorded:
                record()
            decl, recorded = [], False
            continue
        decl.append(t)
    local.discard('')
    return local, scoped, used


# Files per batch: UNITY_BUILD_BATCH_SIZE of server/CMakeLists.txt.
BATCH_SIZE = 8

DEFINE = re.compile(r'^[ \t]*#[ \t]*define[ \t]+([A-Za-z_]\w*)', re.M)
UNDEF = re.compile(r'^[ \t]*#[ \t]*undef[ \t]+([A-Za-z_]\w*)', re.M)


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)


def macros(path):
    """Macros a file defines and leaves defined."""
    text = open(path, encoding='utf-8', errors='replace').read()
    return set(DEFINE.findall(text)) - set(UNDEF.findall(text))


def batches(build_dir):
    # The batches the build compiles now: a unity source of an earlier
    # configuration may still lie in the directory.
    ninja = os.path.join(build_dir, 'build.ninja')
    if not os.path.exists(ninja):
        return
    current = sorted(set(re.findall(
        r'^build (server/CMakeFiles/zqserver_objects\.dir/Unity/unity_\d+_cxx\.cxx)\.o:',
        open(ninja).read(), re.M)))
    for rel in current:
        unity = os.path.join(build_dir, rel)
        files = re.findall(r'#include "([^"]+)"', open(unity).read())
        if files:
            yield os.path.basename(unity), files


class Names:
    """What every server header and source declares, read once."""

    def __init__(self, root, build_dir=None):
        self.root = os.path.realpath(root)
        # Where quoted includes are found: the tree, and the build
        # directory for generated headers.
        self.include_roots = [self.root] + ([os.path.realpath(build_dir)] if build_dir else [])
        self._included = {}
        self._macros = {}
        # What each namespace declares, from every server header and source.
        self.in_namespace = collections.defaultdict(set)
        self.scans = {}
        for path in glob.glob(os.path.join(root, 'server/**/*.h'), recursive=True) + \
                glob.glob(os.path.join(root, 'server/**/*.cpp'), recursive=True):
            self.scans[os.path.realpath(path)] = scan(path)
            for key in self.scans[os.path.realpath(path)][1]:
                if '::' in key:
                    ns, name = key.rsplit('::', 1)
                    self.in_namespace[ns].add(name)
        # A name a header declares outside any class: visible to a file of a
        # batch once an earlier file included the header.
        self.header_names = {}
        for path, (_, scoped, _) in self.scans.items():
            if path.endswith('.h'):
                for key in scoped:
                    self.header_names.setdefault(key, os.path.relpath(path, root))

    def included(self, path):
        """Every file path includes with quotes, directly or through others
        (conditional includes count as written)."""
        path = os.path.realpath(path)
        if path in self._included:
            return self._included[path]
        self._included[path] = set()         # an include cycle ends here
        found = set()
        with open(path, encoding='utf-8', errors='replace') as f:
            names = INCLUDE.findall(f.read())
        for name in names:
            for base in self.include_roots + [os.path.dirname(path)]:
                candidate = os.path.realpath(os.path.join(base, name))
                if os.path.isfile(candidate):
                    found.add(candidate)
                    found |= self.included(candidate)
                    break
        self._included[path] = found
        return found

    def macros_of(self, path):
        if path not in self._macros:
            self._macros[path] = macros(path)
        return self._macros[path]

    def batch_problems(self, unity, files):
        """The clashes within one batch of files, in the batch's order."""
        return [message for _, message in self.batch_clashes(unity, files)]

    def batch_clashes(self, unity, files):
        """(files involved, message) of each clash within one batch."""
        problems = []
        seen_local = {}
        open_namespaces = []         # (namespace, file) opened so far
        file_macros = {}             # macros earlier files left defined
        header_macros = {}           # macro -> (header, file): headers earlier files included
        for f in files:
            local, scoped, used = self.scans.get(os.path.realpath(f)) or scan(f)
            rel = os.path.relpath(os.path.realpath(f), self.root)
            own_headers = self.included(f)
            for key in sorted(local | scoped):
                bare = key.rsplit('::', 1)[-1]
                if bare in file_macros:
                    problems.append(({rel, file_macros[bare]},
                                     '%s: %s declares %s, a macro %s defines'
                                     % (unity, rel, bare, file_macros[bare])))
                elif bare in header_macros and header_macros[bare][0] not in own_headers:
                    header, earlier = header_macros[bare]
                    problems.append(({rel, earlier},
                                     '%s: %s declares %s, a macro of %s, which %s includes'
                                     % (unity, rel, bare, os.path.relpath(header, self.root),
                                        earlier)))
            for m in macros(f):
                file_macros.setdefault(m, rel)
            for header in sorted(own_headers):
                for m in self.macros_of(header):
                    header_macros.setdefault(m, (header, rel))
            for key in sorted(local):
                if key in self.header_names and f != files[0]:
                    problems.append(({rel}, '%s: %s defines file-local %s, which %s declares'
                                     % (unity, rel, key, self.header_names[key])))
                if key in seen_local:
                    problems.append(({rel, seen_local[key]},
                                     '%s: %s defines file-local %s, as %s does'
                                     % (unity, rel, key, seen_local[key])))
                else:
                    seen_local[key] = rel
            for ns, earlier in open_namespaces:
                for key in sorted(local | scoped):
                    bare = key.rsplit('::', 1)[-1]
                    if '::' not in key and bare in self.in_namespace[ns] and ns not in used:
                        problems.append(({rel, earlier},
                                         '%s: %s declares %s, which namespace %s (opened by '
                                         '%s) also declares' % (unity, rel, bare, ns, earlier)))
            open_namespaces += [(ns, rel) for ns in sorted(used)]
        return problems


def alone_entries(root):
    """(line number, entry) of each file server/unity_alone.txt lists."""
    path = os.path.join(root, 'server', 'unity_alone.txt')
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [(n, line.strip()) for n, line in enumerate(f, 1)
                if line.strip() and not line.startswith('#')]


def stale_alone_entries(names, found, root):
    """Entries of server/unity_alone.txt that name no server file, or whose
    file would meet nothing in any batch it could be part of.

    The build keeps the sources in path order and cuts them into batches of
    BATCH_SIZE, so where the cuts fall moves whenever a file comes or goes:
    an entry stays while some cut would put its file in one batch with a
    batched file it clashes with.  Entries are taken in order, and one found
    stale counts as batched for the entries after it: of two listed files
    that clash only with each other, the first is reported and the second
    stays."""
    batched = [os.path.realpath(f) for _, files in found for f in files]
    problems = []
    for line, entry in alone_entries(root):
        path = os.path.realpath(os.path.join(root, 'server', entry))
        where = 'server/unity_alone.txt:%d' % line
        if not os.path.isfile(path):
            problems.append('%s: %s names no file' % (where, entry))
            continue
        if path in batched:
            problems.append('%s: %s is compiled in a batch all the same' % (where, entry))
            continue
        rel = os.path.relpath(path, names.root)
        every = sorted(batched + [path])
        pos = every.index(path)
        if not any(rel in involved
                   for start in range(max(0, pos - BATCH_SIZE + 1), pos + 1)
                   for involved, _ in names.batch_clashes('', every[start:start + BATCH_SIZE])):
            problems.append('%s: %s clashes with no file it could share a batch with; '
                            'take it off the list' % (where, entry))
            batched.append(path)
    return problems


def main(argv):
    build_dir = argv[1]
    root = argv[2] if len(argv) > 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = list(batches(build_dir))
    if not found:
        print('check_unity_names: no unity sources under %s (a build without the '
              'server batches has nothing to check)' % build_dir)
        return 0
    names = Names(root, build_dir)
    problems = []
    for unity, files in found:
        problems += names.batch_problems(unity, files)
    for p in problems:
        print(p)
    stale = stale_alone_entries(names, found, root)
    for p in stale:
        print(p)
    if problems:
        print('check_unity_names: %d clash(es); rename the helper, or list the file '
              'in server/unity_alone.txt' % len(problems))
    if stale:
        print('check_unity_names: %d stale entr%s in server/unity_alone.txt'
              % (len(stale), 'y' if len(stale) == 1 else 'ies'))
    if problems or stale:
        return 1
    print('check_unity_names: %d batches, no clash' % len(found))
    return 0


def self_test():
    """Batches that meet in the ways above fail; a clean batch passes."""
    cases = [
        ('overload of a neighbour\'s helper',
         {'a.cpp': 'namespace {\nint fail(int code) { return code; }\n}\n',
          'b.cpp': 'namespace\n{\nconst char *fail(const char *m) { return m; }\n}\n'},
         'b.cpp defines file-local fail'),
        ('static helper a header declares',
         {'a.cpp': '#include "h.h"\nint x;\n',
          'b.cpp': 'static long lookup(long k)\n{\n    return k;\n}\n',
          'h.h': 'int lookup(int key);\n'},
         'b.cpp defines file-local lookup, which server/h.h declares'),
        ('name of a namespace an earlier file opened',
         {'a.cpp': 'using namespace zq_x;\n',
          'b.cpp': 'int helper(double d) { return 1; }\n',
          'h.h': 'namespace zq_x\n{\nint helper(int v);\n}\n'},
         'which namespace zq_x'),
        ('macro an earlier file left defined',
         {'a.cpp': '#define limit max_rows\n',
          'b.cpp': 'namespace { constexpr int limit = 3; }\n'},
         'a macro server/a.cpp defines'),
        ('macro of a header an earlier file included',
         {'a.cpp': '#include "server/h.h"\nint x;\n',
          'b.cpp': 'namespace { constexpr int max_rows = 3; }\n',
          'h.h': '#include "server/g.h"\n',
          'g.h': '#define max_rows 16\n'},
         'b.cpp declares max_rows, a macro of server/g.h, which server/a.cpp includes'),
        ('clean batch',
         {'a.cpp': 'namespace {\nint helper_a(int v) { return v; }\nstruct S { int f(int); };\n}\n'
                   '#define LOCAL_MAX 3\n#undef LOCAL_MAX\n',
          'b.cpp': 'namespace {\nint helper_b(int v) { return v; }\nstruct T { int f(int); };\n}\n'
                   'int exported(int v) { return helper_b(v); }\nconstexpr int LOCAL_MAX = 4;\n',
          'h.h': 'namespace zq_x\n{\nint helper(int v);\n}\n'},
         None),
        ('listed file that clashes with a batched one',
         {'a.cpp': 'namespace { int fail(int c) { return c; } }\n',
          'b.cpp': 'static int fail(long c) { return 0; }\n',
          'unity_alone.txt': '# comment\nb.cpp\n'},
         None),
        ('listed file that clashes with nothing',
         {'a.cpp': 'namespace { int fail(int c) { return c; } }\n',
          'b.cpp': 'static int other(long c) { return 0; }\n',
          'unity_alone.txt': 'b.cpp\n'},
         'unity_alone.txt:1: b.cpp clashes with no file'),
        ('listed name of no file',
         {'a.cpp': 'int x;\n', 'unity_alone.txt': 'gone.cpp\n'},
         'unity_alone.txt:1: gone.cpp names no file'),
        ('two listed files that clash only with each other: the first goes',
         {'a.cpp': 'int x;\n',
          'b.cpp': 'static int twin(int c) { return c; }\n',
          'c.cpp': 'static int twin(long c) { return 0; }\n',
          'unity_alone.txt': 'b.cpp\nc.cpp\n'},
         ('unity_alone.txt:1: b.cpp clashes with no file', 'c.cpp clashes')),
    ]
    # A listed file meets a batched one only when some cut of the batches
    # could put them together: at most BATCH_SIZE - 2 files between them.
    for gap, expect in ((BATCH_SIZE - 2, None), (BATCH_SIZE - 1, 'z.cpp clashes with no file')):
        files = {'f%02d.cpp' % i: 'int v%d;\n' % i for i in range(gap)}
        files['e.cpp'] = 'static int near(int c) { return c; }\n'
        files['z.cpp'] = 'static int near(long c) { return 0; }\n'
        files['unity_alone.txt'] = 'z.cpp\n'
        cases.append(('%d files between a listed file and its clash' % gap, files, expect))
    failed = 0
    for title, files, expect in cases:
        with tempfile.TemporaryDirectory() as root:
            build = os.path.join(root, 'build')
            unity_dir = os.path.join(build, 'server/CMakeFiles/zqserver_objects.dir/Unity')
            os.makedirs(unity_dir)
            os.makedirs(os.path.join(root, 'server'))
            for name, text in files.items():
                with open(os.path.join(root, 'server', name), 'w') as f:
                    f.write(text)
            alone = files.get('unity_alone.txt', '').split()
            with open(os.path.join(unity_dir, 'unity_0_cxx.cxx'), 'w') as f:
                for name in sorted(n for n in files if n.endswith('.cpp') and n not in alone):
                    f.write('#include "%s"\n' % os.path.join(root, 'server', name))
            with open(os.path.join(build, 'build.ninja'), 'w') as f:
                f.write('build server/CMakeFiles/zqserver_objects.dir/Unity/unity_0_cxx.cxx.o: x\n')
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                rc = main(['check', build, root])
            present, absent = expect if isinstance(expect, tuple) else (expect, None)
            if present is None:
                ok = rc == 0
            else:
                ok = rc == 1 and present in out.getvalue() and \
                    (absent is None or absent not in out.getvalue())
            if not ok:
                failed += 1
                print('FAIL %s: status %d\n%s' % (title, rc, out.getvalue()))
    print('self-test: %s' % ('failed' if failed else 'passed'))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(self_test() if sys.argv[1:] == ['--self-test'] else main(sys.argv))
