#!/usr/bin/env python3
"""Generate the built-in catalog data products from server/catalog/data/.

Every system catalog is defined once, in one data file `<catalog>.dat` holding
a Python literal (a dict): its identity, its columns and its initial rows.
From all of them this script writes, into the output directory:

  zequanto.bki              the catalog-loading script fed to bootstrap mode
  zequanto.description      one comment per line, COPY text format
  server/catalog/catalog_oids.h     OID constants (catalogs, indexes, types,
                                    functions F_*, other named rows)
  server/catalog/catalog_structs.h  fixed-part structs with size asserts
  server/catalog/catalog_schema.cpp compiled-in column descriptors
  server/foundation/fmgrtab.cpp     fmgr_builtins, sorted by OID
  server/foundation/fmgrprotos.h    prototypes of the built-in C functions
  server/catalog/catalog_typetab.cpp  compiled-in zq_type rows with each type's
                                    equality and comparison functions
  server/catalog/syscache_ids.h     the catalog cache ids
  server/catalog/syscache_info.cpp  cacheinfo: catalog, index, relation column
                                    and key columns of every catalog cache
  server/catalog/catalog_optab.cpp  compiled-in zq_operator, zq_opclass,
                                    zq_amop, zq_amproc and zq_am rows

The build fails (exit status 1, one line per fault on stderr) on a duplicate
OID, an OID of 10000 or more, a reference to an undefined row (type,
function, operator, access method, operator class), an unknown column, a
value the loading language cannot carry, two rows with the same key of a
unique index, and a type, operator or cast that disagrees with the rows it
names (commutator or negator not naming it back, implementing, cast or I/O
function of other types), and a hashable operator no hash operator class
contains.
With --sources DIR it also fails when an internal function's C name is not
written out under DIR, at its definition or as a macro argument.

Data file keys:
  catalog      name (zq_...)            relid     catalog OID
  rowtype      OID of the row type (bootstrap catalogs only)
  bootstrap    created with `create bootstrap` (rows about itself generated)
  shared       one copy for all databases     oids   rows carry OIDs
  descriptor   compile in its column descriptor (relation cache)
  nailed       position (1, 2, ...) among the catalogs whose relation cache
               entries are built from their compiled-in descriptors
  fixed        number of leading columns forming the fixed part (struct);
               default: the leading fixed-width columns
  fixed_size   expected size of the fixed part in bytes (static_assert)
  columns      list of (name, type[, ref]); ref is the kind of row the
               column names: 'type', 'proc' (implied for regproc), 'oper',
               'am' or 'opclass' (see resolve_value; raw OIDs pass as they are)
  defaults     column -> value used when a row omits the column
  indexes      list of dicts: name, oid, unique, columns [(col, opclass)],
               syscache (id, NAME[, relation column]): the catalog cache
               searched through this index, its keys the index's columns
  rows         list of dicts: column -> value, plus optional 'oid',
               'descr' (description) and 'symbol' (OID constant name)
"""

import argparse
import ast
import os
import re
import sys

MAX_OID = 10000

# Types of catalog columns: name -> (oid, length, byval, align, c type)
# Only the types the catalogs' own columns use need a C type.
COLUMN_TYPES = {
    'bool': (16, 1, True, 'c', 'bool'),
    'bytea': (17, -1, False, 'i', None),
    'char': (18, 1, True, 'c', 'char'),
    'name': (19, 64, False, 'i', 'NameData'),
    'int2': (21, 2, True, 's', 'int16'),
    'int2vector': (22, -1, False, 'i', 'int2vector'),
    'int4': (23, 4, True, 'i', 'int32'),
    'regproc': (24, 4, True, 'i', 'regproc'),
    'text': (25, -1, False, 'i', None),
    'oid': (26, 4, True, 'i', 'Oid'),
    'tid': (27, 6, False, 's', None),
    'xid': (28, 4, True, 'i', 'TransactionId'),
    'cid': (29, 4, True, 'i', 'CommandId'),
    'oidvector': (30, -1, False, 'i', 'oidvector'),
    'float4': (700, 4, False, 'i', 'float4'),
    'regclass': (2205, 4, True, 'i', 'Oid'),
    'regtype': (2206, 4, True, 'i', 'Oid'),
    'timestamptz': (1184, 8, False, 'd', None),
    'anyarray': (2277, -1, False, 'i', None),
}
ALIGN = {'c': 1, 's': 2, 'i': 4, 'd': 4}

# Words the loading language reserves: as values they must be quoted.
KEYWORDS = {'open', 'close', 'create', 'OID', 'bootstrap', 'shared_relation',
            'without_oids', '_null_', 'insert', 'declare', 'build', 'indices',
            'unique', 'index', 'on', 'using'}
IDENT_RE = re.compile(r'^[A-Za-z0-9_-]+$')

SYSTEM_COLUMNS = [  # name, number, type
    ('ctid', -1, 'tid'), ('oid', -2, 'oid'), ('xmin', -3, 'xid'), ('cmin', -4, 'cid'),
    ('xmax', -5, 'xid'), ('cmax', -6, 'cid'), ('tableoid', -7, 'oid'),
]

# Placeholders that setupbase replaces (first occurrence per line).
PLACEHOLDERS = ('ZEQUANTO', 'ENCODING')


def unquote_bki(quoted):
    """The text bootstrap mode stores for a quoted value: the quotes
    dropped, a doubled single quote read as one, a backslash escape
    resolved (as the server's string-literal reader does)."""
    body, out, i = quoted[1:-1], [], 0
    escapes = {'b': '\b', 'f': '\f', 'n': '\n', 'r': '\r', 't': '\t'}
    while i < len(body):
        ch = body[i]
        if ch == "'":
            i += 1
            out.append(body[i] if i < len(body) else '')
        elif ch == '\\':
            i += 1
            k = 0
            while k < 3 and i + k < len(body) and body[i + k] in '01234567':
                k += 1
            if k:
                out.append(chr(int(body[i:i + k], 8) & 0xFF))
                i += k - 1
            else:
                nxt = body[i] if i < len(body) else ''
                out.append(escapes.get(nxt, nxt))
        else:
            out.append(ch)
        i += 1
    return ''.join(out)


class CatalogError(Exception):
    pass


class Generator:
    def __init__(self, data_dir):
        self.errors = []
        self.catalogs = []
        for fn in sorted(os.listdir(data_dir)):
            if not fn.endswith('.dat'):
                continue
            path = os.path.join(data_dir, fn)
            with open(path, encoding='utf-8') as f:
                text = f.read()
            try:
                cat = ast.literal_eval(text)
            except (SyntaxError, ValueError) as e:
                raise CatalogError('%s: cannot parse: %s' % (path, e))
            cat['_file'] = fn
            self.catalogs.append(cat)
        self.by_name = {c['catalog']: c for c in self.catalogs}
        # Rows that other rows name, by name (see collect_names).
        self.types = {}
        self.procs = {}
        self.opers = {}
        self.ams = {}
        self.opclasses = {}

    def error(self, msg):
        self.errors.append(msg)

    # ---- checks and resolution -------------------------------------------

    def check_oids(self):
        seen = {}

        def claim(oid, what):
            if not isinstance(oid, int) or oid <= 0:
                self.error('%s: invalid OID %r' % (what, oid))
                return
            if oid >= MAX_OID:
                self.error('%s: OID %d is not below %d' % (what, oid, MAX_OID))
            if oid in seen:
                self.error('duplicate OID %d: %s and %s' % (oid, seen[oid], what))
            else:
                seen[oid] = what

        for c in self.catalogs:
            claim(c['relid'], 'catalog %s' % c['catalog'])
            if c.get('rowtype'):
                claim(c['rowtype'], 'row type of %s' % c['catalog'])
            for ix in c.get('indexes', []):
                claim(ix['oid'], 'index %s' % ix['name'])
            for r in c.get('rows', []):
                if 'oid' in r:
                    if not c.get('oids', True):
                        self.error('%s: row with an OID in a catalog without OIDs' % c['catalog'])
                    claim(r['oid'], '%s row %s' % (c['catalog'], self.row_label(c, r)))

    def row_label(self, cat, row):
        """A row in messages: its OID and first column, '42 (int4in)'."""
        first = str(row.get(cat['columns'][0][0], '?'))
        return '%s (%s)' % (row['oid'], first) if 'oid' in row else first

    @staticmethod
    def raw_value(cat, row, col):
        """A row's value of col as written, else the catalog's default."""
        return row[col] if col in row else cat.get('defaults', {}).get(col)

    def collect_names(self):
        """Index the rows that other rows name: types and access methods by
        name, functions by name (and argument types), operators by name and
        operand types, operator classes by access method and name."""
        t = self.by_name.get('zq_type')
        for r in (t.get('rows', []) if t else []):
            self.types.setdefault(r['typname'], r.get('oid'))
        for c in self.catalogs:
            if c.get('rowtype'):
                self.types.setdefault(c['catalog'], c['rowtype'])
        p = self.by_name.get('zq_proc')
        for r in (p.get('rows', []) if p else []):
            self.procs.setdefault(r['proname'], []).append(r)
        o = self.by_name.get('zq_operator')
        for r in (o.get('rows', []) if o else []):
            key = (r.get('oprname'), self.resolve_type(self.raw_value(o, r, 'oprleft'), None),
                   self.resolve_type(self.raw_value(o, r, 'oprright'), None))
            self.opers.setdefault(key, r.get('oid'))
        am = self.by_name.get('zq_am')
        for r in (am.get('rows', []) if am else []):
            self.ams.setdefault(r['amname'], r.get('oid'))
        opc = self.by_name.get('zq_opclass')
        for r in (opc.get('rows', []) if opc else []):
            key = (self.resolve_am(self.raw_value(opc, r, 'opcamid'), None), r.get('opcname'))
            self.opclasses.setdefault(key, r.get('oid'))

    # Each resolve_* turns a reference as written into an OID: an int or a
    # string of digits is an OID already, '-' (or '0' or '') is none, anything
    # else a name.  With where None an unknown name is quietly 0 (indexing);
    # else it is reported as a fault of the row at where.

    @staticmethod
    def literal_oid(value):
        if isinstance(value, int):
            return value
        if value in ('-', '0', ''):
            return 0
        if value.isdigit():
            return int(value)
        return None

    def unknown(self, where, what, value):
        if where is not None:
            self.error('%s: unknown %s "%s"' % (where, what, value))
        return 0

    def resolve_type(self, value, where):
        oid = self.literal_oid(value)
        if oid is not None:
            return oid
        if value not in self.types:
            return self.unknown(where, 'type', value)
        return self.types[value]

    def resolve_signature_types(self, text, where):
        """OIDs of a comma-separated list of type names ('none' is 0)."""
        return [0 if x.strip() == 'none' else self.resolve_type(x.strip(), where)
                for x in text.split(',') if x.strip()]

    def proc_arg_oids(self, r):
        return [self.resolve_type(x, None) for x in str(r.get('proargtypes', '')).split()]

    def proc_signature(self, r):
        args = r.get('proargtypes', '')
        return '%s(%s)' % (r['proname'], ','.join(str(args).split()))

    def resolve_proc(self, value, where):
        """A function: its name when it is not overloaded, else its name and
        argument types, 'convert(text,name)'."""
        oid = self.literal_oid(value)
        if oid is not None:
            return oid
        m = re.match(r'^([^()]+)\((.*)\)$', value)
        if m:
            want = self.resolve_signature_types(m.group(2), where)
            cands = [r for r in self.procs.get(m.group(1).strip(), [])
                     if self.proc_arg_oids(r) == want]
        else:
            cands = self.procs.get(value, [])
        if not cands:
            return self.unknown(where, 'function', value)
        if len(cands) > 1:
            if where is not None:
                self.error('%s: function name "%s" is ambiguous; write it with its argument '
                           'types' % (where, value))
            return 0
        return cands[0]['oid']

    def resolve_oper(self, value, where):
        """An operator: its name and operand types, '<(int4,int4)', with
        'none' for the missing operand of a prefix or postfix operator."""
        oid = self.literal_oid(value)
        if oid is not None:
            return oid
        m = re.match(r'^\s*([^\s(),]+)\(([^(),]*),([^(),]*)\)\s*$', value)
        if not m:
            if where is not None:
                self.error('%s: operator "%s" is not written as name(left,right)'
                           % (where, value))
            return 0
        left, right = (self.resolve_signature_types(m.group(i), where) or [0] for i in (2, 3))
        oid = self.opers.get((m.group(1), left[0], right[0]))
        return oid if oid else self.unknown(where, 'operator', value)

    def resolve_am(self, value, where):
        oid = self.literal_oid(value)
        if oid is not None:
            return oid
        return self.ams.get(value) or self.unknown(where, 'access method', value)

    def resolve_opclass(self, value, where):
        """An operator class: access method and class name, 'btree/int4_ops'."""
        oid = self.literal_oid(value)
        if oid is not None:
            return oid
        am, _, name = value.partition('/')
        oid = self.opclasses.get((self.resolve_am(am, where), name)) if name else None
        return oid or self.unknown(where, 'operator class (write it am/name)', value)

    def resolve_value(self, ref, typ, v, where):
        """A column value with its references replaced by OIDs."""
        if ref == 'type' and typ == 'oidvector':
            return ' '.join(str(self.resolve_type(x, where)) for x in str(v).split())
        if ref == 'type' and typ == '_oid':
            return '{' + ','.join(str(self.resolve_type(x, where))
                                  for x in str(v).split()) + '}'
        if ref == 'proc' or (ref is None and typ == 'regproc'):
            return self.resolve_proc(v, where)
        resolver = {'type': self.resolve_type, 'oper': self.resolve_oper,
                    'am': self.resolve_am, 'opclass': self.resolve_opclass}.get(ref)
        if resolver:
            return resolver(v, where)
        if ref is not None:
            self.error('%s: unknown reference kind "%s"' % (where, ref))
        if typ == 'bool' and isinstance(v, bool):
            return 't' if v else 'f'
        return v

    def resolve_rows(self):
        """Fill defaults, check columns and replace names by OIDs."""
        for c in self.catalogs:
            colnames = [col[0] for col in c['columns']]
            defaults = c.get('defaults', {})
            for k in defaults:
                if k not in colnames:
                    self.error('%s: default for unknown column "%s"' % (c['catalog'], k))
            resolved = []
            for r in c.get('rows', []):
                where = '%s row %s' % (c['catalog'], self.row_label(c, r))
                if c['catalog'] == 'zq_proc' and 'pronargs' in colnames:
                    nargs = len(str(r.get('proargtypes', '')).split())
                    if 'pronargs' not in r:
                        r['pronargs'] = nargs
                    elif r['pronargs'] != nargs:
                        self.error('%s: pronargs %s but %d argument types'
                                   % (where, r['pronargs'], nargs))
                for k in r:
                    if k not in colnames and k not in ('oid', 'descr', 'symbol'):
                        self.error('%s: unknown column "%s"' % (where, k))
                vals = []
                for col in c['columns']:
                    name, typ = col[0], col[1]
                    if name not in r and name not in defaults:
                        self.error('%s: no value for column "%s"' % (where, name))
                        vals.append(None)
                        continue
                    v = self.raw_value(c, r, name)
                    if v is not None:
                        v = self.resolve_value(col[2] if len(col) > 2 else None, typ, v, where)
                    vals.append(v)
                resolved.append((r, vals))
            c['_resolved'] = resolved

    def add_bootstrap_rows(self):
        """Rows each bootstrap catalog needs about itself: its zq_class row,
        its zq_attribute rows (user and system columns) and its row type."""
        boot = [c for c in self.catalogs if c.get('bootstrap')]
        cls = self.by_name.get('zq_class')
        att = self.by_name.get('zq_attribute')
        typ = self.by_name.get('zq_type')
        if not boot:
            return
        if not (cls and att and typ):
            self.error('bootstrap catalogs need zq_class, zq_attribute and zq_type definitions')
            return
        for c in boot:
            if not c.get('rowtype'):
                self.error('bootstrap catalog %s has no row type OID' % c['catalog'])
        self._boot_catalogs = boot

    # ---- cross-row consistency -------------------------------------------

    def resolved_rows(self, catalog):
        """(row, {column: resolved value}) for each row of a catalog."""
        c = self.by_name.get(catalog)
        if not c:
            return []
        cols = [col[0] for col in c['columns']]
        return [(r, dict(zip(cols, vals))) for r, vals in c.get('_resolved', [])]

    @staticmethod
    def as_oid(v):
        return int(v) if v not in (None, '', '-') else 0

    @staticmethod
    def as_bool(v):
        return v in (True, 't')

    def check_unique_keys(self):
        """Rows must differ in the key of every unique index that does not
        include the row OID; a clash would only show when setupbase builds
        the index."""
        for c in self.catalogs:
            for ix in c.get('indexes', []):
                if not ix.get('unique', True):
                    continue
                keys = [k for k, _ in ix['columns']]
                if 'oid' in keys:
                    continue
                seen = {}
                for r, v in self.resolved_rows(c['catalog']):
                    key = tuple(str(v.get(k)) for k in keys)
                    label = '%s row %s' % (c['catalog'], r.get('oid', self.row_label(c, r)))
                    if key in seen:
                        self.error('%s: same %s as %s (unique index %s)'
                                   % (label, ', '.join(keys), seen[key], ix['name']))
                    else:
                        seen[key] = label

    @staticmethod
    def valid_operator_name(name):
        """Operator names as CREATE OPERATOR accepts them."""
        if not 1 <= len(name) <= 63 or any(ch not in '~!@#^&|`?+-*/%<>=' for ch in name):
            return False
        if '/*' in name or '--' in name or name == '!=':
            return False
        if len(name) > 1 and name[-1] in '+-':
            return any(ch in '~!@#^&|`?%' for ch in name)
        return True

    # Polymorphic and "any" parameters accept every operand type.
    GENERIC_TYPES = {2276, 2277, 2283}

    @classmethod
    def fits(cls, declared, actual):
        return declared == actual or declared in cls.GENERIC_TYPES

    def index_links(self):
        """Resolved types, functions and operators by OID, for the checks of
        the rows that name them."""
        self.typnames = {}
        self.type_rows = {}
        for r, v in self.resolved_rows('zq_type'):
            self.typnames[r['oid']] = r['typname']
            self.type_rows[r['oid']] = v
        for c in self.catalogs:
            if c.get('rowtype'):
                self.typnames.setdefault(c['rowtype'], c['catalog'])
        self.proc_rows = {}
        for r, v in self.resolved_rows('zq_proc'):
            args = [int(x) for x in str(v.get('proargtypes') or '').split()]
            self.proc_rows[r['oid']] = {
                'label': '%s(%s)' % (r['proname'], ','.join(self.tname(a) for a in args)),
                'args': args, 'ret': self.as_oid(v.get('prorettype')),
                'retset': self.as_bool(v.get('proretset')),
                'agg': self.as_bool(v.get('proisagg')),
            }
        self.oper_rows = {r['oid']: v for r, v in self.resolved_rows('zq_operator')}

    def tname(self, oid):
        """A type by name ('-' for none, the OID when it is no type)."""
        return self.typnames.get(oid, str(oid)) if oid else '-'

    def oper_label(self, oid):
        """An operator as rows name it, '<(int4,int4)' (the OID when it is no
        operator)."""
        v = self.oper_rows.get(oid)
        if v is None:
            return str(oid)
        left, right = (self.as_oid(v.get(k)) for k in ('oprleft', 'oprright'))
        return '%s(%s,%s)' % (v.get('oprname'), self.tname(left) if left else 'none',
                              self.tname(right) if right else 'none')

    def check_links(self):
        """Types, operators and casts must agree with the functions and
        operators they name: I/O functions of the shapes CREATE TYPE looks
        for, a commutator or negator naming its operator back, an
        implementing function taking the operand types and returning the
        result type, a cast function converting the source type to the
        target type.  The server trusts these links without checking them."""
        self.index_links()
        for oid, v in sorted(self.type_rows.items()):
            self.check_type_row(oid, v)
        for oid, v in sorted(self.oper_rows.items()):
            self.check_operator_row(oid, v)
        self.check_cast_rows()
        self.check_hash_classes()

    def check_hash_classes(self):
        """An operator marked hashable must be the equality of some hash
        operator class: hash joins and hash aggregation find the hash
        function through that class."""
        hash_am = self.ams.get('hash')
        if not hash_am:
            return
        hash_classes = {r['oid'] for r, v in self.resolved_rows('zq_opclass')
                        if self.as_oid(v.get('opcamid')) == hash_am}
        in_class = {self.as_oid(v.get('amopopr')) for r, v in self.resolved_rows('zq_amop')
                    if self.as_oid(v.get('amopclaid')) in hash_classes}
        for oid, v in sorted(self.oper_rows.items()):
            if self.as_bool(v.get('oprcanhash')) and oid not in in_class:
                self.error('zq_operator row %d %s: hashable, but no hash operator class '
                           'contains it' % (oid, self.oper_label(oid)))

    # A type's I/O functions: column, accepted argument lists ('self': the
    # type itself), result (None: the type itself).
    TYPE_IO = (('typinput', ([2275], [2275, 26, 23]), None),
               ('typoutput', (['self'],), 2275),
               ('typreceive', ([2281], [2281, 26, 23]), None),
               ('typsend', (['self'],), 17),
               ('typanalyze', ([2281],), 16))

    def check_type_row(self, oid, v):
        where = 'zq_type row %d (%s)' % (oid, self.typnames[oid])
        for col, shapes, ret in self.TYPE_IO:
            fn = self.as_oid(v.get(col))
            if not fn:
                continue
            f = self.proc_rows.get(fn)
            if f is None:
                self.error('%s: %s %d is not a function' % (where, col, fn))
                continue
            if not any(len(f['args']) == len(shape) and
                       all(self.fits(a, oid) if d == 'self' else a == d
                           for a, d in zip(f['args'], shape))
                       for shape in shapes):
                self.error('%s: %s %s does not take %s'
                           % (where, col, f['label'], ' or '.join(
                               '(%s)' % ', '.join(self.tname(oid if d == 'self' else d)
                                                  for d in shape) for shape in shapes)))
            if not self.fits(f['ret'], ret or oid):
                self.error('%s: %s %s returns %s, not %s'
                           % (where, col, f['label'], self.tname(f['ret']),
                              self.tname(ret or oid)))
        elem = self.as_oid(v.get('typelem'))
        if self.typnames[oid].startswith('_') and elem in self.type_rows:
            want = 'd' if self.type_rows[elem].get('typalign') == 'd' else 'i'
            if v.get('typalign') != want or v.get('typstorage') != 'x' or v.get('typlen') != -1:
                self.error("%s: an array type has length -1, storage 'x' and alignment '%s'"
                           % (where, want))

    def check_operator_row(self, oid, v):
        where = 'zq_operator row %d %s' % (oid, self.oper_label(oid))
        kind = v.get('oprkind')
        left = self.as_oid(v.get('oprleft'))
        right = self.as_oid(v.get('oprright'))
        shape = {'b': bool(left and right), 'l': bool(not left and right),
                 'r': bool(left and not right)}
        if kind not in shape:
            self.error('%s: unknown kind %r' % (where, kind))
        elif not shape[kind]:
            self.error('%s: kind %r does not fit the operand types (%s, %s)'
                       % (where, kind, self.tname(left), self.tname(right)))
        if not self.valid_operator_name(str(v.get('oprname', ''))):
            self.error('%s: not a valid operator name' % where)
        if kind != 'b' and (any(self.as_oid(v.get(col)) for col in
                                ('oprcom', 'oprlsortop', 'oprrsortop', 'oprltcmpop',
                                 'oprgtcmpop', 'oprjoin'))
                            or self.as_bool(v.get('oprcanhash'))):
            self.error('%s: only infix operators have a commutator, hash, merge join '
                       'or join estimator' % where)
        self.check_operator_pairs(where, oid, v, left, right)
        self.check_operator_code(where, v, left, right)
        self.check_operator_estimators(where, v, kind)

    COMPARISON_NAMES = ('=', '<>', '<', '<=', '>', '>=')

    def check_operator_estimators(self, where, v, kind):
        """A comparison operator names both its restriction and its join
        estimator, so that the planner never falls back to a blind guess."""
        if kind != 'b' or str(v.get('oprname', '')) not in self.COMPARISON_NAMES:
            return
        declared = {col[0] for col in self.by_name['zq_operator']['columns']}
        if not {'oprrest', 'oprjoin'} <= declared:
            return  # a catalog without estimator columns (the generator's fixtures)
        if self.as_oid(v.get('oprresult')) != 16:  # bool
            return
        missing = [col for col in ('oprrest', 'oprjoin') if not self.as_oid(v.get(col))]
        if missing:
            self.error('%s: a comparison operator names its estimators (%s missing)'
                       % (where, ' and '.join(missing)))

    def check_operator_pairs(self, where, oid, v, left, right):
        """The commutator and the negator name this operator back and take
        its operands swapped (commutator) or the same (negator); only the
        commutator may be the operator itself.  The merge-join helpers are
        sort operators of each operand type and comparisons of the pair."""
        for col, role, may_be_self, want, how in (
                ('oprcom', 'commutator', True, (right, left), 'take the operands swapped'),
                ('oprnegate', 'negator', False, (left, right), 'take the same operands')):
            ref = self.as_oid(v.get(col))
            if not ref:
                continue
            p = self.oper_rows.get(ref)
            if ref == oid and not may_be_self:
                self.error('%s: an operator cannot be its own %s' % (where, role))
            elif p is None:
                self.error('%s: %s %d is not an operator' % (where, role, ref))
            else:
                back = self.as_oid(p.get(col))
                if back != oid:
                    self.error('%s: %s %s names %s as its %s, not %s'
                               % (where, role, self.oper_label(ref),
                                  self.oper_label(back) if back else 'none', role,
                                  self.oper_label(oid)))
                if (self.as_oid(p.get('oprleft')), self.as_oid(p.get('oprright'))) != want:
                    self.error('%s: %s %s does not %s' % (where, role, self.oper_label(ref), how))
        for col, want in (('oprlsortop', (left, left)), ('oprrsortop', (right, right)),
                          ('oprltcmpop', (left, right)), ('oprgtcmpop', (left, right))):
            ref = self.as_oid(v.get(col))
            if not ref:
                continue
            s = self.oper_rows.get(ref)
            if ref == oid:
                self.error('%s: an operator cannot be its own %s' % (where, col))
            elif s is None:
                self.error('%s: %s %d is not an operator' % (where, col, ref))
            elif (self.as_oid(s.get('oprleft')), self.as_oid(s.get('oprright'))) != want:
                self.error('%s: %s %s does not take (%s, %s)'
                           % (where, col, self.oper_label(ref), self.tname(want[0]),
                              self.tname(want[1])))

    def check_operator_code(self, where, v, left, right):
        """The implementing function takes the operands, returns the result."""
        code = self.as_oid(v.get('oprcode'))
        if not code:
            return
        f = self.proc_rows.get(code)
        if f is None:
            self.error('%s: oprcode %d is not a function' % (where, code))
            return
        operands = [t for t in (left, right) if t]
        if len(f['args']) != len(operands) or \
                not all(self.fits(d, a) for d, a in zip(f['args'], operands)):
            self.error('%s: oprcode %s does not take the operands (%s)'
                       % (where, f['label'], ', '.join(self.tname(t) for t in operands)))
        result = self.as_oid(v.get('oprresult'))
        if not self.fits(f['ret'], result):
            self.error('%s: oprcode %s returns %s, the operator %s'
                       % (where, f['label'], self.tname(f['ret']), self.tname(result)))

    def check_cast_rows(self):
        casts = self.resolved_rows('zq_cast')
        binary = {(self.as_oid(v.get('castsource')), self.as_oid(v.get('casttarget')))
                  for _, v in casts if not self.as_oid(v.get('castfunc'))}
        pairs = {}
        for r, v in casts:
            src = self.as_oid(v.get('castsource'))
            dst = self.as_oid(v.get('casttarget'))
            where = 'zq_cast row %s (%s to %s)' % (r.get('oid', '?'), self.tname(src),
                                                  self.tname(dst))
            if v.get('castcontext') not in ('e', 'a', 'i'):
                self.error('%s: castcontext %r is not e, a or i' % (where, v.get('castcontext')))
            if (src, dst) in pairs:
                self.error('%s: the pair is cast already by row %s' % (where, pairs[(src, dst)]))
            pairs[(src, dst)] = r.get('oid', '?')
            fn = self.as_oid(v.get('castfunc'))
            if fn:
                self.check_cast_function(where, src, dst, fn, binary)
                continue
            if src == dst:
                self.error('%s: a cast of a type to itself needs a function' % where)
            s, d = self.type_rows.get(src), self.type_rows.get(dst)
            if s and d and any(s.get(k) != d.get(k) for k in ('typlen', 'typbyval', 'typalign')):
                self.error('%s: without a function the types must be physically compatible'
                           % where)

    def check_cast_function(self, where, src, dst, fn, binary):
        def coercible(a, b):
            return a == b or (a, b) in binary

        f = self.proc_rows.get(fn)
        if f is None:
            self.error('%s: castfunc %d is not a function' % (where, fn))
            return
        args = f['args']
        if not 1 <= len(args) <= 3:
            self.error('%s: cast function %s must take one to three arguments'
                       % (where, f['label']))
            return
        if not coercible(src, args[0]):
            self.error('%s: cast function %s does not take the source type' % (where, f['label']))
        if len(args) > 1 and args[1] != 23:
            self.error('%s: second argument of cast function %s must be int4'
                       % (where, f['label']))
        if len(args) > 2 and args[2] != 16:
            self.error('%s: third argument of cast function %s must be bool'
                       % (where, f['label']))
        if not coercible(f['ret'], dst):
            self.error('%s: cast function %s returns %s' % (where, f['label'],
                                                            self.tname(f['ret'])))
        if f['retset'] or f['agg']:
            self.error('%s: cast function %s returns a set or is an aggregate'
                       % (where, f['label']))
        if src == dst and len(args) < 2:
            self.error('%s: a cast of a type to itself takes a length argument' % where)

    # ---- internal functions in the sources ----------------------------------

    def check_internal_sources(self, source_dir):
        """Every internal-language function's C name is written out in the
        sources: at its definition (`Datum name(ZQ_FUNCTION_ARGS) {`) or as
        an argument of a macro that defines it, so that a search for the name
        finds the code.  Names made by token pasting fail this check."""
        defined, macro_args = scan_sources(source_dir)
        p = self.by_name.get('zq_proc')
        for r in (p.get('rows', []) if p else []):
            if r.get('prolang', 12) not in (12, 'internal'):
                continue
            name = r.get('prosrc')
            if name in defined or name in macro_args:
                continue
            self.error('zq_proc row %s (%s): internal function %s is neither defined as '
                       '"Datum %s(ZQ_FUNCTION_ARGS)" nor named in a macro argument under %s'
                       % (r.get('oid', '?'), self.proc_signature(r), name, name, source_dir))

    # ---- values in the loading language ------------------------------------

    def bki_value(self, v, where):
        if v is None:
            return '_null_'
        if isinstance(v, bool):
            return 't' if v else 'f'
        s = str(v)
        if '"' in s:
            self.error('%s: value %r contains a double quote, which the loading language '
                       'cannot carry' % (where, s))
            return '""'
        for ph in PLACEHOLDERS:
            if ph in s and s != ph:
                self.error('%s: value %r contains the placeholder %s' % (where, s, ph))
        if s and IDENT_RE.match(s) and s not in KEYWORDS:
            return s
        # The loading language reads a quoted value as an SQL string body:
        # a backslash escapes, and a single quote must be doubled.
        quoted = '"' + s.replace('\\', '\\\\').replace("'", "''") + '"'
        if unquote_bki(quoted) != s:
            self.error('%s: value %r does not survive the loading language\'s quoting'
                       % (where, s))
        return quoted

    # ---- outputs -----------------------------------------------------------

    def attribute_rows(self, c):
        """zq_attribute values for the columns of catalog c (user, then system)."""
        rows = []
        nfixed = self.fixed_count(c)
        for i, col in enumerate(c['columns']):
            typname = col[1]
            oid, length, byval, align, _ = self.type_info(typname)
            notnull = i < nfixed
            rows.append(self.attr_values(c['relid'], col[0], typname, oid, length, byval, align,
                                         i + 1, notnull))
        for name, num, typname in SYSTEM_COLUMNS:
            if name == 'oid' and not c.get('oids', True):
                continue
            oid, length, byval, align, _ = self.type_info(typname)
            rows.append(self.attr_values(c['relid'], name, typname, oid, length, byval, align,
                                         num, True))
        return rows

    def attr_values(self, relid, name, typname, typoid, length, byval, align, num, notnull):
        storage = self.type_storage(typname)
        # As bootstrap mode defines columns: an element type and a variable
        # length make an array (int2vector and oidvector included).
        row = self.type_row(typname)
        elem = row.get('typelem', '-') if row else '-'
        ndims = 1 if length < 0 and elem not in ('-', 0, '0', None) else 0
        return [relid, name, typoid, -1, length, num, ndims, -1, -1,
                't' if byval else 'f', storage, align, 't' if notnull else 'f',
                'f', 'f', 't', 0]

    def type_row(self, typname):
        t = self.by_name.get('zq_type')
        for r in t.get('rows', []):
            if r['typname'] == typname:
                merged = dict(t.get('defaults', {}))
                merged.update(r)
                return merged
        return None

    def type_info(self, typname):
        if typname in COLUMN_TYPES:
            oid, length, byval, align, _ = COLUMN_TYPES[typname]
            return oid, length, byval, align, None
        r = self.type_row(typname)
        if r is None:
            self.error('unknown column type "%s"' % typname)
            return 0, -1, False, 'i', None
        return r['oid'], r['typlen'], r['typbyval'] in (True, 't'), r['typalign'], None

    def type_storage(self, typname):
        r = self.type_row(typname)
        if r is not None:
            return r.get('typstorage', 'p')
        return 'p'

    def fixed_count(self, c):
        """Number of leading columns that are never null: fixed-width ones,
        and int2vector/oidvector right behind them."""
        n = 0
        for col in c['columns']:
            typname = col[1]
            if typname in ('int2vector', 'oidvector'):
                n += 1
                continue
            _, length, _, _, _ = self.type_info(typname)
            if length <= 0:
                break
            n += 1
        return n

    def struct_count(self, c):
        """Leading columns that the fixed-part struct can describe."""
        if 'fixed' in c:
            return c['fixed']
        n = 0
        for col in c['columns']:
            info = COLUMN_TYPES.get(col[1])
            if info is None or info[4] is None:
                break
            n += 1
            if info[1] < 0:
                break
        return n

    def write_bki(self, path, version):
        out = ['# ZequantoDB %s\n' % version]
        order = sorted(self.catalogs, key=lambda c: (not c.get('bootstrap'), c['relid']))
        boot_rows = {}  # catalog name -> list of value lists
        for c in self.catalogs:
            if c.get('bootstrap'):
                boot_rows.setdefault('zq_class', []).append(self.class_values(c))
                boot_rows.setdefault('zq_attribute', []).extend(
                    (None, v) for v in self.attribute_rows(c))
                boot_rows.setdefault('zq_type', []).append(self.rowtype_values(c))
        for c in order:
            flags = ''
            if c.get('bootstrap'):
                flags += 'bootstrap '
            if c.get('shared'):
                flags += 'shared_relation '
            if not c.get('oids', True):
                flags += 'without_oids '
            out.append('create %s%s %d\n (\n' % (flags, c['catalog'], c['relid']))
            cols = [' %s = %s' % (self.bki_value(col[0], c['catalog']), col[1])
                    for col in c['columns']]
            out.append(' ,\n'.join(cols) + '\n )\n')
            # A bootstrap create leaves its relation open; any other is
            # opened for its rows.
            if not c.get('bootstrap'):
                out.append('open %s\n' % c['catalog'])
            for r, vals in c['_resolved']:
                out.append(self.insert_line(c, r.get('oid'), vals))
            for item in boot_rows.get(c['catalog'], []):
                oid, vals = item
                out.append(self.insert_line(c, oid, vals))
            out.append('close %s\n' % c['catalog'])
        for c in order:
            for ix in c.get('indexes', []):
                keys = ', '.join('%s %s' % (self.bki_value(k, ix['name']), op)
                                 for k, op in ix['columns'])
                out.append('declare %sindex %s %d on %s using %s(%s)\n'
                           % ('unique ' if ix.get('unique', True) else '', ix['name'],
                              ix['oid'], c['catalog'], ix.get('am', 'btree'), keys))
        out.append('build indices\n')
        text = ''.join(out)
        for ph in PLACEHOLDERS:
            for line in text.splitlines():
                if line.count(ph) > 1:
                    self.error('line with two %s placeholders: %s' % (ph, line))
        self.bki_text = text
        return text

    def insert_line(self, c, oid, vals):
        where = c['catalog']
        body = ' '.join(self.bki_value(v, where) for v in vals)
        if oid:
            return 'insert OID = %d ( %s )\n' % (oid, body)
        return 'insert ( %s )\n' % body

    def class_values(self, c):
        natts = len(c['columns'])
        values = {
            'relname': c['catalog'], 'relnamespace': 11, 'reltype': c.get('rowtype', 0),
            'relowner': 10, 'relam': 0, 'relfilenode': c['relid'], 'reltablespace': 0,
            'relpages': 0, 'reltuples': 0, 'reltoastrelid': 0, 'reltoastidxid': 0,
            'relhasindex': 'f', 'relisshared': 't' if c.get('shared') else 'f',
            'relkind': 'r', 'relnatts': natts, 'relchecks': 0, 'reltriggers': 0,
            'relukeys': 0, 'relfkeys': 0, 'relrefs': 0,
            'relhasoids': 't' if c.get('oids', True) else 'f', 'relhaspkey': 'f',
            'relhasrules': 'f', 'relhassubclass': 'f', 'relacl': None,
        }
        cls = self.by_name['zq_class']
        return (c['relid'], [values[col[0]] for col in cls['columns']])

    def rowtype_values(self, c):
        values = {
            'typname': c['catalog'], 'typnamespace': 11, 'typowner': 10, 'typlen': -1,
            'typbyval': 'f', 'typtype': 'c', 'typisdefined': 't', 'typdelim': ',',
            'typrelid': c['relid'], 'typelem': 0,
            'typinput': self.resolve_proc_soft('record_in'),
            'typoutput': self.resolve_proc_soft('record_out'),
            'typreceive': self.resolve_proc_soft('record_recv'),
            'typsend': self.resolve_proc_soft('record_send'),
            'typanalyze': 0, 'typalign': 'd', 'typstorage': 'x', 'typnotnull': 'f',
            'typbasetype': 0, 'typtypmod': -1, 'typndims': 0, 'typdefaultbin': None,
            'typdefault': None,
        }
        typ = self.by_name['zq_type']
        return (c['rowtype'], [values[col[0]] for col in typ['columns']])

    def resolve_proc_soft(self, name):
        """Row-type I/O functions: used once they are defined, else 0."""
        cands = self.procs.get(name, [])
        return cands[0]['oid'] if len(cands) == 1 else 0

    def write_description(self, path):
        lines = []
        for c in sorted(self.catalogs, key=lambda c: c['relid']):
            for r, _ in c['_resolved']:
                if 'descr' in r and r.get('oid'):
                    d = (r['descr'].replace('\\', '\\\\').replace('\t', '\\t')
                         .replace('\n', '\\n'))
                    lines.append('%d\t%s\t0\t%s\n' % (r['oid'], c['catalog'], d))
        return ''.join(lines)

    def builtins(self):
        p = self.by_name.get('zq_proc')
        rows = []
        if not p:
            return rows
        for r, _ in p['_resolved']:
            if r.get('prolang', 12) in (12, 'internal'):
                nargs = len(r.get('proargtypes', '').split())
                rows.append((r['oid'], r['prosrc'], nargs, bool(r.get('proisstrict', True)),
                             bool(r.get('proretset', False))))
        rows.sort()
        for a, b in zip(rows, rows[1:]):
            if a[0] == b[0]:
                self.error('duplicate built-in function OID %d' % a[0])
        return rows

    def write_fmgrtab(self):
        rows = self.builtins()
        symbols = sorted({r[1] for r in rows})
        for s in symbols:
            if not re.match(r'^[A-Za-z_][A-Za-z0-9_]*$', s):
                self.error('built-in function symbol "%s" is not a C identifier' % s)
        proto = ['/* Generated by scripts/gen/catalog_gen.py; do not edit. */\n',
                 '#ifndef ZQ_FOUNDATION_FMGRPROTOS_H\n#define ZQ_FOUNDATION_FMGRPROTOS_H\n\n',
                 '#include "server/foundation/fmgr.h"\n\n']
        proto += ['Datum %s(FunctionCallInfo fcinfo);\n' % s for s in symbols]
        proto.append('\n#endif\n')
        tab = ['/* Generated by scripts/gen/catalog_gen.py; do not edit. */\n',
               '#include "server/foundation/fmgrtab.h"\n',
               '#include "server/foundation/fmgrprotos.h"\n\n',
               'const FmgrBuiltin fmgr_builtins[] = {\n']
        for oid, sym, nargs, strict, retset in rows:
            tab.append('    {%d, "%s", %d, %s, %s, %s},\n'
                       % (oid, sym, nargs, 'true' if strict else 'false',
                          'true' if retset else 'false', sym))
        tab.append('    {0, nullptr, 0, false, false, nullptr},\n};\n\n')
        tab.append('const int fmgr_nbuiltins = %d;\n' % len(rows))
        return ''.join(proto), ''.join(tab)

    def const_name(self, prefix, name):
        return prefix + re.sub(r'[^A-Za-z0-9]', '_', name).upper()

    def write_oids_header(self):
        out = ['/* Generated by scripts/gen/catalog_gen.py; do not edit. */\n',
               '#ifndef ZQ_CATALOG_CATALOG_OIDS_H\n#define ZQ_CATALOG_CATALOG_OIDS_H\n\n',
               '/* Catalogs, their row types and indexes. */\n']
        names = {}

        def emit(name, value, where):
            if name in names:
                if names[name] != value:
                    self.error('OID constant %s defined twice (%s)' % (name, where))
                return
            names[name] = value
            out.append('#define %s %d\n' % (name, value))

        for c in sorted(self.catalogs, key=lambda c: c['relid']):
            emit(self.const_name('', c['catalog']) + '_RELATION_ID', c['relid'], c['catalog'])
            if c.get('rowtype'):
                emit(self.const_name('', c['catalog']) + '_ROWTYPE_OID', c['rowtype'],
                     c['catalog'])
            for ix in c.get('indexes', []):
                emit(self.const_name('', ix['name']) + '_ID', ix['oid'], ix['name'])
        out.append('\n/* Named rows. */\n')
        for c in sorted(self.catalogs, key=lambda c: c['relid']):
            for r, _ in c['_resolved']:
                if 'symbol' in r:
                    emit(r['symbol'], r['oid'], c['catalog'])
        t = self.by_name.get('zq_type')
        if t:
            out.append('\n/* Types. */\n')
            for r in sorted(t.get('rows', []), key=lambda r: r['oid']):
                if 'symbol' not in r:
                    emit(self.const_name('', r['typname'].lstrip('_')) +
                         ('ARRAYOID' if r['typname'].startswith('_') else 'OID'),
                         r['oid'], 'zq_type')
        p = self.by_name.get('zq_proc')
        if p:
            out.append('\n/* Functions, by C symbol (several SQL functions may share one C\n'
                       ' * function: the constant names the lowest OID). */\n')
            for r in sorted(p.get('rows', []), key=lambda r: r['oid']):
                name = 'F_' + self.const_name('', r['prosrc'])
                if name not in names:
                    emit(name, r['oid'], 'zq_proc')
        out.append('\n#endif\n')
        return ''.join(out)

    def write_structs(self):
        out = ['/* Generated by scripts/gen/catalog_gen.py; do not edit.\n',
               ' *\n * Fixed parts of the catalog rows, laid out as stored: every column\n',
               ' * aligned by its type (at most 4 bytes), so the natural layout is the\n',
               ' * stored one; the asserts pin the sizes and a few offsets. */\n',
               '#ifndef ZQ_CATALOG_CATALOG_STRUCTS_H\n#define ZQ_CATALOG_CATALOG_STRUCTS_H\n\n',
               '#include <cstddef>\n\n#include "server/catalog/catalog_types.h"\n\n']
        for c in sorted(self.catalogs, key=lambda c: c['relid']):
            n = self.struct_count(c)
            if n == 0:
                out.append('#define Natts_%s %d\n' % (c['catalog'], len(c['columns'])))
                for i, col in enumerate(c['columns']):
                    out.append('#define Anum_%s_%s %d\n' % (c['catalog'], col[0], i + 1))
                out.append('\n')
                continue
            sname = 'FormData_' + c['catalog']
            out.append('struct %s {\n' % sname)
            offset = 0
            offsets = []
            last_fixed = 0
            for col in c['columns'][:n]:
                typname = col[1]
                info = COLUMN_TYPES.get(typname)
                if info is None or info[4] is None:
                    self.error('%s: column %s of type %s cannot be in the fixed part'
                               % (c['catalog'], col[0], typname))
                    continue
                _, length, _, align, ctype = info
                offset = (offset + ALIGN[align] - 1) // ALIGN[align] * ALIGN[align]
                member = col[0] + ('_' if col[0] in ('using', 'typename') else '')
                if length < 0:
                    # Only the first variable-length column has a fixed
                    # offset; the ones behind it are found from its size.
                    out.append('    %s %s; /* variable length, read in place */\n'
                               % (ctype, member))
                    offsets.append((member, offset))
                    break
                out.append('    %s %s;\n' % (ctype, member))
                offsets.append((member, offset))
                offset += length
                last_fixed = offset
            out.append('};\n')
            out.append('typedef %s *Form_%s;\n' % (sname, c['catalog']))
            for member, off in offsets:
                out.append('static_assert(offsetof(%s, %s) == %d);\n' % (sname, member, off))
            has_var = any(COLUMN_TYPES.get(col[1], (0, 0))[1] < 0 for col in c['columns'][:n])
            if 'fixed_size' in c:
                if last_fixed != c['fixed_size'] and not has_var:
                    self.error('%s: fixed part is %d bytes, expected %d'
                               % (c['catalog'], last_fixed, c['fixed_size']))
                if not has_var:
                    out.append('static_assert(sizeof(%s) == %d);\n' % (sname, c['fixed_size']))
            out.append('#define Natts_%s %d\n' % (c['catalog'], len(c['columns'])))
            for i, col in enumerate(c['columns']):
                out.append('#define Anum_%s_%s %d\n' % (c['catalog'], col[0], i + 1))
            out.append('\n')
        out.append('#endif\n')
        return ''.join(out)

    def write_schema(self):
        out = ['/* Generated by scripts/gen/catalog_gen.py; do not edit.\n',
               ' * Column descriptors of the catalogs the relation cache builds without\n',
               ' * reading the catalogs, and the nailed catalogs it builds from them. */\n',
               '#include "server/catalog/catalog_schema.h"\n\n']
        for c in sorted(self.catalogs, key=lambda c: c['relid']):
            if not c.get('descriptor'):
                continue
            rows = self.attribute_rows(c)[:len(c['columns'])]
            out.append('const FormData_zq_attribute Desc_%s[Natts_%s] = {\n'
                       % (c['catalog'], c['catalog']))
            for v in rows:
                (relid, name, typoid, stattarget, length, num, ndims, cacheoff, typmod,
                 byval, storage, align, notnull, hasdef, dropped, islocal, inhcount) = v
                out.append('    {%d, {"%s"}, %d, %d, %d, %d, %d, %d, %d, %s, \'%s\', \'%s\', '
                           '%s, %s, %s, %s, %d},\n'
                           % (relid, name, typoid, stattarget, length, num, ndims, cacheoff,
                              typmod, 'true' if byval == 't' else 'false', storage, align,
                              'true' if notnull == 't' else 'false',
                              'false', 'false', 'true', inhcount))
            out.append('};\n\n')
        nailed = self.nailed_catalogs()
        out.append('const NailedCatalog nailed_catalogs[NUM_NAILED_CATALOGS] = {\n')
        for c in nailed:
            out.append('    {"%s", %d, %d, %s, Natts_%s, Desc_%s},\n'
                       % (c['catalog'], c['relid'], c['rowtype'],
                          'true' if c.get('oids', True) else 'false', c['catalog'], c['catalog']))
        out.append('};\n')
        return ''.join(out)

    def nailed_catalogs(self):
        """The catalogs whose relation cache entries are built from compiled-in
        descriptors, in the order of their 'nailed' numbers (1, 2, ...)."""
        nailed = sorted((c for c in self.catalogs if c.get('nailed')), key=lambda c: c['nailed'])
        if [c['nailed'] for c in nailed] != list(range(1, len(nailed) + 1)):
            self.error('nailed catalogs must be numbered 1 to %d' % len(nailed))
        for c in nailed:
            if not (c.get('descriptor') and c.get('bootstrap') and c.get('rowtype')):
                self.error('nailed catalog %s needs a descriptor, bootstrap and a row type'
                           % c['catalog'])
        return nailed

    # ---- system caches -----------------------------------------------------

    # Key column types a catalog cache can hash and compare.
    CACHE_KEY_TYPES = {'bool', 'char', 'name', 'int2', 'int2vector', 'int4', 'text', 'regproc',
                       'oid', 'oidvector', 'regclass', 'regtype'}

    def syscaches(self):
        """(id, name, catalog, index, relation column number, key column
        numbers) of every index marked 'syscache': (id, NAME[, column]), by
        id.  Key columns are the index's columns; -2 is the row's oid."""
        found = []
        for c in self.catalogs:
            colnums = {col[0]: i + 1 for i, col in enumerate(c['columns'])}
            coltypes = {col[0]: col[1] for col in c['columns']}
            if c.get('oids', True):
                colnums['oid'], coltypes['oid'] = -2, 'oid'
            for ix in c.get('indexes', []):
                if 'syscache' not in ix:
                    continue
                sc = ix['syscache']
                where = 'index %s' % ix['name']
                relcol = 0
                if len(sc) > 2:
                    relcol = colnums.get(sc[2], 0)
                    if not relcol:
                        self.error('%s: unknown relation column "%s"' % (where, sc[2]))
                keys = [k for k, _ in ix['columns']]
                if not 1 <= len(keys) <= 4:
                    self.error('%s: a cache has 1 to 4 keys, not %d' % (where, len(keys)))
                if not ix.get('unique', True):
                    self.error('%s: a cache needs a unique index' % where)
                for k in keys:
                    if coltypes.get(k) not in self.CACHE_KEY_TYPES:
                        self.error('%s: key column %s of type %s cannot be a cache key'
                                   % (where, k, coltypes.get(k)))
                found.append((sc[0], sc[1], c, ix, relcol, [colnums.get(k, 0) for k in keys]))
        found.sort(key=lambda f: f[0])
        if [f[0] for f in found] != list(range(len(found))):
            self.error('system cache ids must run from 0 without gaps: %s'
                       % [f[0] for f in found])
        return found

    def write_syscache_ids(self):
        out = ['/* Generated by scripts/gen/catalog_gen.py; do not edit.\n',
               ' * The catalog cache ids (the indexes marked "syscache" in\n',
               ' * server/catalog/data/). */\n',
               '#ifndef ZQ_CATALOG_SYSCACHE_IDS_H\n#define ZQ_CATALOG_SYSCACHE_IDS_H\n\n',
               'enum SysCacheIdentifier {\n']
        caches = self.syscaches()
        for cid, name, c, ix, _, _ in caches:
            out.append('    %s = %d, /* %s by %s */\n' % (name, cid, c['catalog'], ix['name']))
        out.append('};\n\n#define SysCacheSize %d\n\n#endif\n' % len(caches))
        return ''.join(out)

    def write_syscache_info(self):
        out = ['/* Generated by scripts/gen/catalog_gen.py; do not edit. */\n',
               '#include "server/catalog/syscache.h"\n\n',
               'const CacheDescriptor cacheinfo[SysCacheSize] = {\n']
        for cid, name, c, ix, relcol, keys in self.syscaches():
            k = keys + [0] * (4 - len(keys))
            out.append('    {%d, %d, %d, %d, {%d, %d, %d, %d}}, /* %s */\n'
                       % (c['relid'], ix['oid'], relcol, len(keys), k[0], k[1], k[2], k[3], name))
        out.append('};\n')
        return ''.join(out)

    # ---- compiled-in type rows --------------------------------------------

    def type_functions(self):
        """Maps a type's row to (equality function, comparison function): the
        code of its '=' operator over two values of the type, and the
        int4-returning function named bt<type>cmp, <type>cmp or <type>_cmp
        over two of them.  Array types fall back to those over anyarray."""
        eqs = {}
        for _, v in self.resolved_rows('zq_operator'):
            if v.get('oprname') == '=' and v.get('oprkind') == 'b':
                left, right = self.as_oid(v.get('oprleft')), self.as_oid(v.get('oprright'))
                if left == right:
                    eqs.setdefault(left, self.as_oid(v.get('oprcode')))
        cmps = {}
        for r, v in self.resolved_rows('zq_proc'):
            args = [int(x) for x in str(v.get('proargtypes') or '').split()]
            if len(args) == 2 and args[0] == args[1] and self.as_oid(v.get('prorettype')) == 23:
                cmps.setdefault((args[0], r['proname']), r['oid'])

        def lookup(t, name):
            cmp = 0
            for pattern in ('bt%scmp', '%scmp', '%s_cmp'):
                cmp = cmp or cmps.get((t, pattern % name), 0)
            return eqs.get(t, 0), cmp

        def functions(typoid, typrow):
            eq, cmp = lookup(typoid, typrow['typname'])
            if typrow['typname'].startswith('_') and self.as_oid(typrow.get('typelem')):
                aeq, acmp = lookup(2277, 'array')
                eq, cmp = eq or aeq, cmp or acmp
            return eq, cmp

        return functions

    def write_typetab(self):
        """The zq_type rows as a C table sorted by OID, for the type lookups
        that must work before the catalogs can be read."""
        rows = {r['oid']: v for r, v in self.resolved_rows('zq_type')}
        typ = self.by_name.get('zq_type')
        for c in (getattr(self, '_boot_catalogs', []) if typ else []):
            oid, vals = self.rowtype_values(c)
            rows[oid] = dict(zip([col[0] for col in typ['columns']], vals))
        out = ['/* Generated by scripts/gen/catalog_gen.py; do not edit. */\n',
               '#include "server/catalog/catalog_typetab.h"\n\n',
               'const BuiltinTypeRow builtin_type_rows[] = {\n']

        functions = self.type_functions()

        def ch(v):
            return "'%s'" % v if v else '0'

        for oid in sorted(rows):
            v = rows[oid]
            eq, cmp = functions(oid, v)

            def oid_of(col):
                return self.as_oid(v.get(col))

            def flag(col, default):
                return 'true' if self.as_bool(v.get(col, default)) else 'false'

            out.append('    {%d, "%s", %d, %s, %s, %s, %s, %d, %d, %d, %d, %d, %d, %s, %s, %d, '
                       '%d, %d},\n'
                       % (oid, v['typname'], int(v.get('typlen') or 0), flag('typbyval', False),
                          ch(v.get('typtype', 'b')), flag('typisdefined', True),
                          ch(v.get('typdelim', ',')), oid_of('typrelid'), oid_of('typelem'),
                          oid_of('typinput'), oid_of('typoutput'), oid_of('typreceive'),
                          oid_of('typsend'), ch(v.get('typalign', 'i')),
                          ch(v.get('typstorage', 'p')), oid_of('typbasetype'), eq, cmp))
        out.append('};\n\nconst int builtin_type_count = %d;\n' % len(rows))
        return ''.join(out)

    # ---- compiled-in operator and operator class rows ---------------------

    def write_optab(self):
        """The zq_operator, zq_opclass, zq_amop, zq_amproc and zq_am rows as
        C tables, for the operator lookups that must work before the catalogs
        can be read.  Operators, classes and access methods are sorted by
        OID, zq_amop rows
        by (operator, class) and zq_amproc rows by (class, subtype, number),
        the orders of the catalogs' own indexes."""
        oid = self.as_oid
        out = ['/* Generated by scripts/gen/catalog_gen.py; do not edit. */\n',
               '#include "server/catalog/catalog_optab.h"\n\n']

        def table(ctype, name, rows):
            # A table with no rows still needs one element in C++.
            out.append('const %s %s[] = {\n' % (ctype, name))
            out.extend('    {%s},\n' % ', '.join(str(x) for x in r) for r in rows)
            if not rows:
                out.append('    {},\n')
            out.append('};\nconst int %s = %d;\n\n'
                       % (name.replace('_rows', '_count'), len(rows)))

        def flag(v):
            return 'true' if self.as_bool(v) else 'false'

        opers = sorted((r['oid'], v) for r, v in self.resolved_rows('zq_operator'))
        table('BuiltinOperatorRow', 'builtin_operator_rows',
              [(o, '"%s"' % v['oprname'], "'%s'" % v.get('oprkind', 'b'), oid(v.get('oprleft')),
                oid(v.get('oprright')), oid(v.get('oprresult')), oid(v.get('oprcode')))
               for o, v in opers])
        classes = sorted((r['oid'], v) for r, v in self.resolved_rows('zq_opclass'))
        table('BuiltinOpclassRow', 'builtin_opclass_rows',
              [(o, oid(v.get('opcamid')), '"%s"' % v['opcname'], oid(v.get('opcintype')),
                flag(v.get('opcdefault')), oid(v.get('opckeytype'))) for o, v in classes])
        amops = sorted((oid(v.get('amopopr')), oid(v.get('amopclaid')), oid(v.get('amopargtype')),
                        int(v.get('amopstrategy') or 0), flag(v.get('amopreqcheck')))
                       for r, v in self.resolved_rows('zq_amop'))
        table('BuiltinAmopRow', 'builtin_amop_rows',
              [(cla, sub, strat, req, opr) for opr, cla, sub, strat, req in amops])
        amprocs = sorted((oid(v.get('amopclaid')), oid(v.get('amprocargtype')),
                          int(v.get('amprocnum') or 0), oid(v.get('amproc')))
                         for r, v in self.resolved_rows('zq_amproc'))
        table('BuiltinAmprocRow', 'builtin_amproc_rows', amprocs)
        am_catalog = self.by_name.get('zq_am')
        cols = [col[0] for col in am_catalog['columns']] if am_catalog else []
        ams = sorted((r['oid'], v) for r, v in self.resolved_rows('zq_am'))
        table('BuiltinAmRow', 'builtin_am_rows',
              [(o, '{{"%s"}, %s}' % (v['amname'], ', '.join(
                  flag(v[c]) if isinstance(v[c], bool) or v[c] in ('t', 'f')
                  else str(oid(v[c])) for c in cols[1:]))) for o, v in ams])
        return ''.join(out)

    # ---- driver ------------------------------------------------------------

    def run(self):
        self.check_oids()
        self.collect_names()
        self.resolve_rows()
        self.check_links()
        self.check_unique_keys()
        self.add_bootstrap_rows()


# C and C++ comments, string and character literals (raw strings first),
# blanked before the sources are searched.
NOISE_RE = re.compile(r'(?<![A-Za-z0-9_])R"([^(\s]*)\((?:.|\n)*?\)\1"'
                      r'|//[^\n]*|/\*(?:.|\n)*?\*/'
                      r'|"(?:\\.|[^"\\\n])*"|' r"'(?:\\.|[^'\\\n])*'")
# The parameter list of a macro definition names no function.
MACRO_HEAD_RE = re.compile(r'#\s*define\s+\w+\([^)]*\)')
DEFINITION_RE = re.compile(r'\bDatum\s+([A-Za-z_]\w*)\s*\(\s*(?:ZQ_FUNCTION_ARGS|'
                           r'FunctionCallInfo\s+\w+)\s*\)\s*\{')
MACRO_CALL_RE = re.compile(r'\b[A-Z][A-Z0-9_]*\s*\(')
C_IDENT_RE = re.compile(r'^[A-Za-z_]\w*$')


def macro_arguments(text, start):
    """The top-level arguments of the macro call whose '(' is at start."""
    args, depth, begin = [], 0, start + 1
    for i in range(start, len(text)):
        ch = text[i]
        if ch in '([{':
            depth += 1
        elif ch in ')]}':
            depth -= 1
            if depth == 0:
                args.append(text[begin:i].strip())
                return args
        elif ch == ',' and depth == 1:
            args.append(text[begin:i].strip())
            begin = i + 1
    return args


def scan_sources(source_dir):
    """(functions defined with the fmgr signature, bare identifiers passed to
    all-capitals macros) in the .cpp and .h files under source_dir."""
    defined, macro_args = set(), set()
    for root, dirs, files in os.walk(source_dir):
        dirs.sort()
        for fn in sorted(files):
            if not fn.endswith(('.cpp', '.h')):
                continue
            with open(os.path.join(root, fn), encoding='utf-8', errors='replace') as f:
                text = NOISE_RE.sub(' ', f.read())
            text = MACRO_HEAD_RE.sub(' ', text)
            defined.update(DEFINITION_RE.findall(text))
            for m in MACRO_CALL_RE.finditer(text):
                macro_args.update(a for a in macro_arguments(text, m.end() - 1)
                                  if C_IDENT_RE.match(a))
    return defined, macro_args


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--version', default='8.1')
    ap.add_argument('--check-only', action='store_true')
    ap.add_argument('--sources', help='check that internal functions are written out '
                    'in the sources under this directory')
    args = ap.parse_args()
    try:
        g = Generator(args.data)
        g.run()
        if args.sources:
            g.check_internal_sources(args.sources)
        if not g.errors:
            bki = g.write_bki(None, args.version)
            desc = g.write_description(None)
            protos, tab = g.write_fmgrtab()
            oids = g.write_oids_header()
            structs = g.write_structs()
            schema = g.write_schema()
            typetab = g.write_typetab()
            syscache_ids = g.write_syscache_ids()
            syscache_info = g.write_syscache_info()
            optab = g.write_optab()
    except CatalogError as e:
        print('catalog_gen: %s' % e, file=sys.stderr)
        return 1
    if g.errors:
        for e in g.errors:
            print('catalog_gen: %s' % e, file=sys.stderr)
        return 1
    if args.check_only:
        return 0
    o = args.out
    write_if_changed(os.path.join(o, 'zequanto.bki'), bki)
    write_if_changed(os.path.join(o, 'zequanto.description'), desc)
    write_if_changed(os.path.join(o, 'server/foundation/fmgrprotos.h'), protos)
    write_if_changed(os.path.join(o, 'server/foundation/fmgrtab.cpp'), tab)
    write_if_changed(os.path.join(o, 'server/catalog/catalog_oids.h'), oids)
    write_if_changed(os.path.join(o, 'server/catalog/catalog_structs.h'), structs)
    write_if_changed(os.path.join(o, 'server/catalog/catalog_schema.cpp'), schema)
    write_if_changed(os.path.join(o, 'server/catalog/catalog_typetab.cpp'), typetab)
    write_if_changed(os.path.join(o, 'server/catalog/syscache_ids.h'), syscache_ids)
    write_if_changed(os.path.join(o, 'server/catalog/syscache_info.cpp'), syscache_info)
    write_if_changed(os.path.join(o, 'server/catalog/catalog_optab.cpp'), optab)
    return 0


if __name__ == '__main__':
    sys.exit(main())
