/*
 * Internal structures of the regular-expression engine, shared by its
 * modules.  Nothing here is visible to callers of regex.h.
 *
 * Compilation: the lexer feeds the parser, which builds the main NFA (states
 * joined by arcs labelled with colors) and the subexpression tree.  The color
 * map splits the character space as the parser meets characters, so that
 * every set the pattern mentions is a union of colors.  Each tree node and
 * each lookahead constraint then gets its own optimised, compacted copy of
 * its part of the NFA, and the whole NFA with a leading "any prefix" loop
 * becomes the search NFA.  Execution runs the compact NFAs as lazily built
 * DFAs and, when groups are wanted, splits the match along the tree.
 */
#ifndef ZQ_TYPES_REGEX_REGGUTS_H
#define ZQ_TYPES_REGEX_REGGUTS_H

#include <cstddef>
#include <cstdint>

#include "server/foundation/c.h"
#include "server/types/regex/regex.h"

namespace zq_regex {

/*
 * Limits that keep hostile patterns from exhausting the stack or memory.
 * Past the nesting or memory limit compilation fails with ZQ_REG_ESPACE,
 * past the state or arc count of one NFA, or the arcs made in all, with
 * ZQ_REG_ETOOBIG (the last bounds the time spent however arcs come and go).
 */
constexpr int REG_MAX_NESTING = 1000;                   /* parser recursion depth */
constexpr size_t REG_MAX_NFA_BYTES = 256u * 1024 * 1024; /* live NFA states and arcs */
constexpr size_t REG_MAX_STATES = 100000;               /* live states of one NFA */
constexpr size_t REG_MAX_ARCS = 1000000;                /* live arcs of one NFA */
constexpr size_t REG_MAX_ARC_WORK = 20000000;           /* arcs made in one compilation */

/* ---------- colors ---------- */

typedef int16_t color;
constexpr color COLORLESS = -1;
constexpr color WHITE = 0;
/* Colors are 16-bit: at most 32767 of them (0 .. 32766); more is ZQ_REG_ESPACE. */
constexpr int MAX_COLORS = 32767;

struct NfaArc;
struct NfaState;
struct Nfa;
struct CompileState;

/* ColorDesc flags */
constexpr int FREECOL = 0x1;
constexpr int PSEUDO = 0x2;

struct ColorDesc {
    uint32_t nchrs;  /* characters of this color */
    color sub;       /* open subcolor, or COLORLESS; free-chain link when free */
    NfaArc *arcs;    /* main-NFA arcs of this color */
    int flags;
    color *block;    /* solid bottom block of this color, or null */
};

constexpr int BYTTAB = 256;

/*
 * Four-level lookup tree over the bytes of a character, most significant
 * first.  Fill blocks are shared by every path not yet changed; solid blocks
 * are shared bottom blocks of one color.  Both are copied before a change.
 */
struct ColorMap {
    CompileState *v; /* for error reporting; null after compilation */
    size_t ncds;     /* descriptor slots */
    size_t max;      /* highest color in use */
    color free_;     /* head of the free-descriptor chain (0 = empty) */
    ColorDesc *cd;
    ColorDesc cdspace[10];
    color *opensubs; /* colors with an open subcolor, for okcolors */
    size_t nopensubs;
    size_t opensubspace;
    color fill3[BYTTAB];     /* bottom fill block, WHITE's solid block */
    color *fill2[BYTTAB];    /* level-2 fill block */
    color **fill1[BYTTAB];   /* level-1 fill block */
    color ***top[BYTTAB];    /* level 0 */
};

static inline color getcolor(const ColorMap *cm, zq_wchar c)
{
    return cm->top[c >> 24][(c >> 16) & 0xFF][(c >> 8) & 0xFF][c & 0xFF];
}

static inline bool unusedcolor(const ColorDesc *cd) { return (cd->flags & FREECOL) != 0; }

/* ---------- NFA ---------- */

enum ArcKind : int {
    ARC_PLAIN = 'p',
    ARC_AHEAD = '>',
    ARC_BEHIND = '<',
    ARC_BOS = '^',
    ARC_EOS = '$',
    ARC_LACON = 'L',
    ARC_EMPTY = 'n',
};

struct NfaArc {
    int type;   /* ArcKind, 0 when on a free list */
    int co;     /* color, anchor value or constraint index */
    NfaState *from;
    NfaState *to;
    NfaArc *outchain, *outchainRev; /* from-state's out-arcs */
    NfaArc *inchain, *inchainRev;   /* to-state's in-arcs */
    NfaArc *colorchain, *colorchainRev; /* color's arcs (main NFA only) */
};

constexpr int ABSIZE = 10;

struct ArcBatch {
    ArcBatch *next;
    NfaArc a[ABSIZE];
};

constexpr int FREESTATE = -1;

struct NfaState {
    int no;      /* number, FREESTATE once released */
    int flag;    /* nonzero for pre and post only */
    int nins;
    NfaArc *ins;
    int nouts;
    NfaArc *outs;
    NfaArc *free_;   /* free arcs of this state */
    NfaState *tmp;   /* scratch for traversals */
    NfaState *next;  /* chain of states */
    NfaState *prev;
    int noas;        /* inline arcs handed out */
    ArcBatch oas;    /* inline batch; further batches chained from it */
};

struct Nfa {
    NfaState *pre, *init, *final_, *post;
    int nstates;     /* next state number */
    NfaState *states;
    NfaState *slast;
    NfaState *free_;
    ColorMap *cm;
    color bos[2];
    color eos[2];
    CompileState *v;
    Nfa *parent;
    size_t live_states; /* states on the chain (capped at REG_MAX_STATES) */
    size_t live_arcs;   /* arcs of those states (capped at REG_MAX_ARCS) */
};

/*
 * A growable stack of state pointers for the iterative traversals (malloc,
 * so that a failure sets ZQ_REG_ESPACE instead of throwing).
 */
struct StateStack {
    NfaState **items = nullptr;
    size_t n = 0;
    size_t space = 0;

    bool push(Nfa *nfa, NfaState *s);
    NfaState *pop() { return items[--n]; }
    NfaState *top() { return items[n - 1]; }
    StateStack() = default;
    StateStack(const StateStack &) = delete;
    StateStack &operator=(const StateStack &) = delete;
    ~StateStack();
};

/* compact NFA */
struct CArc {
    int co;  /* color; ncolors + index for a lookahead constraint */
    int to;
};

constexpr int HASLACONS = 0x1;

struct CompactNfa {
    int nstates; /* 0 = empty */
    int ncolors;
    int flags;
    int pre;
    int post;
    color bos[2];
    color eos[2];
    CArc **states;
    CArc *arcs;
};

/* ---------- subexpression tree ---------- */

constexpr int SUBRE_LONGER = 0x01;
constexpr int SUBRE_SHORTER = 0x02;
constexpr int SUBRE_MIXED = 0x04;
constexpr int SUBRE_CAP = 0x08;
constexpr int SUBRE_BACKR = 0x10;
constexpr int SUBRE_INUSE = 0x40;

static inline int PREF(int f) { return f & (SUBRE_LONGER | SUBRE_SHORTER); }
static inline int UP(int f)
{
    return (f & ~(SUBRE_LONGER | SUBRE_SHORTER)) |
           (((f & SUBRE_LONGER) && (f & SUBRE_SHORTER)) ? SUBRE_MIXED : 0);
}
static inline bool MESSY(int f) { return (f & (SUBRE_MIXED | SUBRE_CAP | SUBRE_BACKR)) != 0; }
static inline int COMBINE(int a, int b) { return UP(a | b) | (PREF(a) ? PREF(a) : PREF(b)); }

constexpr int DUPINF = 256; /* unbounded repetition */
constexpr int DUPMAX = 255;

/*
 * Tree node kinds: '=' terminal, '.' concatenation (left then right), '|'
 * alternation (branch in left, next alternation node in right), '(' capturing
 * group (contents in left), 'b' back reference (min, max: its repetitions),
 * '*' iteration (left: one iteration, min, max: the repetitions; the node's
 * own fragment is the repeated copy, and the child's fragment is the single
 * iteration, left detached in the main NFA for the child's compact NFA).
 */
struct SubreNode {
    char op;     /* '=' '.' '|' '(' 'b' '*' */
    int flags;
    int retry;   /* preorder number, slot in the retry memory */
    int subno;   /* group number; polarity for a lookahead entry */
    short min;
    short max;
    SubreNode *left;
    SubreNode *right;
    NfaState *begin;
    NfaState *end;
    CompactNfa cnfa;
    SubreNode *chain;
};

/* ---------- character vectors ---------- */

struct CharVector {
    int nchrs;
    int chrspace;
    zq_wchar *chrs;
    int nranges;
    int rangespace;
    zq_wchar *ranges; /* pairs */
};

/* ---------- the compiled program ---------- */

typedef int (*RegexCompare)(const zq_wchar *, const zq_wchar *, size_t);

struct RegexProgram {
    int cflags;
    int features;
    size_t nsub;
    SubreNode *tree;
    int ntree;           /* tree nodes + 1: size of the retry memory */
    CompactNfa search;
    RegexCompare compare;
    SubreNode *lacons;   /* slot 0 unused */
    int nlacons;
    ColorMap cmap;
};

/* ---------- compile state ---------- */

enum LexContext {
    LEX_ERE = 1,
    LEX_BRE,
    LEX_LITERAL,
    LEX_ERE_BOUND,
    LEX_BRE_BOUND,
    LEX_BRACKET,
    LEX_COLLATING,
    LEX_EQUIVCLASS,
    LEX_CHARCLASS,
};

/* Token kinds beyond the single-character ones ('(' ')' '[' ... ) */
enum TokenKind {
    TOK_START = 256,
    TOK_EOS,
    TOK_PLAIN,
    TOK_DIGIT,
    TOK_BACKREF,
    TOK_COLLATING,
    TOK_EQUIVCLASS,
    TOK_CHARCLASS,
    TOK_ITEM_END,
    TOK_RANGE,
    TOK_LOOKAHEAD,
    TOK_WORD_BOUNDARY,
    TOK_NOT_WORD_BOUNDARY,
    TOK_STRING_BEGIN,
    TOK_STRING_END,
    TOK_CLASS_ESCAPE, /* internal to the lexer: \d \D \s \S \w \W */
};

constexpr int NSUBS_INLINE = 10;

struct CompileState {
    zq_regex_t *re;
    const zq_wchar *now;      /* scan position */
    const zq_wchar *stop;     /* end of text being scanned */
    const zq_wchar *savenow;  /* saved pattern position during nested scanning */
    const zq_wchar *savestop;
    int err;
    int cflags;
    int lasttype;
    int nexttype;
    zq_wchar nextvalue;
    int lexcon;
    int nsubexp;              /* groups opened so far */
    SubreNode **subs;         /* completed groups */
    size_t nsubs;
    SubreNode *sub10[NSUBS_INLINE];
    Nfa *nfa;
    ColorMap *cm;
    color nlcolor;
    NfaState *wordchrs;
    SubreNode *tree;
    SubreNode *treechain;
    SubreNode *treefree;
    int ntree;
    CharVector *cv;
    SubreNode *lacons;
    int nlacons;
    int depth;                /* parser recursion depth */
    size_t nfabytes;          /* live NFA memory */
    size_t arcswork;          /* arcs created so far, all NFAs together */
};

static inline bool ISERR(const CompileState *v) { return v->err != 0; }

/* Record an error: the first one wins, and the token stream ends. */
void reg_seterr(CompileState *v, int err);

/* Poll the cancel hook; true (and ZQ_REG_CANCEL recorded) when asked to stop. */
bool reg_cancel_requested();

/* lexer (regc_lex.cpp) */
void lexstart(CompileState *v);
int next(CompileState *v);
void lexword(CompileState *v);

/* parser (regc_parse.cpp) */
SubreNode *parse(CompileState *v, int stopper, int type, NfaState *init, NfaState *final_);
void freesubre(CompileState *v, SubreNode *sr);
int numst(SubreNode *t, int start);
void markst(SubreNode *t);
void cleanst(CompileState *v);
constexpr int PARSE_PLAIN = 'p';
constexpr int PARSE_LACON = 'a';

/* color map (regc_color.cpp) */
void initcm(CompileState *v, ColorMap *cm);
void freecm(ColorMap *cm);
color maxcolor(ColorMap *cm);
color pseudocolor(ColorMap *cm);
color subcolor(ColorMap *cm, zq_wchar c);
void subrange(CompileState *v, zq_wchar from, zq_wchar to, NfaState *lp, NfaState *rp);
void okcolors(Nfa *nfa, ColorMap *cm);
void colorchain(ColorMap *cm, NfaArc *a);
void uncolorchain(ColorMap *cm, NfaArc *a);
void rainbow(Nfa *nfa, ColorMap *cm, int type, color but, NfaState *from, NfaState *to);
void colorcomplement(Nfa *nfa, ColorMap *cm, int type, NfaState *of, NfaState *from,
                     NfaState *to);

/* NFA editing and the compact form (regc_nfa.cpp) */
Nfa *newnfa(CompileState *v, ColorMap *cm, Nfa *parent);
void freenfa(Nfa *nfa);
NfaState *newstate(Nfa *nfa);
void freestate(Nfa *nfa, NfaState *s);
void dropstate(Nfa *nfa, NfaState *s);
void newarc(Nfa *nfa, int t, int co, NfaState *from, NfaState *to);
void newarc_unchecked(Nfa *nfa, int t, int co, NfaState *from, NfaState *to);
bool arcbetween(NfaState *from, NfaState *to);
void freearc(Nfa *nfa, NfaArc *a);
/* An out-arc of s of that type and color, or null; nothing in the compiler needs it. */
NfaArc *findarc(NfaState *s, int type, int co);
void cparc(Nfa *nfa, NfaArc *oa, NfaState *from, NfaState *to);
void moveins(Nfa *nfa, NfaState *oldState, NfaState *newState);
void copyins(Nfa *nfa, NfaState *oldState, NfaState *newState);
void moveouts(Nfa *nfa, NfaState *oldState, NfaState *newState);
void copyouts(Nfa *nfa, NfaState *oldState, NfaState *newState);
void cloneouts(Nfa *nfa, NfaState *old, NfaState *from, NfaState *to, int type);
void delsub(Nfa *nfa, NfaState *lp, NfaState *rp);
void dupnfa(Nfa *nfa, NfaState *start, NfaState *stop, NfaState *from, NfaState *to);
void specialcolors(Nfa *nfa);
bool nfa_cancelled(Nfa *nfa);
void compact(Nfa *nfa, CompactNfa *cnfa);
void freecnfa(CompactNfa *cnfa);
void makesearch(CompileState *v, Nfa *nfa);

/* NFA optimisation (regc_optimize.cpp) */
int optimize(Nfa *nfa);

/* character sets (regc_cvec.cpp) */
CharVector *newcvec(int nchrs, int nranges);
void freecvec(CharVector *cv);
/* Membership test of a set; the compiler itself does not need it. */
bool haschr(const CharVector *cv, zq_wchar c);
zq_wchar element(CompileState *v, const zq_wchar *startp, const zq_wchar *endp);
CharVector *range(CompileState *v, zq_wchar a, zq_wchar b, bool cases);
CharVector *eclass(CompileState *v, zq_wchar c, bool cases);
CharVector *cclass(CompileState *v, const zq_wchar *startp, const zq_wchar *endp, bool cases);
CharVector *allcases(CompileState *v, zq_wchar c);
int reg_cmp(const zq_wchar *x, const zq_wchar *y, size_t len);
int reg_casecmp(const zq_wchar *x, const zq_wchar *y, size_t len);

/* ---------- execution ---------- */

struct LazyDfa;

/* Room for a small DFA inside the per-call match state (no malloc). */
struct alignas(16) DfaArea {
    unsigned char bytes[8192];
};

struct MatchState {
    zq_regex_t *re;
    RegexProgram *g;
    int eflags;
    size_t nmatch;
    zq_regmatch_t *pmatch;
    const zq_wchar *start;        /* subject start */
    const zq_wchar *search_start; /* where matches may begin */
    const zq_wchar *stop;         /* subject end */
    int err;
    int *mem;                     /* retry memory, back references only */
    int depth;                    /* dissection recursion depth */
    DfaArea dfa1;
    DfaArea dfa2;
};

static inline bool ISERR(const MatchState *v) { return v->err != 0; }
static inline void reg_seterr(MatchState *v, int e)
{
    if (v->err == 0)
        v->err = e;
}

/* lazy DFA (rege_dfa.cpp) */
LazyDfa *newdfa(MatchState *v, CompactNfa *cnfa, ColorMap *cm, DfaArea *area);
void freedfa(LazyDfa *d);
const zq_wchar *longest(MatchState *v, LazyDfa *d, const zq_wchar *start, const zq_wchar *stop);
const zq_wchar *shortest(MatchState *v, LazyDfa *d, const zq_wchar *start, const zq_wchar *min,
                         const zq_wchar *max, const zq_wchar **coldp);

} // namespace zq_regex

#endif
