#!/usr/bin/env python3
"""Generates the node structs and the generic node functions.

Reads the node catalogue (server/nodes/nodes.def, syntax described at its
top) and writes, into the output directory:

  nodetags.h       the NodeTag enumeration
  nodestructs.h    enumerations, typedefs and the struct of every node kind
  copyfuncs.cpp    copyObjectImpl and one _copy function per copyable kind
  equalfuncs.cpp   equal and one _equal function per comparable kind
  outfuncs.cpp     the writers of every kind with a text form
  readfuncs.cpp    parseNodeString and the readers of the readable kinds

A field's trailing "# meaning" comment becomes a comment on the member in
nodestructs.h.  Kinds whose text form is stored (those with "read") and the
executor's state kinds (those derived from PlanState or ExprState, and
DomainConstraintState) must document every field: the generator names each
field that does not and fails.

With --tests FILE it writes instead a table for the unit tests: for every
kind with copy or equality, a function that fills every field, and the list
of single-field changes that equal must notice.  With --fields FILE it
writes the fields of every kind (name, kind, address, enumeration names),
which the tests' tree renderer walks.

Usage: nodes.py nodes.def OUTDIR
       nodes.py nodes.def --tests FILE
       nodes.py nodes.def --fields FILE
"""
import os
import re
import sys

CXX_KEYWORDS = {
    'alignas', 'alignof', 'and', 'asm', 'auto', 'bool', 'break', 'case', 'catch', 'char',
    'class', 'concept', 'const', 'consteval', 'constexpr', 'constinit', 'const_cast',
    'continue', 'decltype', 'default', 'delete', 'do', 'double', 'dynamic_cast', 'else',
    'enum', 'explicit', 'export', 'extern', 'false', 'float', 'for', 'friend', 'goto', 'if',
    'inline', 'int', 'long', 'mutable', 'namespace', 'new', 'noexcept', 'not', 'nullptr',
    'operator', 'or', 'private', 'protected', 'public', 'register', 'reinterpret_cast',
    'requires', 'return', 'short', 'signed', 'sizeof', 'static', 'static_assert',
    'static_cast', 'struct', 'switch', 'template', 'this', 'throw', 'true', 'try', 'typedef',
    'typeid', 'typename', 'union', 'unsigned', 'using', 'virtual', 'void', 'volatile',
    'while', 'xor',
}

INT_TYPES = {'int', 'int16', 'int32', 'AttrNumber'}
UINT_TYPES = {'Oid', 'Index', 'uint32', 'BlockNumber', 'AclMode'}
DOUBLE_FMT = {'Cost': '%.2f', 'Selectivity': '%.4f', 'double': None}
OPS = ('copy', 'equal', 'out', 'read')


class DefError(Exception):
    pass


class Field:
    def __init__(self, node, ftype, name, flags, lineno, doc=None):
        self.node = node
        self.type = ftype
        self.name = name  # the documented name (text label)
        self.cname = name + '_' if name in CXX_KEYWORDS else name
        self.flags = flags
        self.lineno = lineno
        self.label = flags.get('label', name)
        self.doc = doc  # the field's "# meaning", or None

    def flag(self, key):
        return self.flags.get(key)


class Node:
    def __init__(self, name, tag, head, attrs, lineno):
        self.name = name
        self.tag = tag
        self.head = head
        self.attrs = attrs
        self.own = []
        self.lineno = lineno
        ops = attrs.get('ops')
        self.ops = set(ops.split(',')) if ops else set()
        for op in self.ops:
            if op not in OPS:
                raise DefError('line %d: unknown operation %s' % (lineno, op))
        self.label = attrs.get('label', name.upper().replace('_', ''))

    def has(self, op):
        return op in self.ops

    def hook(self, op):
        return self.attrs.get(op) == 'hook'


class Catalogue:
    def __init__(self):
        self.items = []  # ('verbatim', text) | ('enum', name, members) | ('node', Node)
        self.nodes = {}
        self.enums = {}

    def all_fields(self, node):
        chain = []
        n = node
        while n is not None:
            chain.append(n)
            n = self.nodes.get(n.head) if n.head != 'Node' else None
        fields = []
        for n in reversed(chain):
            fields.extend(n.own)
        return fields

    def kind(self, f):
        t = f.type
        if f.flag('array'):
            return 'array'
        if t.startswith('opaque:'):
            return 'opaque'
        if t in INT_TYPES or t in self.enums:
            return 'int'
        if t in UINT_TYPES:
            return 'uint'
        if t == 'long':
            return 'long'
        if t == 'bool':
            return 'bool'
        if t == 'char':
            return 'char'
        if t in DOUBLE_FMT:
            return 'double'
        if t == 'char*':
            return 'string'
        if t == 'Bitmapset*':
            return 'bms'
        if t == 'Datum':
            return 'datum'
        if t == 'Value':
            return 'value'
        if re.fullmatch(r'char\[\d+\]', t):
            return 'chararr'
        if t == 'List*' or t == 'Node*':
            return 'node'
        m = re.fullmatch(r'(\w+)\*', t)
        if m and m.group(1) in self.nodes:
            return 'node'
        raise DefError('line %d: unknown field type %s' % (f.lineno, t))

    def ctype(self, f):
        t = f.type
        if t.startswith('opaque:'):
            return t[len('opaque:'):].replace('_', ' ')
        if self.kind(f) == 'chararr':
            return 'char'
        return t

    def decl(self, f):
        t = self.ctype(f)
        k = self.kind(f)
        if k == 'chararr':
            n = re.fullmatch(r'char\[(\d+)\]', f.type).group(1)
            return 'char %s[%s];' % (f.cname, n)
        stars = ''
        base = t.rstrip()
        while base.endswith('*'):
            stars += '*'
            base = base[:-1].rstrip()
        return '%s %s%s;' % (base, stars, f.cname)

    def base_type(self, f):
        """Element type of an array field."""
        t = f.type
        assert t.endswith('*')
        return t[:-1]


def parse_flags(tokens, lineno):
    flags = {}
    for tok in tokens:
        if '=' in tok:
            k, v = tok.split('=', 1)
            flags[k] = v
        else:
            flags[tok] = True
    return flags


def parse(path, check_docs=False):
    cat = Catalogue()
    current = None
    current_enum = None
    verbatim = None
    with open(path) as fh:
        lines = fh.read().split('\n')
    for lineno, raw in enumerate(lines, 1):
        if verbatim is not None:
            if raw.strip() == '%%':
                cat.items.append(('verbatim', '\n'.join(verbatim)))
                verbatim = None
            else:
                verbatim.append(raw)
            continue
        line, _, comment = raw.partition('#')
        line = line.rstrip()
        if not line.strip():
            continue
        if line.strip() == '%%':
            verbatim = []
            current = current_enum = None
            continue
        indented = line[0] in ' \t'
        toks = line.split()
        if not indented:
            current = current_enum = None
            if toks[0] == 'enum':
                current_enum = (toks[1], [])
                cat.enums[toks[1]] = current_enum[1]
                cat.items.append(('enum', toks[1], current_enum[1]))
            elif toks[0] == 'node':
                name, tag = toks[1], toks[2]
                rest = toks[3:]
                head = 'Node'
                if rest and rest[0] == ':':
                    head = rest[1]
                    rest = rest[2:]
                if name in cat.nodes:
                    raise DefError('line %d: node %s described twice' % (lineno, name))
                if head != 'Node' and head not in cat.nodes:
                    raise DefError('line %d: unknown head %s' % (lineno, head))
                current = Node(name, None if tag == '-' else int(tag), head,
                               parse_flags(rest, lineno), lineno)
                cat.nodes[name] = current
                cat.items.append(('node', current))
            else:
                raise DefError('line %d: expected enum or node' % lineno)
        else:
            if current_enum is not None:
                if len(toks) == 3 and toks[1] == '=':
                    current_enum[1].append((toks[0], int(toks[2], 0)))
                elif len(toks) == 1:
                    current_enum[1].append((toks[0], None))
                else:
                    raise DefError('line %d: bad enum member' % lineno)
            elif current is not None:
                if len(toks) < 2:
                    raise DefError('line %d: bad field' % lineno)
                f = Field(current, toks[0], toks[1], parse_flags(toks[2:], lineno), lineno,
                          comment.strip() or None)
                if any(x.name == f.name for x in current.own):
                    raise DefError('line %d: field %s twice' % (lineno, f.name))
                current.own.append(f)
            else:
                raise DefError('line %d: indented line outside a block' % lineno)
    if verbatim is not None:
        raise DefError('unterminated %% block')
    check(cat)
    if check_docs:
        missing = undocumented(cat, path)
        for line in missing:
            sys.stderr.write(line + '\n')
        if missing:
            raise DefError('%d fields without a "# meaning"' % len(missing))
    return cat


# Roots of the executor's state kinds, whose fields must all be documented.
EXECUTOR_STATE_ROOTS = ('PlanState', 'ExprState', 'DomainConstraintState')


def executor_state(cat, n):
    while True:
        if n.name in EXECUTOR_STATE_ROOTS:
            return True
        if n.head == 'Node':
            return False
        n = cat.nodes[n.head]


def undocumented(cat, path):
    """One error line per field that must say what it means and does not:
    the fields of readable kinds that reach the text form (it is stored in
    the catalogs), and every field of the executor's state kinds (what each
    holds and who sets it is not visible from the plan)."""
    seen = set()
    missing = []
    for n in cat.nodes.values():
        if 'nostruct' in n.attrs:
            continue
        if n.has('read'):
            why = 'the text form of %s is stored' % n.name
            fields = [f for f in cat.all_fields(n) if not f.flag('noout')]
        elif executor_state(cat, n):
            why = '%s is executor state' % n.name
            fields = n.own
        else:
            continue
        for f in fields:
            if f.doc or id(f) in seen:
                continue
            seen.add(id(f))
            missing.append('%s:%d: error: %s.%s has no "# meaning" (%s)'
                           % (path, f.lineno, f.node.name, f.name, why))
    return missing


def check(cat):
    tags = {}
    for n in cat.nodes.values():
        if n.tag is not None:
            if n.tag in tags:
                raise DefError('tag %d used by %s and %s' % (n.tag, tags[n.tag], n.name))
            tags[n.tag] = n.name
        if 'nostruct' in n.attrs:
            continue
        for f in cat.all_fields(n):
            k = cat.kind(f)
            if f.flag('array') and not any(x.name == f.flag('array') for x in cat.all_fields(n)):
                raise DefError('line %d: array count %s not a field' % (f.lineno, f.flag('array')))
            for op in n.ops:
                if n.hook(op):
                    continue
                if f.flag(op) in ('hook', 'skip', 'nil', 'zerowild'):
                    continue
                if op in ('out', 'read') and f.flag('noout'):
                    continue
                if op == 'equal' and f.flag('noequal'):
                    continue
                bad = False
                if k == 'opaque':
                    bad = True
                elif k == 'datum':
                    bad = True
                elif k == 'value' and op in ('out', 'read'):
                    bad = True
                elif k == 'chararr' and op in ('out', 'read'):
                    bad = True
                elif op == 'read' and k in ('long', 'char', 'double', 'bms', 'array'):
                    bad = True
                if bad:
                    raise DefError('line %d: %s.%s (%s) needs a hook or a flag for %s'
                                   % (f.lineno, n.name, f.name, f.type, op))


def enum_values(members):
    """The numbers of an enumeration's members, in order."""
    values, nxt = [], 0
    for _, v in members:
        if v is not None:
            nxt = v
        values.append(nxt)
        nxt += 1
    return values


# ---------------------------------------------------------------------------
# Header
# ---------------------------------------------------------------------------

PREAMBLE = '/* Generated by scripts/gen/nodes.py from server/nodes/nodes.def; do not edit. */\n'


def gen_tags(cat):
    out = [PREAMBLE, '#ifndef ZQ_NODES_NODETAGS_H', '#define ZQ_NODES_NODETAGS_H', '',
           '/* The tag in the first word of every node; the numbers are fixed. */',
           'enum NodeTag : int32_t {', '    T_Invalid = 0,']
    for n in sorted((n for n in cat.nodes.values() if n.tag is not None), key=lambda n: n.tag):
        out.append('    T_%s = %d,' % (n.name, n.tag))
    out += ['};', '', '#endif', '']
    return '\n'.join(out)


def gen_structs(cat):
    out = [PREAMBLE, '#ifndef ZQ_NODES_NODESTRUCTS_H', '#define ZQ_NODES_NODESTRUCTS_H', '',
           '#include "server/foundation/palloc.h"',
           '#include "server/nodes/nodes.h"',
           '#include "server/nodes/list.h"',
           '#include "server/nodes/value.h"',
           '#include "server/nodes/bitmapset.h"', '']
    for n in cat.nodes.values():
        if 'nostruct' not in n.attrs:
            out.append('struct %s;' % n.name)
    out.append('')
    for item in cat.items:
        if item[0] == 'verbatim':
            out.append(item[1])
        elif item[0] == 'enum':
            name, members = item[1], item[2]
            out.append('typedef enum %s {' % name)
            for (m, _), v in zip(members, enum_values(members)):
                out.append('    %s = %d,' % (m, v))
            out.append('} %s;' % name)
            out.append('')
        else:
            n = item[1]
            if 'nostruct' in n.attrs:
                continue
            out.append('struct %s : %s {' % (n.name, n.head))
            for f in n.own:
                decl = '    ' + cat.decl(f)
                if f.doc:
                    decl += ' /* %s */' % f.doc.replace('*/', '* /')
                out.append(decl)
            out.append('};')
            out.append('')
    out.append('/* The tag of each node struct, for makeNode<T>(). */')
    for n in cat.nodes.values():
        if 'nostruct' not in n.attrs and n.tag is not None:
            out.append('template <> inline constexpr NodeTag node_tag_of<%s> = T_%s;'
                       % (n.name, n.name))
    out += ['', '#endif', '']
    return '\n'.join(out)


# ---------------------------------------------------------------------------
# Shared helpers for the function generators
# ---------------------------------------------------------------------------

def heads_needing(cat, op):
    """Heads whose fields some node with op takes over through a helper."""
    need = set()
    for n in cat.nodes.values():
        if n.has(op) and not n.hook(op) and 'nostruct' not in n.attrs:
            h = n.head
            while h != 'Node':
                hn = cat.nodes[h]
                if hn.own:
                    need.add(h)
                h = hn.head
    return need


def nearest_head_with_fields(cat, n):
    h = n.head
    while h != 'Node':
        if cat.nodes[h].own:
            return h
        h = cat.nodes[h].head
    return None


def ordered(cat, op):
    return [n for n in cat.nodes.values() if n.has(op)]


def kind_function(n, op):
    """The function that does op for node kind n: a hand-written hook
    (op_Kind) or the generated _opKind."""
    return ('%s_%s' if n.hook(op) else '_%s%s') % (op, n.name)


def indent(lines):
    return ['    ' + x for x in lines]


def field_hook_protos(cat, op, proto):
    """Prototypes of the hand-written functions that handle single fields for
    op; proto(node name, field name) gives one."""
    return [proto(n.name, f.cname) for n in cat.nodes.values() if 'nostruct' not in n.attrs
            for f in n.own if f.flag(op) == 'hook']


def head_functions(cat, op, signature, call_head, field_lines, tail=()):
    """The static functions that handle, for op, the fields of each head that
    node kinds take over: signature(head) opens one, call_head(head) gives
    the lines that hand over to the nearest head above it with fields,
    field_lines(cat, node, field) the lines of one field, tail its end."""
    heads = heads_needing(cat, op)
    body = []
    for n in cat.nodes.values():
        if n.name not in heads:
            continue
        body += [signature(n.name), '{']
        h = nearest_head_with_fields(cat, n)
        if h:
            body += indent(call_head(h))
        for f in n.own:
            body += indent(field_lines(cat, n, f))
        body += indent(tail) + ['}', '']
    return body


# ---------------------------------------------------------------------------
# copy
# ---------------------------------------------------------------------------

def copy_field(cat, n, f):
    k = cat.kind(f)
    d, s = 'newnode->' + f.cname, 'from->' + f.cname
    if f.flag('copy') == 'hook':
        return ['copy_%s_%s(newnode, from);' % (n.name, f.cname)]
    if f.flag('copy') == 'nil':
        return ['%s = NULL;' % d]
    if k in ('int', 'uint', 'long', 'bool', 'char', 'double'):
        return ['%s = %s;' % (d, s)]
    if k == 'string':
        return ['%s = %s ? pstrdup(%s) : NULL;' % (d, s, s)]
    if k == 'node':
        return ['%s = copyObject(%s);' % (d, s)]
    if k == 'bms':
        return ['%s = bms_copy(%s);' % (d, s)]
    if k == 'array':
        cnt = 'from->' + f.flag('array')
        et = cat.base_type(f)
        return ['if (%s != NULL && %s > 0) {' % (s, cnt),
                '    %s = palloc_array<%s>(%s);' % (d, et, cnt),
                '    memcpy(%s, %s, %s * sizeof(%s));' % (d, s, cnt, et),
                '} else',
                '    %s = NULL;' % d]
    if k == 'chararr':
        return ['strncpy(%s, %s, sizeof(%s));' % (d, s, d),
                '%s[sizeof(%s) - 1] = \'\\0\';' % (d, d)]
    if k == 'value':
        return ['copyValueInto(&%s, &%s);' % (d, s)]
    raise DefError('cannot copy %s.%s' % (n.name, f.name))


def gen_hooks(hooks):
    """The header declaring the hand-written hooks (nodehooks.cpp) that the
    generated node functions call."""
    return '\n'.join([PREAMBLE, '#ifndef ZQ_NODES_NODEHOOKS_H', '#define ZQ_NODES_NODEHOOKS_H', '',
                      '#include "server/nodes/nodefuncs_int.h"', ''] + hooks +
                     ['', '#endif', ''])


def gen_copy(cat, hooks):
    out = [PREAMBLE, '#include "server/nodes/nodefuncs_int.h"', '#include "server/nodes/nodehooks.h"', '']
    protos = field_hook_protos(
        cat, 'copy',
        lambda nm, f: 'void copy_%s_%s(%s *newnode, const %s *from);' % (nm, f, nm, nm))

    def call_head(h):
        return ['Copy%sFields(from, newnode);' % h]

    body = head_functions(
        cat, 'copy',
        lambda nm: 'static void Copy%sFields(const %s *from, %s *newnode)' % (nm, nm, nm),
        call_head, copy_field)
    for n in ordered(cat, 'copy'):
        if n.hook('copy'):
            if 'nostruct' in n.attrs:
                protos.append('void *copy_%s(const void *from);' % n.name)
            else:
                protos.append('%s *copy_%s(const %s *from);' % (n.name, n.name, n.name))
            continue
        body.append('static %s *_copy%s(const %s *from)' % (n.name, n.name, n.name))
        body.append('{')
        body.append('    %s *newnode = makeNode(%s);' % (n.name, n.name))
        h = nearest_head_with_fields(cat, n)
        if h:
            body += indent(call_head(h))
        for f in n.own:
            body += indent(copy_field(cat, n, f))
        if not cat.all_fields(n):
            body.append('    (void) from;')
        body.append('    return newnode;')
        body.append('}')
        body.append('')
    hooks += protos
    out += body
    out += ['void *copyObjectImpl(const void *from)', '{',
            '    if (from == NULL)', '        return NULL;',
            '    check_stack_depth(); /* trees may be arbitrarily deep */',
            '    switch (nodeTag(from)) {']
    for n in ordered(cat, 'copy'):
        fn = kind_function(n, 'copy')
        cast = 'from' if 'nostruct' in n.attrs else '(const %s *) from' % n.name
        out.append('    case T_%s:' % n.name)
        out.append('        return %s(%s);' % (fn, cast))
    out += ['    default:',
            '        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(from));',
            '    }', '    return NULL;', '}', '']
    return '\n'.join(out)


# ---------------------------------------------------------------------------
# equal
# ---------------------------------------------------------------------------

def equal_field(cat, n, f):
    k = cat.kind(f)
    a, b = 'a->' + f.cname, 'b->' + f.cname
    if f.flag('noequal'):
        return []
    if f.flag('equal') == 'hook':
        return ['if (!equal_%s_%s(a, b))' % (n.name, f.cname), '    return false;']
    if f.flag('equal') == 'zerowild':
        return ['if (%s != %s && %s != 0 && %s != 0)' % (a, b, a, b), '    return false;']
    if f.type == 'CoercionForm':
        return ['if (%s != %s && %s != COERCE_DONTCARE && %s != COERCE_DONTCARE)'
                % (a, b, a, b), '    return false;']
    if k in ('int', 'uint', 'long', 'bool', 'char', 'double'):
        return ['if (%s != %s)' % (a, b), '    return false;']
    if k == 'string':
        return ['if (!equalstr(%s, %s))' % (a, b), '    return false;']
    if k == 'node':
        return ['if (!equal(%s, %s))' % (a, b), '    return false;']
    if k == 'bms':
        return ['if (!bms_equal(%s, %s))' % (a, b), '    return false;']
    if k == 'array':
        cnt = 'a->' + f.flag('array')
        et = cat.base_type(f)
        return ['if (%s > 0 && memcmp(%s, %s, %s * sizeof(%s)) != 0)' % (cnt, a, b, cnt, et),
                '    return false;']
    if k == 'chararr':
        return ['if (strncmp(%s, %s, sizeof(%s)) != 0)' % (a, b, a), '    return false;']
    if k == 'value':
        return ['if (!equalValue(&%s, &%s))' % (a, b), '    return false;']
    raise DefError('cannot compare %s.%s' % (n.name, f.name))


def gen_equal(cat, hooks):
    out = [PREAMBLE, '#include "server/nodes/nodefuncs_int.h"', '#include "server/nodes/nodehooks.h"', '']
    protos = field_hook_protos(
        cat, 'equal', lambda nm, f: 'bool equal_%s_%s(const %s *a, const %s *b);' % (nm, f, nm, nm))

    def call_head(h):
        return ['if (!Equal%sFields(a, b))' % h, '    return false;']

    body = head_functions(
        cat, 'equal',
        lambda nm: 'static bool Equal%sFields(const %s *a, const %s *b)' % (nm, nm, nm),
        call_head, equal_field, ['return true;'])
    for n in ordered(cat, 'equal'):
        if n.hook('equal'):
            if 'nostruct' in n.attrs:
                protos.append('bool equal_%s(const void *a, const void *b);' % n.name)
            else:
                protos.append('bool equal_%s(const %s *a, const %s *b);'
                              % (n.name, n.name, n.name))
            continue
        body.append('static bool _equal%s(const %s *a, const %s *b)' % (n.name, n.name, n.name))
        body.append('{')
        h = nearest_head_with_fields(cat, n)
        if h:
            body += indent(call_head(h))
        lines = []
        for f in n.own:
            lines += equal_field(cat, n, f)
        body += indent(lines)
        if not lines and not h:
            body += ['    (void) a;', '    (void) b;']
        body.append('    return true;')
        body.append('}')
        body.append('')
    hooks += protos
    out += body
    out += ['bool equal(const void *a, const void *b)', '{',
            '    if (a == b)', '        return true;',
            '    if (a == NULL || b == NULL)', '        return false;',
            '    if (nodeTag(a) != nodeTag(b))', '        return false;',
            '    check_stack_depth(); /* trees may be arbitrarily deep */',
            '    switch (nodeTag(a)) {']
    for n in ordered(cat, 'equal'):
        fn = kind_function(n, 'equal')
        if 'nostruct' in n.attrs:
            args = 'a, b'
        else:
            args = '(const %s *) a, (const %s *) b' % (n.name, n.name)
        out.append('    case T_%s:' % n.name)
        out.append('        return %s(%s);' % (fn, args))
    out += ['    default:',
            '        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(a));',
            '    }', '    return false;', '}', '']
    return '\n'.join(out)


# ---------------------------------------------------------------------------
# text output
# ---------------------------------------------------------------------------

def out_field(cat, n, f):
    k = cat.kind(f)
    v = 'node->' + f.cname
    lab = f.label
    if f.flag('noout') or f.flag('out') == 'skip':
        return []
    if f.flag('out') == 'hook':
        lines = ['out_%s_%s(str, node);' % (n.name, f.cname)]
    elif k == 'int':
        lines = ['appendStringInfo(str, " :%s %%d", (int) %s);' % (lab, v)]
    elif k == 'uint':
        lines = ['appendStringInfo(str, " :%s %%u", (unsigned int) %s);' % (lab, v)]
    elif k == 'long':
        lines = ['appendStringInfo(str, " :%s %%ld", (long) %s);' % (lab, v)]
    elif k == 'bool':
        lines = ['appendStringInfo(str, " :%s %%s", %s ? "true" : "false");' % (lab, v)]
    elif k == 'char':
        lines = ['appendStringInfo(str, " :%s %%c", %s);' % (lab, v)]
    elif k == 'double':
        fmt = f.flag('fmt') or DOUBLE_FMT[f.type]
        if not fmt:
            raise DefError('line %d: double %s needs fmt=' % (f.lineno, f.name))
        lines = ['appendStringInfo(str, " :%s %s", %s);' % (lab, fmt, v)]
    elif k == 'string':
        lines = ['appendStringInfoString(str, " :%s ");' % lab, '_outToken(str, %s);' % v]
    elif k == 'node':
        lines = ['appendStringInfoString(str, " :%s ");' % lab, '_outNode(str, %s);' % v]
    elif k == 'bms':
        lines = ['appendStringInfoString(str, " :%s ");' % lab, '_outBitmapset(str, %s);' % v]
    elif k == 'array':
        et = cat.base_type(f)
        fmt = '%u' if et in UINT_TYPES else '%d'
        cast = 'unsigned int' if et in UINT_TYPES else 'int'
        lines = ['appendStringInfoString(str, " :%s");' % lab,
                 'for (int i = 0; i < node->%s; i++)' % f.flag('array'),
                 '    appendStringInfo(str, " %s", (%s) %s[i]);' % (fmt, cast, v)]
    else:
        raise DefError('cannot write %s.%s' % (n.name, f.name))
    if f.flag('if'):
        return ['if (%s) {' % f.flag('if')] + indent(lines) + ['}']
    return lines


def out_helper_name(cat, head):
    return '_out' + cat.nodes[head].attrs.get('outinfo', head + 'Info')


def gen_out(cat, hooks):
    out = [PREAMBLE, '#include "server/nodes/nodefuncs_int.h"', '#include "server/nodes/nodehooks.h"', '']
    protos = field_hook_protos(
        cat, 'out', lambda nm, f: 'void out_%s_%s(StringInfo str, const %s *node);' % (nm, f, nm))

    def call_head(h):
        return ['%s(str, node);' % out_helper_name(cat, h)]

    body = head_functions(
        cat, 'out',
        lambda nm: 'static void %s(StringInfo str, const %s *node)'
        % (out_helper_name(cat, nm), nm),
        call_head, out_field)
    writers = [n for n in ordered(cat, 'out') if 'nostruct' not in n.attrs]
    for n in writers:
        if n.hook('out'):
            protos.append('void out_%s(StringInfo str, const %s *node);' % (n.name, n.name))
            continue
        body.append('static void _out%s(StringInfo str, const %s *node)' % (n.name, n.name))
        body.append('{')
        body.append('    appendStringInfoString(str, "%s");' % n.label)
        h = nearest_head_with_fields(cat, n)
        if h:
            body += indent(call_head(h))
        lines = []
        for f in n.own:
            lines += out_field(cat, n, f)
        body += indent(lines)
        if not lines and not h:
            body.append('    (void) node;')
        body.append('}')
        body.append('')
    hooks += protos
    out += body
    out += ['/* Writes label and fields of a braced node; false for a kind without a writer. */',
            'bool _outNodeFields(StringInfo str, const void *obj)', '{',
            '    switch (nodeTag(obj)) {']
    for n in writers:
        fn = kind_function(n, 'out')
        out.append('    case T_%s:' % n.name)
        out.append('        %s(str, (const %s *) obj);' % (fn, n.name))
        out.append('        return true;')
    out += ['    default:', '        return false;', '    }', '}', '']
    return '\n'.join(out)


# ---------------------------------------------------------------------------
# text input
# ---------------------------------------------------------------------------

def read_field(cat, n, f):
    k = cat.kind(f)
    v = 'node->' + f.cname
    if f.flag('noout') or f.flag('out') == 'skip':
        return []
    if f.flag('read') == 'hook':
        lines = ['read_%s_%s(node);' % (n.name, f.cname)]
    elif k == 'int' and f.type in cat.enums:
        lines = ['%s = (%s) nodeReadEnum("%s", %s_values, lengthof(%s_values));'
                 % (v, f.type, f.type, f.type, f.type)]
    elif k == 'int':
        lines = ['%s = (%s) nodeReadInt();' % (v, cat.ctype(f))]
    elif k == 'uint':
        lines = ['%s = (%s) nodeReadUInt();' % (v, cat.ctype(f))]
    elif k == 'bool':
        lines = ['%s = nodeReadBool();' % v]
    elif k == 'string':
        lines = ['%s = nodeReadString();' % v]
    elif k == 'node':
        lines = ['%s = (%s) nodeReadField();' % (v, cat.ctype(f))]
    else:
        raise DefError('cannot read %s.%s' % (n.name, f.name))
    if f.flag('readzero'):
        lines.append('%s = 0;' % v)
    if f.flag('if'):
        return ['if (%s) {' % f.flag('if')] + indent(lines) + ['}']
    return lines


def read_enum_tables(cat):
    """The valid numbers of every enumeration a generated reader reads, so
    that a damaged text cannot store a value outside the enumeration."""
    used = []
    for n in ordered(cat, 'read'):
        if 'nostruct' in n.attrs or n.hook('read'):
            continue
        for f in cat.all_fields(n):
            if f.type in cat.enums and f.type not in used and not f.flag('noout') \
                    and f.flag('read') != 'hook' and f.flag('out') != 'skip':
                used.append(f.type)
    return ['static const int %s_values[] = {%s};'
            % (e, ', '.join(str(x) for x in enum_values(cat.enums[e]))) for e in used] + ['']


def gen_read(cat, hooks):
    out = [PREAMBLE, '#include "server/nodes/nodefuncs_int.h"', '#include "server/nodes/nodehooks.h"', '']
    out += read_enum_tables(cat)
    protos = field_hook_protos(
        cat, 'read', lambda nm, f: 'void read_%s_%s(%s *node);' % (nm, f, nm))

    def call_head(h):
        return ['Read%sFields(node);' % h]

    body = head_functions(
        cat, 'read', lambda nm: 'static void Read%sFields(%s *node)' % (nm, nm),
        call_head, read_field)
    readers = [n for n in ordered(cat, 'read') if 'nostruct' not in n.attrs]
    for n in readers:
        if n.hook('read'):
            protos.append('%s *read_%s(void);' % (n.name, n.name))
            continue
        body.append('static %s *_read%s(void)' % (n.name, n.name))
        body.append('{')
        body.append('    %s *node = makeNode(%s);' % (n.name, n.name))
        h = nearest_head_with_fields(cat, n)
        if h:
            body += indent(call_head(h))
        for f in n.own:
            body += indent(read_field(cat, n, f))
        body.append('    return node;')
        body.append('}')
        body.append('')
    hooks += protos
    out += body
    out += ['Node *parseNodeString(void)', '{', '    int length;',
            '    const char *token = zq_strtok(&length);', '']
    for n in readers:
        fn = kind_function(n, 'read')
        out.append('    if (length == %d && memcmp(token, "%s", %d) == 0)'
                   % (len(n.label), n.label, len(n.label)))
        out.append('        return %s();' % fn)
    out += ['    elog(ERROR, "badly formatted node string \\"%.32s\\"...", token ? token : "");',
            '    return NULL;', '}', '']
    return '\n'.join(out)


# ---------------------------------------------------------------------------
# unit-test table
# ---------------------------------------------------------------------------

def fill_value(cat, n, f, k, idx, count_fields):
    """C++ expression that fills field f (seed s) for the tests."""
    fill = f.flag('fill')
    if fill is not None:
        return fill
    if f.flag('readzero'):
        return '0'
    if f.name in count_fields:
        return '2'
    if f.type == 'CoercionForm':
        return 'COERCE_EXPLICIT_CAST'
    if f.type in cat.enums:
        # A member other than the first (which equals a zeroed field), so
        # that a missed field shows and the reader's range check passes.
        values = enum_values(cat.enums[f.type])
        return '(%s) %d' % (f.type, values[1 + idx % (len(values) - 1)] if len(values) > 1
                            else values[0])
    if k in ('int', 'uint', 'long'):
        return '(%s) (s + %d)' % (cat.ctype(f), idx + 1)
    if k == 'bool':
        return 'true'
    if k == 'char':
        return "(char) ('a' + %d)" % (idx % 26)
    if k == 'double':
        return '(double) (s + %d) + 0.25' % (idx + 1)
    if k == 'string':
        return 'pstrdup("%s_v")' % f.name
    if k == 'bms':
        return 'bms_make_singleton(s + %d)' % (idx + 1)
    if k == 'node':
        of = f.flag('of')
        if of == 'int':
            return 'list_make1_int(s + %d)' % (idx + 1)
        if of == 'oid':
            return 'list_make1_oid((Oid) (s + %d))' % (idx + 1)
        if f.type == 'List*':
            return 'list_make1(makeString(pstrdup("e%d")))' % idx
        return '(%s) makeInteger(s + %d)' % (cat.ctype(f), idx + 1)
    return None


def mutate_code(cat, n, f, k, var):
    v = '%s->%s' % (var, f.cname)
    if f.flag('equal') in ('hook', 'zerowild') or f.flag('noequal') or n.hook('equal'):
        return None
    if k in ('int', 'uint', 'long', 'double'):
        if f.type in cat.enums:
            # Another member (not the number after it, which may lie outside
            # the values the enumeration can hold).
            values = enum_values(cat.enums[f.type])
            if len(values) < 2:
                return None
            return '%s = %s == (%s) %d ? (%s) %d : (%s) %d;' % (
                v, v, f.type, values[0], f.type, values[1], f.type, values[0])
        return '%s = %s + 1;' % (v, v)
    if k == 'bool':
        return '%s = !%s;' % (v, v)
    if k == 'char':
        return '%s = (char) (%s + 1);' % (v, v)
    if k == 'string':
        return '%s = pstrdup("changed");' % v
    if k == 'bms':
        return '%s = bms_add_member(%s, 999);' % (v, v)
    if k == 'node':
        of = f.flag('of')
        if of == 'int':
            return '%s = lappend_int(%s, 999);' % (v, v)
        if of == 'oid':
            return '%s = lappend_oid(%s, 999);' % (v, v)
        if f.type == 'List*':
            return '%s = lappend(%s, makeInteger(999));' % (v, v)
        return '%s = (%s) makeInteger(-999);' % (v, cat.ctype(f))
    if k == 'array':
        return '%s[0] = (%s) (%s[0] + 1);' % (v, cat.base_type(f), v)
    if k == 'chararr':
        return "%s[0] = 'x';" % v
    if k == 'value':
        return '%s.val.ival = %s.val.ival + 1;' % (v, v)
    return None


def gen_tests(cat):
    out = [PREAMBLE, '#include "tests/unit/nodes/node_cases.h"', '']
    cases = []
    for n in cat.nodes.values():
        if 'nostruct' in n.attrs or not (n.has('copy') or n.has('equal')):
            continue
        fields = cat.all_fields(n)
        count_fields = {f.flag('array') for f in fields if f.flag('array')}
        nm = n.name
        # fill
        out.append('static Node *fill_%s(int s)' % nm)
        out.append('{')
        out.append('    %s *n = makeNode(%s);' % (nm, nm))
        out.append('    (void) s;')
        for idx, f in enumerate(fields):
            k = cat.kind(f)
            if k == 'array':
                et = cat.base_type(f)
                cnt = f.flag('array')
                out.append('    n->%s = palloc_array<%s>(2);' % (f.cname, et))
                out.append('    n->%s[0] = (%s) (s + %d);' % (f.cname, et, idx + 1))
                out.append('    n->%s[1] = (%s) (s + %d);' % (f.cname, et, idx + 2))
                continue
            if k == 'chararr':
                out.append('    strcpy(n->%s, "iud");' % f.cname)
                continue
            if k == 'value':
                out.append('    n->%s.type = T_Integer;' % f.cname)
                out.append('    n->%s.val.ival = s + %d;' % (f.cname, idx + 1))
                continue
            val = fill_value(cat, n, f, k, idx, count_fields)
            if val is None:
                continue
            out.append('    n->%s = %s;' % (f.cname, val))
        out.append('    return (Node *) n;')
        out.append('}')
        out.append('')
        # mutations
        muts = []
        for f in fields:
            code = mutate_code(cat, n, f, cat.kind(f), 'n')
            if code:
                muts.append((f.name, code))
        out.append('static const char *const mutnames_%s[] = {%s};'
                   % (nm, ', '.join('"%s"' % m[0] for m in muts) or 'nullptr'))
        out.append('static void mutate_%s(Node *node, int which)' % nm)
        out.append('{')
        out.append('    %s *n = (%s *) node;' % (nm, nm))
        out.append('    (void) n;')
        out.append('    switch (which) {')
        for i, (_, code) in enumerate(muts):
            out.append('    case %d: %s break;' % (i, code))
        out.append('    }')
        out.append('}')
        out.append('')
        # copy independence
        out.append('static const char *copycheck_%s(const Node *f, const Node *c)' % nm)
        out.append('{')
        out.append('    const %s *a = (const %s *) f;' % (nm, nm))
        out.append('    const %s *b = (const %s *) c;' % (nm, nm))
        out.append('    (void) a;')
        out.append('    (void) b;')
        for f in fields:
            k = cat.kind(f)
            if k not in ('string', 'node', 'bms', 'array'):
                continue
            if f.flag('copy') == 'nil':
                out.append('    if (b->%s != NULL) return "%s";' % (f.cname, f.name))
            elif f.flag('copy') != 'hook':
                out.append('    if (a->%s != NULL && (b->%s == NULL || b->%s == a->%s)) return "%s";'
                           % (f.cname, f.cname, f.cname, f.cname, f.name))
        out.append('    return nullptr;')
        out.append('}')
        out.append('')
        copytext = not any(f.flag('copy') == 'nil' for f in fields)
        readeq = n.has('read') and not any(
            f.flag('noout') or f.flag('if') or f.flag('readzero') for f in fields)
        cases.append('    {"%s", T_%s, %s, %s, %s, %s, %s, %s, fill_%s, mutate_%s, mutnames_%s, %d, copycheck_%s},'
                     % (nm, nm, bstr(n.has('copy')), bstr(n.has('equal')), bstr(n.has('out')),
                        bstr(n.has('read')), bstr(copytext), bstr(readeq), nm, nm, nm, len(muts), nm))
    out.append('const NodeCase node_cases[] = {')
    out += cases
    out.append('};')
    out.append('const int node_case_count = (int) (sizeof(node_cases) / sizeof(node_cases[0]));')
    out.append('')
    return '\n'.join(out)


def bstr(b):
    return 'true' if b else 'false'


# ---------------------------------------------------------------------------
# Field table for the tests' tree renderer
# ---------------------------------------------------------------------------

FIELD_KINDS = {
    'int': 'NF_INT', 'uint': 'NF_UINT', 'long': 'NF_LONG', 'bool': 'NF_BOOL', 'char': 'NF_CHAR',
    'double': 'NF_DOUBLE', 'string': 'NF_STRING', 'node': 'NF_NODE', 'bms': 'NF_BMS',
    'value': 'NF_VALUE', 'chararr': 'NF_CHARARR', 'datum': 'NF_OTHER', 'opaque': 'NF_OTHER',
    'array': 'NF_OTHER',
}


def gen_fields(cat):
    out = [PREAMBLE, '#include "tests/support/node_fields.h"', '',
           '#include "server/nodes/nodestructs.h"', '']
    used_enums = []
    kinds = []
    for n in cat.nodes.values():
        if 'nostruct' in n.attrs or n.tag is None:
            continue
        kinds.append(n)
        for f in cat.all_fields(n):
            if f.type in cat.enums and f.type not in used_enums:
                used_enums.append(f.type)
    for e in used_enums:
        out.append('static const NodeEnumMember enum_%s[] = {%s, {nullptr, 0}};'
                   % (e, ', '.join('{"%s", %d}' % (m, v) for (m, _), v in
                                    zip(cat.enums[e], enum_values(cat.enums[e])))))
    out.append('')
    for n in kinds:
        rows = []
        for f in cat.all_fields(n):
            k = cat.kind(f)
            members = 'enum_%s' % f.type if f.type in cat.enums else 'nullptr'
            size = 'sizeof(%s)' % cat.ctype(f) if k not in ('chararr', 'array', 'opaque') else '0'
            rows.append('    {"%s", %s, %s, %s, [](const Node *n) -> const void * '
                        '{ return &((const %s *) n)->%s; }},'
                        % (f.name, FIELD_KINDS[k], size, members, n.name, f.cname))
        out.append('static const NodeFieldInfo fields_%s[] = {' % n.name)
        out += rows or ['    {nullptr, NF_OTHER, 0, nullptr, nullptr},']
        out.append('};')
    out.append('')
    out.append('static const NodeKindInfo node_kinds[] = {')
    for n in kinds:
        nf = len(cat.all_fields(n))
        out.append('    {T_%s, "%s", fields_%s, %d},' % (n.name, n.name, n.name, nf))
    out.append('};')
    out.append('')
    out += ['const NodeKindInfo *node_kind_info(NodeTag tag)', '{',
            '    for (const NodeKindInfo &k : node_kinds)',
            '        if (k.tag == tag)', '            return &k;',
            '    return nullptr;', '}', '']
    return '\n'.join(out)


def write_if_changed(path, text):
    try:
        with open(path) as fh:
            if fh.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w') as fh:
        fh.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) == 4 and argv[2] in ('--tests', '--fields'):
        cat = parse(argv[1])
        os.makedirs(os.path.dirname(argv[3]) or '.', exist_ok=True)
        write_if_changed(argv[3], gen_tests(cat) if argv[2] == '--tests' else gen_fields(cat))
        return 0
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    cat = parse(argv[1], check_docs=True)
    outdir = argv[2]
    os.makedirs(outdir, exist_ok=True)
    write_if_changed(os.path.join(outdir, 'nodetags.h'), gen_tags(cat))
    write_if_changed(os.path.join(outdir, 'nodestructs.h'), gen_structs(cat))
    hooks = []
    write_if_changed(os.path.join(outdir, 'copyfuncs.cpp'), gen_copy(cat, hooks))
    write_if_changed(os.path.join(outdir, 'equalfuncs.cpp'), gen_equal(cat, hooks))
    write_if_changed(os.path.join(outdir, 'outfuncs.cpp'), gen_out(cat, hooks))
    write_if_changed(os.path.join(outdir, 'readfuncs.cpp'), gen_read(cat, hooks))
    write_if_changed(os.path.join(outdir, 'nodehooks.h'), gen_hooks(hooks))
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv))
    except DefError as e:
        sys.stderr.write('nodes.py: %s\n' % e)
        sys.exit(1)
