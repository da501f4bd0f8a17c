/*
 * Regular-expression lexer.
 *
 * Turns the pattern into tokens for the parser.  Everything that differs
 * between the basic, extended and advanced syntaxes lives here, as do the
 * "***" directors, embedded options, the expanded (free-spacing) syntax and
 * the rewriting of class escapes (\d, \w, ...) into bracket expressions,
 * which is done by scanning a constant string in place of the pattern
 * (one level of nesting).
 */
#include "server/types/regex/regguts.h"

namespace zq_regex {

namespace {

/* class-escape texts, scanned in place of the escape */
const zq_wchar backd[] = {'[', '[', ':', 'd', 'i', 'g', 'i', 't', ':', ']', ']'};
// The complemented forms differ by the '^' after the opening bracket, which bracketopen() reads as
// it would in a pattern.
const zq_wchar backD[] = {'[', '^', '[', ':', 'd', 'i', 'g', 'i', 't', ':', ']', ']'};
// The br forms lack the outer brackets because they are spliced into a bracket expression that is
// already open: "[x\d]" is read as "[x[:digit:]]".
const zq_wchar brbackd[] = {'[', ':', 'd', 'i', 'g', 'i', 't', ':', ']'};
const zq_wchar backs[] = {'[', '[', ':', 's', 'p', 'a', 'c', 'e', ':', ']', ']'};
const zq_wchar backS[] = {'[', '^', '[', ':', 's', 'p', 'a', 'c', 'e', ':', ']', ']'};
const zq_wchar brbacks[] = {'[', ':', 's', 'p', 'a', 'c', 'e', ':', ']'};
const zq_wchar backw[] = {'[', '[', ':', 'a', 'l', 'n', 'u', 'm', ':', ']', '_', ']'};
const zq_wchar backW[] = {'[', '^', '[', ':', 'a', 'l', 'n', 'u', 'm', ':', ']', '_', ']'};
// A word character is an alphanumeric or an underscore. The complemented escapes have no br form,
// and bracketnext() rejects them inside brackets.
const zq_wchar brbackw[] = {'[', ':', 'a', 'l', 'n', 'u', 'm', ':', ']', '_'};

// Tests the end of whatever is being scanned. During a nested scan that is the end of the constant
// string, not of the pattern.
inline bool ateos(const CompileState *v) { return v->now >= v->stop; }
// The nextN helpers look ahead without consuming anything, and check the remaining length before
// reading.
inline bool have(const CompileState *v, ptrdiff_t n) { return v->stop - v->now >= n; }
inline bool next1(const CompileState *v, zq_wchar a) { return !ateos(v) && v->now[0] == a; }
inline bool next2(const CompileState *v, zq_wchar a, zq_wchar b)
{
    return have(v, 2) && v->now[0] == a && v->now[1] == b;
}
inline bool next3(const CompileState *v, zq_wchar a, zq_wchar b, zq_wchar c)
{
    return have(v, 3) && v->now[0] == a && v->now[1] == b && v->now[2] == c;
}

/* token setters: return 1 as next() does */
inline int ret(CompileState *v, int t)
{
    v->nexttype = t;
    return 1;
}
inline int retv(CompileState *v, int t, zq_wchar a)
{
    v->nexttype = t;
    v->nextvalue = a;
    return 1;
}
// The 0 matches what next() returns on error; reg_seterr() also turns the current token into
// TOK_EOS.
inline int failw(CompileState *v, int e)
{
    reg_seterr(v, e);
    return 0;
}

void note(CompileState *v, int feature) { v->re->re_features |= feature; }

// Diverts scanning to a constant string and remembers the place in the pattern. A non-null savenow
// is what tells next() to return there. There is a single save slot, so calling this during a
// nested scan would lose the pattern position; the strings contain no backslash and so cannot
// cause that themselves.
void lexnest(CompileState *v, const zq_wchar *beginp, const zq_wchar *endp)
{
    v->savenow = v->now;
    v->savestop = v->stop;
    v->now = beginp;
    v->stop = endp;
}

/* Apply the directors and the embedded options at the start of the pattern. */
void prefixes(CompileState *v)
{
    // A pattern that is already literal has no directors: "***=" would then stand for those four
    // characters.
    if (v->cflags & ZQ_REG_LITERAL)
        return;

    // Four characters are required, so a bare "***" is left to the ordinary syntax rules.
    if (have(v, 4) && next3(v, '*', '*', '*')) {
        switch (v->now[3]) {
        case '?':
            reg_seterr(v, ZQ_REG_BADPAT);
            return;
        // The rest is plain text: "***=a.b" matches "a.b" with a real dot. The syntax and newline
        // flags are cleared because they have no meaning there.
        case '=':
            v->cflags |= ZQ_REG_LITERAL;
            v->cflags &= ~(ZQ_REG_ADVANCED | ZQ_REG_EXPANDED_SYNTAX | ZQ_REG_NEWLINE);
            v->now += 4;
            return; /* and no embedded options */
        // Selects the advanced syntax whatever the caller asked for, then goes on to embedded
        // options, so "***:(?i)abc" works.
        case ':':
            v->cflags |= ZQ_REG_ADVANCED;
            v->now += 4;
            break;
        default:
            reg_seterr(v, ZQ_REG_BADRPT);
            return;
        }
    }

    // The whole mask has to be set; the extended syntax alone does not recognize embedded options.
    if ((v->cflags & ZQ_REG_ADVANCED) != ZQ_REG_ADVANCED)
        return;

    // The letter test leaves "(?:", "(?=", "(?!" and "(?#" for erenext().
    if (have(v, 3) && next2(v, '(', '?') && zq_wc_isalpha(v->now[2])) {
        v->now += 2;
        // Options act from left to right and a later letter overrides an earlier one: "(?ic)" ends
        // up case-sensitive.
        for (; !ateos(v) && zq_wc_isalpha(*v->now); v->now++) {
            switch (*v->now) {
            case 'b':
                v->cflags &= ~(ZQ_REG_ADVANCED | ZQ_REG_LITERAL);
                break;
            case 'c':
                v->cflags &= ~ZQ_REG_ICASE;
                break;
            // Keeps the extended syntax but removes the advanced features, so escapes and
            // non-greedy quantifiers stop being recognized in what follows.
            case 'e':
                v->cflags |= ZQ_REG_EXTENDED;
                v->cflags &= ~(ZQ_REG_ADVANCED_FEATURES | ZQ_REG_LITERAL);
                break;
            case 'i':
                v->cflags |= ZQ_REG_ICASE;
                break;
            case 'm':
            case 'n':
                v->cflags |= ZQ_REG_NEWLINE;
                break;
            // The p and w options each turn on one half of newline sensitivity and turn off the
            // other, while n and s switch both halves.
            case 'p':
                v->cflags |= ZQ_REG_NEWLINE_STOP;
                v->cflags &= ~ZQ_REG_NEWLINE_ANCHOR;
                break;
            case 'q':
                v->cflags |= ZQ_REG_LITERAL;
                v->cflags &= ~ZQ_REG_ADVANCED;
                break;
            case 's':
                v->cflags &= ~ZQ_REG_NEWLINE;
                break;
            case 't':
                v->cflags &= ~ZQ_REG_EXPANDED_SYNTAX;
                break;
            case 'w':
                v->cflags &= ~ZQ_REG_NEWLINE_STOP;
                v->cflags |= ZQ_REG_NEWLINE_ANCHOR;
                break;
            case 'x':
                v->cflags |= ZQ_REG_EXPANDED_SYNTAX;
                break;
            default:
                reg_seterr(v, ZQ_REG_BADOPT);
                return;
            }
        }
        // The letter loop also stops at the end of the pattern, so both "(?i" and "(?i-)" fail
        // here.
        if (!next1(v, ')')) {
            reg_seterr(v, ZQ_REG_BADOPT);
            return;
        }
        v->now++;
        // Done after all letters are read so that order does not matter: in "(?qx)" the x would
        // otherwise leave the expanded syntax on.
        if (v->cflags & ZQ_REG_LITERAL)
            v->cflags &= ~(ZQ_REG_EXPANDED_SYNTAX | ZQ_REG_NEWLINE);
    }
}

/* Skip white space and comments in the expanded syntax. */
void skip(CompileState *v)
{
    // Repeats because white space and comments can alternate. Each pass that does not leave the
    // loop consumes at least the '#', so it terminates.
    for (;;) {
        while (!ateos(v) && zq_wc_isspace(*v->now))
            v->now++;
        if (ateos(v) || *v->now != '#')
            break;
        while (!ateos(v) && *v->now != '\n')
            v->now++;
        /* the newline, if any, is white space and goes next time round */
    }
}

// Accepts hexadecimal digits of either case whatever the base; lexdigits() rejects values too
// large for its base.
int digitval(zq_wchar c)
{
    if (c >= '0' && c <= '9')
        return (int)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (int)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (int)(c - 'A' + 10);
    return -1;
}

/* Read digits of the base; fewer than minlen is ZQ_REG_EESCAPE. */
zq_wchar lexdigits(CompileState *v, int base, int minlen, int maxlen)
{
    // Accumulates from the left: for "41" in base 16, n goes 0, 4, then 4 * 16 + 1 = 65.
    uint32_t n = 0;
    int len = 0;

    // Stops before the first character that is not a digit of the base, leaving it for the next
    // token.
    while (len < maxlen && !ateos(v)) {
        int d = digitval(*v->now);
        if (d < 0 || d >= base)
            break;
        v->now++;
        len++;
        n = n * (uint32_t)base + (uint32_t)d;
    }
    // The partial value is still returned, so callers test ISERR before using it.
    if (len < minlen)
        reg_seterr(v, ZQ_REG_EESCAPE);
    return n;
}

/* One escape of the advanced syntax; the backslash is already consumed. */
int lexescape(CompileState *v)
{
    // Reads without an end test: both callers have already rejected a pattern that ends in a
    // backslash.
    zq_wchar c = *v->now++;

    // A backslash before punctuation, or before a character from 256 up, makes it ordinary. Only
    // letters and digits have special meanings.
    if (!zq_wc_isalnum(c))
        return retv(v, TOK_PLAIN, c);

    switch (c) {
    case 'a':
        return retv(v, TOK_PLAIN, 7);
    case 'A':
        return ret(v, TOK_STRING_BEGIN);
    case 'b':
        return retv(v, TOK_PLAIN, 8);
    case 'B':
        return retv(v, TOK_PLAIN, '\\');
    // Keeps the low five bits of the next character: \cA is 65 & 31 = 1, and \ca gives the same.
    case 'c':
        if (ateos(v))
            return failw(v, ZQ_REG_EESCAPE);
        return retv(v, TOK_PLAIN, *v->now++ & 0x1F);
    case 'd':
    case 'D':
    case 's':
    case 'S':
    case 'w':
    case 'W':
        // Leaves the expansion to the caller, because the replacement text differs inside and
        // outside brackets.
        return retv(v, TOK_CLASS_ESCAPE, c);
    case 'e':
        return retv(v, TOK_PLAIN, 27);
    case 'f':
        return retv(v, TOK_PLAIN, 12);
    // \m and \M give the same tokens as "[[:<:]]" and "[[:>:]]", so the parser sees one form for
    // both spellings.
    case 'm':
        return ret(v, '<');
    case 'M':
        return ret(v, '>');
    case 'n':
        return retv(v, TOK_PLAIN, 10);
    case 'r':
        return retv(v, TOK_PLAIN, 13);
    case 't':
        return retv(v, TOK_PLAIN, 9);
    case 'u':
        c = lexdigits(v, 16, 4, 4);
        if (ISERR(v))
            return failw(v, ZQ_REG_EESCAPE);
        return retv(v, TOK_PLAIN, c);
    case 'U':
        c = lexdigits(v, 16, 8, 8);
        if (ISERR(v))
            return failw(v, ZQ_REG_EESCAPE);
        return retv(v, TOK_PLAIN, c);
    case 'v':
        return retv(v, TOK_PLAIN, 11);
    case 'x':
        c = lexdigits(v, 16, 1, 255);
        if (ISERR(v))
            return failw(v, ZQ_REG_EESCAPE);
        return retv(v, TOK_PLAIN, c);
    case 'y':
        return ret(v, TOK_WORD_BOUNDARY);
    case 'Y':
        return ret(v, TOK_NOT_WORD_BOUNDARY);
    case 'Z':
        return ret(v, TOK_STRING_END);
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        // Points just past the first digit, which serves twice: to see whether more digits were
        // read, and to go back for the octal reading.
        const zq_wchar *save = v->now;
        v->now--; /* put the first digit back */
        c = lexdigits(v, 10, 1, 255);
        if (ISERR(v))
            return failw(v, ZQ_REG_EESCAPE);
        /* a single digit, or few enough groups opened: a back reference */
        if (v->now == save || (v->nsubexp >= 0 && c <= (zq_wchar)v->nsubexp)) {
            note(v, ZQ_REG_USES_BACKREF);
            return retv(v, TOK_BACKREF, c);
        }
        /* otherwise an octal escape */
        v->now = save - 1;
        // No octal number starts with 8 or 9, so "\81" with fewer than 81 groups is an error.
        if (*v->now == '8' || *v->now == '9')
            return failw(v, ZQ_REG_EESCAPE);
        // Rereads from the first digit. With fewer than 12 groups opened, \12 is 1 * 8 + 2 = 10, a
        // newline.
        c = lexdigits(v, 8, 1, 3);
        if (ISERR(v))
            return failw(v, ZQ_REG_EESCAPE);
        return retv(v, TOK_PLAIN, c);
    }
    case '0':
        // At most three digits including this one, so \0123 is character 10 followed by a plain
        // '3'.
        v->now--; /* the leading 0 counts as one of the digits */
        c = lexdigits(v, 8, 1, 3);
        if (ISERR(v))
            return failw(v, ZQ_REG_EESCAPE);
        return retv(v, TOK_PLAIN, c);
    // Letters and digits without a meaning are errors, not literals.
    default:
        return failw(v, ZQ_REG_EESCAPE);
    }
}

/*
 * After a '[' outside brackets: "[[:<:]]" and "[[:>:]]" are the word-start and
 * word-end constraints; anything else opens a bracket expression.
 */
static int bracketopen(CompileState *v)
{
    if (have(v, 6) && *(v->now + 0) == '[' && *(v->now + 1) == ':' &&
        (*(v->now + 2) == '<' || *(v->now + 2) == '>') && *(v->now + 3) == ':' &&
        *(v->now + 4) == ']' && *(v->now + 5) == ']') {
        zq_wchar c = *(v->now + 2);
        v->now += 6;
        return ret(v, (int)c);
    }
    // From here next() sends characters to bracketnext() until the closing ']'.
    v->lexcon = LEX_BRACKET;
    // The value tells the parser the sense of the set: 0 for complemented, 1 for normal. Consuming
    // the '^' here makes '[' the last token in both cases, so a ']' that follows directly is
    // literal in "[^]a]" as well as in "[]a]".
    if (next1(v, '^')) {
        v->now++;
        return retv(v, '[', 0);
    }
    return retv(v, '[', 1);
}

/* The basic-syntax rules for one character.  Returns 1, or 2 to rescan. */
int brenext(CompileState *v, zq_wchar c)
{
    switch (c) {
    case '*':
        // A star with nothing before it to repeat is literal: "*a" and "\(*a\)" match a real
        // asterisk.
        if (v->lasttype == TOK_START || v->lasttype == '(' || v->lasttype == '^')
            return retv(v, TOK_PLAIN, c);
        return retv(v, '*', 1);
    case '[':
        return bracketopen(v);
    case '.':
        return ret(v, '.');
    case '^':
        // An anchor only at the start of the pattern or of a group; in "a^b" it is an ordinary
        // character.
        if (v->lasttype == TOK_START || v->lasttype == '(')
            return ret(v, '^');
        return retv(v, TOK_PLAIN, c);
    case '$':
        // Trailing white space and comments must be passed first, or a final '$' followed by a
        // blank would not be seen as the end.
        if (v->cflags & ZQ_REG_EXPANDED_SYNTAX)
            skip(v);
        if (ateos(v))
            return ret(v, '$');
        // The "\)" is only looked at; the next call delivers it as the group's end.
        if (next2(v, '\\', ')'))
            return ret(v, '$');
        return retv(v, TOK_PLAIN, c);
    case '\\':
        break; /* see below */
    default:
        return retv(v, TOK_PLAIN, c);
    }

    if (ateos(v))
        return failw(v, ZQ_REG_EESCAPE);

    c = *v->now++;
    switch (c) {
    case '{':
        // Switches to the bound rules, under which next() accepts digits, a comma and the closing
        // "\}".
        v->lexcon = LEX_BRE_BOUND;
        return ret(v, '{');
    case '(':
        return retv(v, '(', 1);
    case ')':
        return retv(v, ')', c);
    case '<':
        return ret(v, '<');
    case '>':
        return ret(v, '>');
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        // One digit at most, unlike the advanced syntax: "\12" is a reference to group 1 followed
        // by '2'.
        note(v, ZQ_REG_USES_BACKREF);
        return retv(v, TOK_BACKREF, c - '0');
    default:
        return retv(v, TOK_PLAIN, c);
    }
}

/* Token rules of the extended and advanced syntaxes.  Returns 2 to rescan. */
int erenext(CompileState *v, zq_wchar c)
{
    switch (c) {
    case '|':
        return ret(v, '|');
    case '*':
    case '+':
    case '?':
        // The value is the greediness, 1 for greedy and 0 for non-greedy. The '?' has to follow
        // directly; the expanded syntax does not skip white space here.
        if ((v->cflags & ZQ_REG_ADVANCED_FEATURES) && next1(v, '?')) {
            v->now++;
            return retv(v, (int)c, 0);
        }
        return retv(v, (int)c, 1);
    case '{':
        if (v->cflags & ZQ_REG_EXPANDED_SYNTAX)
            skip(v);
        // A brace not followed by a digit is literal, so "a{x}" needs no escaping.
        if (ateos(v) || !zq_wc_isdigit(*v->now))
            return retv(v, TOK_PLAIN, c);
        v->lexcon = LEX_ERE_BOUND;
        return ret(v, '{');
    case '(':
        if ((v->cflags & ZQ_REG_ADVANCED_FEATURES) && next1(v, '?')) {
            v->now++;
            /* the end of the pattern here is like any other character */
            zq_wchar k = ateos(v) ? 0 : *v->now++;
            switch (k) {
            case ':':
                return retv(v, '(', 0);
            case '#':
                // A comment ends at the first ')', with no nesting or escaping. One that is not
                // closed runs to the end of the pattern, which then yields the end token.
                while (!ateos(v) && *v->now != ')')
                    v->now++;
                if (!ateos(v))
                    v->now++;
                return 2; /* read the next token */
            case '=':
                return retv(v, TOK_LOOKAHEAD, 1);
            case '!':
                return retv(v, TOK_LOOKAHEAD, 0);
            default:
                return failw(v, ZQ_REG_BADRPT);
            }
        }
        // Value 1 opens a capturing group and 0 a plain one; with ZQ_REG_NOSUB all parentheses act
        // like "(?:".
        return retv(v, '(', (v->cflags & ZQ_REG_NOSUB) ? 0 : 1);
    case ')':
        return retv(v, ')', c);
    case '[':
        return bracketopen(v);
    case '.':
        return ret(v, '.');
    case '^':
        return ret(v, '^');
    case '$':
        return ret(v, '$');
    case '\\':
        if (ateos(v))
            return failw(v, ZQ_REG_EESCAPE);
        // In the plain extended syntax a backslash just makes the next character ordinary, so "\d"
        // matches 'd'.
        if (!(v->cflags & ZQ_REG_ADVANCED_FEATURES))
            return retv(v, TOK_PLAIN, *v->now++);
        // The result is left in nexttype and nextvalue. An error is detected through the compile
        // state, so the return value is not needed.
        lexescape(v);
        if (ISERR(v))
            return 0;
        // The escape is replaced by its bracket text and scanning starts over on that. For "\d+"
        // the parser gets the tokens of "[[:digit:]]", then the '+' from the pattern.
        if (v->nexttype == TOK_CLASS_ESCAPE) {
            switch (v->nextvalue) {
            case 'd':
                lexnest(v, backd, endof(backd));
                break;
            case 'D':
                lexnest(v, backD, endof(backD));
                break;
            case 's':
                lexnest(v, backs, endof(backs));
                break;
            case 'S':
                lexnest(v, backS, endof(backS));
                break;
            case 'w':
                lexnest(v, backw, endof(backw));
                break;
            case 'W':
                lexnest(v, backW, endof(backW));
                break;
            default:
                return failw(v, ZQ_REG_ASSERT);
            }
            return 2;
        }
        return 1;
    default:
        return retv(v, TOK_PLAIN, c);
    }
}

/* Inside a bracket expression.  Returns 2 to rescan. */
int bracketnext(CompileState *v, zq_wchar c)
{
    switch (c) {
    case ']':
        // A ']' directly after the opening is a member of the set, not its end.
        if (v->lasttype == '[')
            return retv(v, TOK_PLAIN, c);
        // The previous context is not stored; it is rebuilt from the flags, which prefixes() has
        // settled by this time.
        v->lexcon = (v->cflags & ZQ_REG_EXTENDED) ? LEX_ERE : LEX_BRE;
        return ret(v, ']');
    case '\\':
        // In the basic and extended syntaxes a backslash has no special meaning within brackets.
        if (!(v->cflags & ZQ_REG_ADVANCED_FEATURES))
            return retv(v, TOK_PLAIN, c);
        if (ateos(v))
            return failw(v, ZQ_REG_EESCAPE);
        lexescape(v);
        if (ISERR(v))
            return 0;
        // Only a single character or a class can be a member of a set, so constraints such as \y
        // and back references are errors here.
        switch (v->nexttype) {
        case TOK_PLAIN:
            return 1;
        case TOK_CLASS_ESCAPE:
            switch (v->nextvalue) {
            case 'd':
                lexnest(v, brbackd, endof(brbackd));
                return 2;
            case 's':
                lexnest(v, brbacks, endof(brbacks));
                return 2;
            case 'w':
                lexnest(v, brbackw, endof(brbackw));
                return 2;
            // \D, \S and \W end up here: a complement cannot be written as an item inside the open
            // bracket.
            default:
                return failw(v, ZQ_REG_EESCAPE);
            }
        default:
            return failw(v, ZQ_REG_EESCAPE);
        }
    case '-':
        // Literal when first or last, as in "[-a]" and "[a-]"; anywhere else it is the range
        // operator.
        if (v->lasttype == '[' || next1(v, ']'))
            return retv(v, TOK_PLAIN, c);
        return retv(v, TOK_RANGE, c);
    case '[':
        if (ateos(v))
            return failw(v, ZQ_REG_EBRACK);
        switch (*v->now++) {
        case '.':
            v->lexcon = LEX_COLLATING;
            return ret(v, TOK_COLLATING);
        case '=':
            v->lexcon = LEX_EQUIVCLASS;
            return ret(v, TOK_EQUIVCLASS);
        case ':':
            v->lexcon = LEX_CHARCLASS;
            return ret(v, TOK_CHARCLASS);
        default:
            // A lone '[' is an ordinary member, so "[[a]" is the set of '[' and 'a'.
            v->now--; /* the next character is read as the next token */
            return retv(v, TOK_PLAIN, c);
        }
    default:
        return retv(v, TOK_PLAIN, c);
    }
}

} // namespace

// Keeps the first error, since later ones are often its consequence. Setting TOK_EOS makes a
// parser that looks at the current token see the end of the input.
void reg_seterr(CompileState *v, int err)
{
    if (v->err == 0)
        v->err = err;
    v->nexttype = TOK_EOS;
}

void lexstart(CompileState *v)
{
    // Must come first, as the directors and options can change the flags that pick the context
    // below.
    prefixes(v);
    if (ISERR(v))
        return;

    // Literal is tested before extended because a set ZQ_REG_EXTENDED bit must not override it.
    if (v->cflags & ZQ_REG_LITERAL)
        v->lexcon = LEX_LITERAL;
    else if (v->cflags & ZQ_REG_EXTENDED)
        v->lexcon = LEX_ERE;
    else
        v->lexcon = LEX_BRE;

    // next() moves this into lasttype, which is how the basic syntax recognizes a leading '*' or
    // '^'.
    v->nexttype = TOK_START;
    next(v);
}

// Lets the parser read the definition of a word character as if it stood in the pattern; later
// calls of next() deliver its tokens and then return to the saved place. No nested scan may be in
// progress.
void lexword(CompileState *v) { lexnest(v, backw, endof(backw)); }

int next(CompileState *v)
{
    // Once an error is recorded, further calls consume nothing.
    if (ISERR(v))
        return 0;

    // Taken once per call, outside the loop. A class escape overwrites nexttype before the rescan,
    // and lasttype must still name the last token actually delivered.
    v->lasttype = v->nexttype;

    for (;;) {
        /* end of a nested constant string: resume the pattern */
        if (v->savenow != nullptr && ateos(v)) {
            v->now = v->savenow;
            v->stop = v->savestop;
            // Clearing the saved pointers marks the nested scan as over; otherwise reaching the
            // real end of the pattern would jump back here again.
            v->savenow = v->savestop = nullptr;
        }

        if (v->cflags & ZQ_REG_EXPANDED_SYNTAX) {
            // White space is insignificant between tokens and within bounds, but inside brackets
            // and in literal patterns it is data.
            switch (v->lexcon) {
            case LEX_ERE:
            case LEX_BRE:
            case LEX_ERE_BOUND:
            case LEX_BRE_BOUND:
                skip(v);
                break;
            default:
                break;
            }
        }

        if (ateos(v)) {
            // What the end means depends on what is open: outside brackets and bounds it is a
            // normal end, otherwise the brace or bracket was not closed.
            switch (v->lexcon) {
            case LEX_ERE:
            case LEX_BRE:
            case LEX_LITERAL:
                return ret(v, TOK_EOS);
            case LEX_ERE_BOUND:
            case LEX_BRE_BOUND:
                return failw(v, ZQ_REG_EBRACE);
            default:
                return failw(v, ZQ_REG_EBRACK);
            }
        }

        // Consumed before dispatch, so in the functions below v->now already points past c.
        zq_wchar c = *v->now++;
        int r;

        switch (v->lexcon) {
        case LEX_LITERAL:
            return retv(v, TOK_PLAIN, c);

        case LEX_ERE_BOUND:
        case LEX_BRE_BOUND:
            // Each digit is a token of its own: "{12}" gives 1 and then 2.
            if (c >= '0' && c <= '9')
                return retv(v, TOK_DIGIT, c - '0');
            if (c == ',')
                return ret(v, ',');
            if (v->lexcon == LEX_ERE_BOUND && c == '}') {
                v->lexcon = LEX_ERE;
                // A '?' right after the bound makes it non-greedy, with the same 0 and 1 values as
                // the other quantifiers.
                if ((v->cflags & ZQ_REG_ADVANCED_FEATURES) && next1(v, '?')) {
                    v->now++;
                    return retv(v, '}', 0);
                }
                return retv(v, '}', 1);
            }
            // The basic syntax closes a bound with "\}" and has no non-greedy form.
            if (v->lexcon == LEX_BRE_BOUND && c == '\\' && next1(v, '}')) {
                v->now++;
                v->lexcon = LEX_BRE;
                return retv(v, '}', 1);
            }
            return failw(v, ZQ_REG_BADBR);

        case LEX_BRACKET:
            r = bracketnext(v, c);
            break;

        case LEX_COLLATING:
        case LEX_EQUIVCLASS:
        case LEX_CHARCLASS: {
            zq_wchar closer = v->lexcon == LEX_COLLATING    ? '.'
                              : v->lexcon == LEX_EQUIVCLASS ? '='
                                                            : ':';
            // The closing character counts only together with ']', so it can itself be named: in
            // "[[...]]" the middle dot is the element and the last one ends the item.
            if (c == closer && next1(v, ']')) {
                v->now++;
                // Only the item is finished; the bracket expression around it stays open.
                v->lexcon = LEX_BRACKET;
                return retv(v, TOK_ITEM_END, c);
            }
            return retv(v, TOK_PLAIN, c);
        }

        case LEX_ERE:
            r = erenext(v, c);
            break;

        case LEX_BRE:
            r = brenext(v, c);
            break;

        default:
            return failw(v, ZQ_REG_ASSERT);
        }

        // The value 2 means input was consumed or replaced without producing a token. Going round
        // the loop repeats the end and white space handling on the new position.
        if (r != 2)
            return ISERR(v) ? 0 : 1;
        /* a class escape or a comment: read the token again */
    }
}

} // namespace zq_regex
