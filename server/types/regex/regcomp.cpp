/*
 * Regular-expression compilation driver: zq_regcomp and zq_regfree.
 *
 * Runs the steps in order (lexer start, newline color, parse, special
 * colors, tree numbering and cleanup, one compact NFA per tree node and per
 * lookahead constraint, main NFA optimisation and the search NFA) and fills
 * the handle.  Every step does nothing once an error is recorded; the first
 * error wins, and everything built so far is released before returning.
 */
#include <cstdlib>
#include <cstring>

#include "server/types/regex/regguts.h"

namespace zq_regex
{
namespace
{
void rfree(zq_regex_t *re);
} // namespace
} // namespace zq_regex

bool (*zq_regex_cancel_hook)(void) = nullptr;

namespace zq_regex {

bool reg_cancel_requested() { return zq_regex_cancel_hook != nullptr && zq_regex_cancel_hook(); }

namespace {

/* Give node t its own optimised, compacted copy of its fragment. */
int nfanode(CompileState *v, SubreNode *t)
{
    int ret = 0;
    Nfa *nfa = newnfa(v, v->cm, v->nfa);

    if (nfa == nullptr)
        return 0;
    dupnfa(nfa, t->begin, t->end, nfa->init, nfa->final_);
    if (!ISERR(v)) {
        specialcolors(nfa);
        ret = optimize(nfa);
    }
    if (!ISERR(v))
        compact(nfa, &t->cnfa);
    freenfa(nfa);
    return ret;
}

/*
 * Every node of the tree that execution runs on its own; returns the root's
 * feature bits.  The alternatives after the first in an alternation chain
 * are only ever run through their branches, so they get no NFA of their own
 * (each would otherwise hold a copy of the whole rest of the alternation).
 */
int nfatree(CompileState *v, SubreNode *t)
{
    int ret = 0;
    SubreNode *root = t;
    bool needed = true;

    for (; t != nullptr && !ISERR(v); t = t->right) {
        if (t->left != nullptr)
            nfatree(v, t->left);
        if (ISERR(v))
            break;
        if (needed) {
            int r = nfanode(v, t);
            if (t == root)
                ret = r;
        }
        needed = (t->op != '|');
        if (reg_cancel_requested())
            reg_seterr(v, ZQ_REG_CANCEL);
    }
    return ret;
}

/* Release the compile state; on failure, also the partly built program. */
int freev(CompileState *v, int err)
{
    if (v->subs != v->sub10)
        free(v->subs);
    /* the NFA before the program: its arcs are on the program's color chains */
    if (v->nfa != nullptr)
        freenfa(v->nfa);
    if (v->treechain != nullptr)
        cleanst(v);
    if (v->cv != nullptr)
        freecvec(v->cv);
    if (v->lacons != nullptr) {
        /* still owned here only when the program never took them */
        for (int i = 1; i < v->nlacons; i++)
            if (v->lacons[i].cnfa.nstates != 0)
                freecnfa(&v->lacons[i].cnfa);
        free(v->lacons);
    }
    if (v->re != nullptr && err != 0)
        rfree(v->re);
    return err;
}

} // namespace

namespace
{

/* compile driver (regcomp.cpp) */
void rfree(zq_regex_t *re)
{
    if (re == nullptr || re->re_validity != ZQ_REG_MAGIC)
        return;

    RegexProgram *g = re->re_program;
    re->re_validity = 0;
    re->re_program = nullptr;
    re->re_release = nullptr;
    if (g == nullptr)
        return;

    freecm(&g->cmap);
    if (g->tree != nullptr)
        freesubre(nullptr, g->tree);
    if (g->lacons != nullptr) {
        for (int i = 1; i < g->nlacons; i++)
            if (g->lacons[i].cnfa.nstates != 0)
                freecnfa(&g->lacons[i].cnfa);
        free(g->lacons);
    }
    if (g->search.nstates != 0)
        freecnfa(&g->search);
    free(g);
}

} // namespace

} // namespace zq_regex

using namespace zq_regex;

int zq_regcomp(zq_regex_t *re, const zq_wchar *pattern, size_t len, int flags)
{
    CompileState var;
    CompileState *v = &var;
    RegexProgram *g;

    /* argument checks, before anything is done */
    if (re == nullptr || pattern == nullptr)
        return ZQ_REG_INVARG;
    if ((flags & ZQ_REG_LITERAL) &&
        (flags & (ZQ_REG_EXTENDED | ZQ_REG_ADVANCED_FEATURES | ZQ_REG_EXPANDED_SYNTAX | ZQ_REG_NEWLINE)))
        return ZQ_REG_INVARG;
    if (!(flags & ZQ_REG_EXTENDED) && (flags & ZQ_REG_ADVANCED_FEATURES))
        return ZQ_REG_INVARG;

    /* the handle */
    re->re_validity = 0;
    re->re_nsub = 0;
    re->re_features = 0;
    re->re_charwidth = (int32_t)sizeof(zq_wchar);
    re->re_program = nullptr;
    re->re_release = rfree;

    g = (RegexProgram *)malloc(sizeof(RegexProgram));
    if (g == nullptr)
        return ZQ_REG_ESPACE;
    memset(g, 0, sizeof(*g));
    g->tree = nullptr;
    g->lacons = nullptr;
    g->nlacons = 0;
    g->search.nstates = 0;

    /* the compile state */
    memset(v, 0, sizeof(*v));
    v->re = re;
    v->now = pattern;
    v->stop = pattern + len;
    v->err = 0;
    v->cflags = flags;
    v->nsubexp = 0;
    v->subs = v->sub10;
    v->nsubs = NSUBS_INLINE;
    for (int i = 0; i < NSUBS_INLINE; i++)
        v->sub10[i] = nullptr;
    v->nlcolor = COLORLESS;
    v->wordchrs = nullptr;
    v->tree = nullptr;
    v->treechain = nullptr;
    v->treefree = nullptr;
    v->cv = nullptr;
    v->lacons = nullptr;
    v->nlacons = 0;

    re->re_program = g;
    re->re_validity = ZQ_REG_MAGIC; /* so that rfree releases it on failure */

    initcm(v, &g->cmap);
    v->cm = &g->cmap;
    v->nfa = newnfa(v, v->cm, nullptr);
    if (ISERR(v))
        return freev(v, v->err);
    v->cv = newcvec(100, 20);
    if (v->cv == nullptr)
        return freev(v, ZQ_REG_ESPACE);

    /* directors and embedded options may change the flags */
    lexstart(v);
    if (ISERR(v))
        return freev(v, v->err);

    if (v->cflags & (ZQ_REG_NEWLINE_STOP | ZQ_REG_NEWLINE_ANCHOR)) {
        v->nlcolor = subcolor(v->cm, '\n');
        okcolors(v->nfa, v->cm);
    }
    if (ISERR(v))
        return freev(v, v->err);

    v->tree = parse(v, TOK_EOS, PARSE_PLAIN, v->nfa->init, v->nfa->final_);
    if (ISERR(v))
        return freev(v, v->err);

    specialcolors(v->nfa);
    if (ISERR(v))
        return freev(v, v->err);

    /* number, mark and keep only the final tree */
    v->ntree = numst(v->tree, 1);
    markst(v->tree);
    cleanst(v);
    g->tree = v->tree;

    re->re_features |= nfatree(v, v->tree);
    if (ISERR(v))
        return freev(v, v->err);

    for (int i = 1; i < v->nlacons && !ISERR(v); i++)
        nfanode(v, &v->lacons[i]);
    if (ISERR(v))
        return freev(v, v->err);

    /* the search NFA */
    (void)optimize(v->nfa);
    makesearch(v, v->nfa);
    compact(v->nfa, &g->search);
    if (ISERR(v))
        return freev(v, v->err);

    /* the program takes over what it keeps */
    g->cflags = v->cflags;
    g->features = re->re_features;
    g->nsub = (size_t)v->nsubexp;
    g->ntree = v->ntree;
    g->compare = (v->cflags & ZQ_REG_ICASE) ? reg_casecmp : reg_cmp;
    g->lacons = v->lacons;
    g->nlacons = v->nlacons;
    v->lacons = nullptr;
    v->nlacons = 0;
    re->re_nsub = (uint32_t)v->nsubexp;
    g->cmap.v = nullptr;

    return freev(v, ZQ_REG_OKAY);
}

void zq_regfree(zq_regex_t *re)
{
    if (re == nullptr)
        return;
    if (re->re_release != nullptr)
        re->re_release(re);
}
