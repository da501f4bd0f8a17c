#!/usr/bin/env python3
"""Makes zqpc's bison grammar from the server's grammar and zqpc's own rules.

    zqpc_grammar.py GRAM_Y KEYWORDS ZQPC_KEYWORDS RULES_Y OUT_Y

zqpc accepts the SQL statements of the server's grammar and writes them back
as text, so its grammar is the server's with every action replaced by one
that joins the texts of the symbols with single blanks:

  1. The rules of GRAM_Y reachable from its `stmt` (and from the
     nonterminals zqpc's own rules use) are kept; mid-rule actions are
     dropped.  Every nonterminal's value is a text (<str>).
  2. A keyword symbol stands for its word in lower case, a character literal
     for itself, a valued token (identifiers, constants, operators) for its
     text.  An empty alternative is the empty text.
  3. The token declarations and the precedence table are the server's; the
     keyword tokens come from KEYWORDS (plus "get") and ZQPC_KEYWORDS.  The
     keyword category rules are the server's, with zqpc's embedded and C
     words added to the unreserved ones (less those named by %reserved).
  4. RULES_Y gives zqpc's declarations (before its first "%%", where the
     marker line /*@SERVER_DECLARATIONS@*/ receives the token declarations,
     the precedence table and the types), its own rules (between the two
     "%%") and, after the second "%%", the overrides:

       %stmt NAME { ACTION }     the action of `stmt: NAME`, or "-" to leave
       %stmt %empty { ACTION }   the statement out; "%stmt * { ACTION }" is
                                 the action of every statement not named
       %replace LHS: SYMBOLS { ACTION }
                                 a new body for the alternative of LHS that
                                 has these symbols (mid-rule actions in
                                 SYMBOLS are part of the new body, not of
                                 the match; %empty for none)
       %add LHS: SYMBOLS [{ ACTION }]
                                 a new alternative of an existing rule
       %remove LHS: SYMBOLS      an alternative taken out
       %also TOKEN OTHER         every alternative that holds TOKEN gets a
                                 twin with OTHER in its place
       %tokentext TOKEN EXPR     the text of a valued TOKEN ($$ in EXPR is
                                 the token's value)
       %reserved TOKEN...        zqpc words that are not unreserved keywords

     In an ACTION, @TEXT@ is the default text of the alternative.

The build fails when an override names a rule or an alternative that the
server's grammar does not have, so that a change of the server's grammar
that zqpc's rules depend on is seen at once.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keywords  # noqa: E402

MARKER = "/*@SERVER_DECLARATIONS@*/"
# Tokens whose text is fixed although they carry no keyword.
FIXED_TEXT = {"UNION_JOIN": "union join", "DOUBLE_COLON": "::"}


class GrammarError(Exception):
    pass


def strip_comments(text):
    """Removes /* */ and // comments outside strings and character literals."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            if j < 0:
                raise GrammarError("unterminated comment")
            out.append("\n" * text.count("\n", i, j))
            i = j + 2
        elif c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_braced(text, i):
    """The text of the {...} block starting at text[i], and the index after it."""
    depth, j, n = 0, i, len(text)
    while j < n:
        c = text[j]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                return text[i:j + 1], j + 1
        elif c in "\"'":
            k = j + 1
            while k < n and text[k] != c:
                k += 2 if text[k] == "\\" else 1
            j = k
        elif text.startswith("/*", j):
            k = text.find("*/", j + 2)
            j = k + 1
        j += 1
    raise GrammarError("unbalanced braces in an action")


TOKEN_RE = re.compile(r"\s+|%prec\b|%empty\b|[A-Za-z_][A-Za-z0-9_.]*|'(?:\\.|[^'\\])'|[:|;{]")


def tokenize_rules(text):
    """Splits a rules section into symbols, ':' '|' ';', %prec, %empty and
    {action} items (actions keep their text)."""
    items = []
    i, n = 0, len(text)
    while i < n:
        if text[i] == "{":
            block, i = read_braced(text, i)
            items.append(("action", block))
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = j + 2
            continue
        m = TOKEN_RE.match(text, i)
        if not m:
            raise GrammarError("cannot read the rules near: %r" % text[i:i + 40])
        tok = m.group(0)
        i = m.end()
        if tok.isspace():
            continue
        items.append(("word", tok))
    return items


class Alt:
    """One alternative: a list of items ("sym", name) / ("action", text),
    an optional %prec symbol and the final action (or None)."""

    def __init__(self, items, prec, action, server=False):
        self.items = items
        self.prec = prec
        self.action = action
        # an alternative of the server's grammar: its actions (mid-rule ones
        # too) give way to the text action
        self.server = server

    def symbols(self):
        return [v for k, v in self.items if k == "sym"]


def parse_rules(text):
    """Rules as an ordered dict lhs -> list of Alt."""
    items = tokenize_rules(text)
    rules = {}
    i, n = 0, len(items)
    while i < n:
        kind, lhs = items[i]
        if kind != "word" or i + 1 >= n or items[i + 1] != ("word", ":"):
            raise GrammarError("expected a rule near %r" % (lhs,))
        i += 2
        alts = []
        cur, prec = [], None
        while True:
            kind, val = items[i]
            i += 1
            if kind == "word" and val in ("|", ";"):
                action = None
                if cur and cur[-1][0] == "action":
                    action = cur.pop()[1]
                alts.append(Alt(cur, prec, action))
                cur, prec = [], None
                if val == ";":
                    break
            elif kind == "word" and val == "%prec":
                prec = items[i][1]
                i += 1
            elif kind == "word" and val == "%empty":
                pass
            elif kind == "action":
                cur.append(("action", val))
            else:
                cur.append(("sym", val))
        if lhs in rules:
            raise GrammarError("rule %s given twice" % lhs)
        rules[lhs] = alts
    return rules


def split_sections(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    parts = re.split(r"^%%[ \t]*$", text, flags=re.M)
    return parts


def server_declarations(decl_text):
    """The server's precedence lines and its non-keyword tokens."""
    text = strip_comments(decl_text)
    # drop code blocks so that their braces and words are not read
    text = re.sub(r"%\{.*?%\}", "", text, flags=re.S)
    for kw in ("%code requires", "%union"):
        while True:
            k = text.find(kw)
            if k < 0:
                break
            b = text.find("{", k)
            _, e = read_braced(text, b)
            text = text[:k] + text[e:]
    prec_lines, tokens = [], []
    directives = re.split(r"^(?=%)", text, flags=re.M)
    for d in directives:
        d = d.strip()
        if not d:
            continue
        head = d.split(None, 1)[0]
        if head in ("%left", "%right", "%nonassoc", "%precedence"):
            prec_lines.append(" ".join(d.split()))
        elif head == "%token":
            for w in d.split()[1:]:
                if w.startswith("<") or w.isdigit():
                    continue
                tokens.append(w)
    return prec_lines, tokens


def parse_overrides(text):
    """The override directives of the rule file, in order."""
    out = []
    text = strip_comments(text)
    i, n = 0, len(text)
    while i < n:
        m = re.compile(r"\s*").match(text, i)
        i = m.end()
        if i >= n:
            break
        m = re.compile(r"%(stmt|replace|add|remove|also|tokentext|reserved)\b").match(text, i)
        if not m:
            raise GrammarError("unknown override near %r" % text[i:i + 40])
        kind = m.group(1)
        i = m.end()
        if kind in ("also", "tokentext", "reserved"):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append((kind, text[i:end].strip()))
            i = end
            continue
        if kind == "stmt":
            m = re.compile(r"\s*(%empty|\*|[A-Za-z_][A-Za-z0-9_]*)\s*").match(text, i)
            name = m.group(1)
            i = m.end()
            if text[i] == "-":
                out.append((kind, name, None))
                i += 1
            else:
                block, i = read_braced(text, i)
                out.append((kind, name, block))
            continue
        # %replace / %add / %remove LHS: body up to the next directive
        m = re.compile(r"\s*([A-Za-z_][A-Za-z0-9_]*)\s*:").match(text, i)
        if not m:
            raise GrammarError("%%%s needs LHS:" % kind)
        lhs = m.group(1)
        i = m.end()
        j = i
        body_items = []
        while j < n:
            m2 = re.compile(r"\s*").match(text, j)
            j = m2.end()
            if j >= n or text.startswith("%stmt", j) or text.startswith("%replace", j) or \
               text.startswith("%add", j) or text.startswith("%remove", j) or \
               text.startswith("%also", j) or text.startswith("%tokentext", j) or \
               text.startswith("%reserved", j):
                break
            if text[j] == "{":
                block, j = read_braced(text, j)
                body_items.append(("action", block))
                continue
            m3 = TOKEN_RE.match(text, j)
            if not m3:
                raise GrammarError("cannot read override near %r" % text[j:j + 40])
            body_items.append(("word", m3.group(0)))
            j = m3.end()
        i = j
        cur, prec = [], None
        k = 0
        while k < len(body_items):
            kk, v = body_items[k]
            if kk == "word" and v == "%prec":
                prec = body_items[k + 1][1]
                k += 2
                continue
            if kk == "word" and v == "%empty":
                k += 1
                continue
            cur.append(("action", v) if kk == "action" else ("sym", v))
            k += 1
        action = None
        if cur and cur[-1][0] == "action":
            action = cur.pop()[1]
        out.append((kind, lhs, Alt(cur, prec, action)))
    return out


def find_alt(rules, lhs, symbols, what):
    if lhs not in rules:
        raise GrammarError("%s: the server's grammar has no rule %s" % (what, lhs))
    for idx, alt in enumerate(rules[lhs]):
        if alt.symbols() == symbols:
            return idx
    raise GrammarError("%s: the server's rule %s has no alternative \"%s\"" %
                       (what, lhs, " ".join(symbols) or "%empty"))


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__)
    gram_y, kw_path, zqpc_kw_path, rules_y, out_y = argv[1:]
    try:
        text = generate(gram_y, kw_path, zqpc_kw_path, rules_y)
    except GrammarError as e:
        sys.exit("zqpc_grammar.py: %s" % e)
    keywords.write_if_changed(out_y, text)


def generate(gram_y, kw_path, zqpc_kw_path, rules_y):
    server_rows = keywords.read_keywords(kw_path)
    sql_rows = keywords.zqpc_sql_rows(server_rows)
    zqpc_rows = keywords.read_zqpc_keywords(zqpc_kw_path)

    word_of = {}  # keyword token -> its word
    for w, t, _c in sql_rows:
        word_of.setdefault(t, w)
    for _tb, w, t in zqpc_rows:
        word_of.setdefault(t, w.lower())
    categories = {c: [t for _w, t, cc in sql_rows if cc == c] for c in keywords.CATEGORIES}

    parts = split_sections(gram_y)
    if len(parts) != 2:
        raise GrammarError("%s: expected one %%%% line" % gram_y)
    prec_lines, server_tokens = server_declarations(parts[0])
    server_tokens = [t for t in server_tokens if t not in word_of]
    rules = parse_rules(strip_comments(parts[1]))
    for alts in rules.values():
        for alt in alts:
            alt.server = True

    zparts = split_sections(rules_y)
    if len(zparts) != 3:
        raise GrammarError("%s: expected two %%%% lines" % rules_y)
    own_decl, own_rules_text, override_text = zparts
    if own_decl.count(MARKER) != 1:
        raise GrammarError("%s: needs the line %s" % (rules_y, MARKER))
    own_rules = parse_rules(strip_comments(own_rules_text))
    overrides = parse_overrides(override_text)

    token_text = {}
    reserved_here = set()
    also = []
    for o in overrides:
        if o[0] == "tokentext":
            tok, expr = o[1].split(None, 1)
            token_text[tok] = expr
        elif o[0] == "reserved":
            reserved_here.update(o[1].split())
        elif o[0] == "also":
            a, b = o[1].split()
            also.append((a, b))

    # The keyword categories: the server's, zqpc's words unreserved.
    extra = []
    for _tb, _w, t in zqpc_rows:
        if t in reserved_here or t in extra:
            continue
        if any(t in members for members in categories.values()):
            continue
        extra.append(t)
    for t in reserved_here:
        if t not in word_of:
            raise GrammarError("%%reserved %s: not a keyword token" % t)
    categories["unreserved"] = categories["unreserved"] + extra
    for c, (_const, rule) in keywords.CATEGORIES.items():
        rules[rule] = [Alt([("sym", t)], None, None, True) for t in categories[c]]

    # The statement rule.
    stmt_actions = {}
    default_stmt = None
    for o in overrides:
        if o[0] != "stmt":
            continue
        _k, name, action = o
        if name == "*":
            default_stmt = action
            continue
        if name == "%empty":
            find_alt(rules, "stmt", [], "%stmt %empty")
            stmt_actions[()] = action
        else:
            find_alt(rules, "stmt", [name], "%stmt " + name)
            stmt_actions[(name,)] = action
    if default_stmt is None:
        raise GrammarError("%s: needs %%stmt * { ... }" % rules_y)
    new_stmt = []
    for alt in rules["stmt"]:
        key = tuple(alt.symbols())
        action = stmt_actions.get(key, default_stmt)
        if action is None:
            continue
        new_stmt.append(Alt([("sym", s) for s in key], None, action))
    rules["stmt"] = new_stmt

    # Replacements, additions and removals.
    for o in overrides:
        if o[0] == "replace":
            _k, lhs, alt = o
            idx = find_alt(rules, lhs, alt.symbols(), "%replace " + lhs)
            if alt.prec is None:
                alt.prec = rules[lhs][idx].prec
            rules[lhs][idx] = alt
        elif o[0] == "remove":
            _k, lhs, alt = o
            idx = find_alt(rules, lhs, alt.symbols(), "%remove " + lhs)
            del rules[lhs][idx]
        elif o[0] == "add":
            _k, lhs, alt = o
            if lhs not in rules:
                raise GrammarError("%%add: the server's grammar has no rule %s" % lhs)
            rules[lhs].append(alt)
    for a, b in also:
        found = False
        for lhs, alts in rules.items():
            twins = []
            for alt in alts:
                if a in alt.symbols():
                    found = True
                    items = [("sym", b) if it == ("sym", a) else it for it in alt.items]
                    twins.append(Alt(items, alt.prec, None, alt.server))
            alts.extend(twins)
        if not found:
            raise GrammarError("%%also %s: no alternative holds it" % a)

    # Reachability from the statements and from zqpc's own rules.
    own_names = set(own_rules)
    wanted = ["stmt"] + [s for alts in own_rules.values() for a in alts for s in a.symbols()]
    for o in overrides:
        if o[0] in ("add", "replace"):
            wanted += o[2].symbols()
    keep = set()
    while wanted:
        s = wanted.pop()
        if s in keep or s not in rules:
            continue
        keep.add(s)
        for alt in rules[s]:
            wanted.extend(alt.symbols())
    clash = keep & own_names
    if clash:
        raise GrammarError("zqpc's own rules redefine server rules: %s" % ", ".join(sorted(clash)))

    valued = set(server_tokens) | set(token_text)

    def symbol_text(sym, pos):
        if sym.startswith("'"):
            ch = sym[1:-1]
            return 'make_str("%s")' % ch.replace("\\", "\\\\").replace('"', '\\"')
        if sym in FIXED_TEXT:
            return 'make_str("%s")' % FIXED_TEXT[sym]
        if sym in word_of:
            return 'make_str("%s")' % word_of[sym]
        if sym in token_text:
            return token_text[sym].replace("$$", "$%d" % pos)
        return "$%d" % pos

    def default_text(alt):
        parts = []
        pos = 0
        for kind, v in alt.items:
            pos += 1
            if kind == "sym":
                parts.append(symbol_text(v, pos))
        if not parts:
            return 'make_str("")'
        if len(parts) == 1:
            return parts[0]
        return "cat_str(%d, %s)" % (len(parts), ", ".join(parts))

    def render_alt(alt):
        items = []
        for kind, v in alt.items:
            items.append(v if kind == "sym" else v.replace("@TEXT@", default_text(alt)))
        if not alt.items:
            items.append("%empty")
        if alt.prec:
            items.append("%prec " + alt.prec)
        action = alt.action
        if action is None:
            action = "{ $$ = %s; }" % default_text(alt)
        else:
            action = action.replace("@TEXT@", default_text(alt))
        return " ".join(items) + "\n\t\t\t\t" + action

    out = []
    out.append("/* Generated by scripts/gen/zqpc_grammar.py from server/parser/gram.y and")
    out.append(" * clients/zqpc/zqpc_rules.y; do not edit. */")
    decl = []
    kw_tokens = []
    for t in list(word_of):
        if t not in kw_tokens:
            kw_tokens.append(t)
    decl.append("%token <str> " + " ".join(server_tokens))
    decl.append("%token <str> " + " ".join(kw_tokens))
    decl.extend(prec_lines)
    server_nts = [lhs for lhs in rules if lhs in keep]
    decl.append("%type <str> " + " ".join(server_nts))
    out.append(own_decl.replace(MARKER, "\n".join(decl)))
    out.append("%%")
    out.append(strip_trailing(own_rules_text))
    for lhs in rules:
        if lhs not in keep:
            continue
        alts = rules[lhs]
        if not alts:
            raise GrammarError("rule %s has no alternative left" % lhs)
        rendered = []
        for alt in alts:
            if alt.server:
                alt = Alt([it for it in alt.items if it[0] == "sym"], alt.prec, None)
            rendered.append(render_alt(alt))
        out.append("%s:\n\t\t\t%s\n\t\t;\n" % (lhs, "\n\t\t\t| ".join(rendered)))
    return "\n".join(out) + "\n"


def strip_trailing(text):
    return text.strip("\n") + "\n"


if __name__ == "__main__":
    main(sys.argv)
