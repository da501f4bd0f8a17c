/*
 * Random patterns checked against a tiny set-based matcher.
 *
 * Patterns use a, b, ".", groups, "|", and the greedy "*", "+", "?".  For
 * such patterns the engine's answer is fully determined: the match starts
 * leftmost and ends as late as possible; in "(X)(Y)" the first part takes
 * the longest span that still lets the second part match; in "(X)\1" the
 * match is the leftmost start and longest end whose text splits into a word
 * of X followed by a copy of it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "tests/unit/regex/regex_test_util.h"

namespace {

using namespace rx;

// Quantifier nodes hold their operand in a and leave b null; 's' and '|' use both children. ends()
// relies on this and dereferences the children its kind needs without a null check.
struct Node {
    explicit Node(char k) : kind(k) {}
    char kind; /* 'c' char, '.' any, 'e' empty, 's' sequence, '|', '*', '+', '?' */
    char c = 0;
    std::unique_ptr<Node> a, b;
};
using NodeP = std::unique_ptr<Node>;

// Recursive descent with one shared cursor: alt() calls seq(), which calls qatom(), then atom(),
// which returns to alt() inside parentheses. Nothing reports errors, so p must be well formed, as
// randomPattern() makes it.
struct Parser {
    std::string p;
    size_t pos = 0;

    NodeP atom()
    {
        if (p[pos] == '(') {
            pos++;
            NodeP n = alt();
            // alt() returns with the cursor on the closing parenthesis; without this step the
            // enclosing seq() would take it for its own end.
            pos++; /* ")" */
            return n;
        }
        NodeP n(new Node(p[pos] == '.' ? '.' : 'c'));
        n->c = p[pos++];
        return n;
    }
    NodeP qatom()
    {
        NodeP a = atom();
        // The loop would nest stacked quantifiers, but randomPattern() never puts two in a row.
        while (pos < p.size() && (p[pos] == '*' || p[pos] == '+' || p[pos] == '?')) {
            NodeP n(new Node(p[pos++]));
            n->a = std::move(a);
            a = std::move(n);
        }
        return a;
    }
    NodeP seq()
    {
        // Starting from an empty node lets an empty branch parse and needs no special first item:
        // "ab" becomes s(s(e,a),b).
        NodeP r(new Node('e'));
        while (pos < p.size() && p[pos] != '|' && p[pos] != ')') {
            NodeP n(new Node('s'));
            n->a = std::move(r);
            n->b = qatom();
            r = std::move(n);
        }
        return r;
    }
    NodeP alt()
    {
        NodeP r = seq();
        while (pos < p.size() && p[pos] == '|') {
            pos++;
            NodeP n(new Node('|'));
            n->a = std::move(r);
            n->b = seq();
            r = std::move(n);
        }
        return r;
    }
};

/* every end position of a match of n starting at p */
std::set<int> ends(const Node *n, const std::string &s, int p)
{
    std::set<int> out;
    switch (n->kind) {
    case 'e':
        out.insert(p);
        break;
    case 'c':
        if (p < (int)s.size() && s[p] == n->c)
            out.insert(p + 1);
        break;
    case '.':
        if (p < (int)s.size())
            out.insert(p + 1);
        break;
    case 's':
        // Each end of the left part is tried as a start of the right part, so no split is missed.
        for (int q : ends(n->a.get(), s, p))
            for (int r : ends(n->b.get(), s, q))
                out.insert(r);
        break;
    case '|':
        out = ends(n->a.get(), s, p);
        for (int r : ends(n->b.get(), s, p))
            out.insert(r);
        break;
    case '?':
        out = ends(n->a.get(), s, p);
        out.insert(p);
        break;
    default: { /* '*' and '+' */
        // Breadth-first closure over positions. seen admits each end once, so a body that matches
        // empty cannot loop for ever. For "a*" on "aab" from 0 the frontier goes {0}, {1}, {2},
        // {}, giving ends {0,1,2}; "a+" would give {1,2}. The start is left out of seen so that
        // "+" over an empty-matching body still reports it.
        std::set<int> frontier = {p}, seen;
        if (n->kind == '*')
            out.insert(p);
        while (!frontier.empty()) {
            std::set<int> next;
            for (int q : frontier)
                for (int r : ends(n->a.get(), s, q))
                    if (seen.insert(r).second) {
                        out.insert(r);
                        next.insert(r);
                    }
            frontier = next;
        }
    }
    }
    return out;
}

// A linear congruential generator with a fixed seed per test, so a failing case comes back on
// every run. n must be positive.
struct Rand {
    unsigned x;
    int next(int n)
    {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat with short periods, so the upper ones are used.
        return (int)((x >> 16) % (unsigned)n);
    }
};

/* a well-formed random pattern of up to len tokens */
std::string randomPattern(Rand &r, int len)
{
    static const char *const tokens[] = {"a", "b", ".", "(", ")", "|", "*", "+", "?"};
    std::string p;
    int depth = 0;
    bool afterOpen = true, afterQuant = false;
    for (int i = 0; i < len; i++) {
        std::string t = tokens[r.next(9)];
        bool quant = t == "*" || t == "+" || t == "?";
        // A rejected token still uses up its turn. The tests keep out empty groups and branches,
        // "(?", which would open special syntax, and doubled quantifiers, where "*?" would mean
        // non-greedy and "**" is an error.
        if ((t == ")" && (depth == 0 || afterOpen)) || (quant && (afterOpen || afterQuant)) ||
            (t == "|" && afterOpen))
            continue;
        depth += (t == "(") - (t == ")");
        p += t;
        afterOpen = t == "(" || t == "|";
        afterQuant = quant;
    }
    // A pattern cut off after "(" or "|" gets an operand before its groups are closed: "(a|" ends
    // as "(a|a)".
    if (afterOpen)
        p += "a";
    while (depth-- > 0)
        p += ")";
    return p;
}

std::string randomSubject(Rand &r)
{
    std::string s;
    int n = r.next(8);
    // The patterns never name "c", so only "." can match it.
    for (int i = 0; i < n; i++)
        s += "abc"[r.next(3)];
    return s;
}

std::string pos(int so, int eo) { return "(" + std::to_string(so) + "," + std::to_string(eo) + ")"; }

/* "(" becomes "(?:": only the outer groups capture */
std::string nonCapturing(const std::string &p)
{
    std::string out;
    for (char c : p) {
        out += c;
        if (c == '(')
            out += "?:";
    }
    return out;
}

TEST(RegexProperty, WholeMatchIsLeftmostLongest)
{
    Rand r{1};
    for (int i = 0; i < 3000; i++) {
        std::string p = randomPattern(r, 1 + r.next(10));
        std::string s = randomSubject(r);
        Parser parser{p};
        NodeP tree = parser.alt();
        std::string want = "nomatch";
        // st runs up to the subject's size inclusive, because an empty match may sit at the very
        // end.
        for (int st = 0; st <= (int)s.size(); st++) {
            std::set<int> e = ends(tree.get(), s, st);
            if (!e.empty()) {
                // The set is sorted, so its last element is the longest match from this start.
                want = pos(st, *e.rbegin());
                break;
            }
        }
        ASSERT_EQ(run(p, ADVANCED, s, 1), want) << p << " on " << s;
    }
}

TEST(RegexProperty, ConcatenationGivesTheLeftPartTheLongestSpan)
{
    Rand r{2};
    for (int i = 0; i < 2000; i++) {
        std::string p1 = randomPattern(r, 1 + r.next(8));
        std::string p2 = randomPattern(r, 1 + r.next(6));
        std::string s = randomSubject(r);
        Parser a{p1}, b{p2};
        NodeP t1 = a.alt(), t2 = b.alt();
        std::string want = "nomatch";
        for (int st = 0; st <= (int)s.size(); st++) {
            // The overall end must be settled first, since it limits which splits count. For "a*"
            // then "ab" on "aab", the left part alone could reach 2, but only a split at 1 gives
            // end 3, so the answer is (0,3)(0,1)(1,3).
            int end = -1, mid = -1;
            for (int m : ends(t1.get(), s, st))
                for (int e : ends(t2.get(), s, m))
                    end = std::max(end, e);
            if (end < 0)
                continue;
            for (int m : ends(t1.get(), s, st))
                if (ends(t2.get(), s, m).count(end))
                    mid = std::max(mid, m);
            want = pos(st, end) + pos(st, mid) + pos(mid, end);
            break;
        }
        std::string full = "(" + nonCapturing(p1) + ")(" + nonCapturing(p2) + ")";
        ASSERT_EQ(run(full, ADVANCED, s, 3), want) << full << " on " << s;
    }
}

TEST(RegexProperty, BackReferenceRepeatsTheGroupText)
{
    Rand r{3};
    for (int i = 0; i < 2000; i++) {
        std::string p = randomPattern(r, 1 + r.next(8));
        std::string s = randomSubject(r);
        Parser parser{p};
        NodeP tree = parser.alt();
        std::string want = "nomatch";
        // Starts ascend and ends descend, so the first hit is the leftmost start with its longest
        // end; setting want stops both loops.
        for (int st = 0; st <= (int)s.size() && want == "nomatch"; st++)
            for (int e = (int)s.size(); e >= st && want == "nomatch"; e--)
                for (int j : ends(tree.get(), s, st)) {
                    int len = j - st;
                    // The copy must be as long as the word, so j is the midpoint of st and e. For
                    // "a*" on "aaab", e=4 fails as "aa" differs from "ab", e=3 has no midpoint,
                    // and e=2 splits at 1, giving (0,2).
                    if (j <= e && e - j == len && s.compare(st, len, s, j, len) == 0) {
                        want = pos(st, e);
                        break;
                    }
                }
        // Groups inside p may capture here: the outer parenthesis opens first, so it stays number
        // 1, and only the whole match is compared.
        ASSERT_EQ(run("(" + p + ")\\1", ADVANCED, s, 1), want) << p << " on " << s;
    }
}

} // namespace
