/*
 * Regular-expression color map.
 *
 * Partitions the 32-bit character space into colors: classes of characters
 * the pattern never needs to tell apart.  All arcs carry colors.  The map
 * starts with one color (WHITE) for everything; while the parser builds an
 * atom it moves every character the atom mentions into an "open subcolor"
 * of its current color, and okcolors() then settles each split so that
 * earlier arcs keep meaning the same characters.
 *
 * Lookup is a four-level tree over the character's bytes.  Unchanged paths
 * share fill blocks, and a block of 256 characters of one color may share
 * that color's solid block; shared blocks are copied before being changed.
 */
#include <cstdlib>
#include <cstring>

#include "server/types/regex/regguts.h"

namespace zq_regex {

namespace {

inline bool cmerr(const ColorMap *cm) { return cm->v->err != 0; }
inline void cerr(ColorMap *cm, int e) { reg_seterr(cm->v, e); }

/* a new descriptor, or COLORLESS */
color newcolor(ColorMap *cm)
{
    color co;

    if (cmerr(cm))
        return COLORLESS;

    if (cm->free_ != 0) {
        co = cm->free_;
        cm->free_ = cm->cd[co].sub;
    } else if (cm->max < cm->ncds - 1) {
        cm->max++;
        co = (color)cm->max;
    } else {
        if (cm->max + 1 >= (size_t)MAX_COLORS) {
            /* colors are 16-bit: the pattern cannot be represented */
            cerr(cm, ZQ_REG_ESPACE);
            return COLORLESS;
        }
        size_t n = cm->ncds * 2;
        if (n > (size_t)MAX_COLORS)
            n = MAX_COLORS;
        ColorDesc *newCd;
        if (cm->cd == cm->cdspace) {
            newCd = (ColorDesc *)malloc(n * sizeof(ColorDesc));
            if (newCd != nullptr)
                memcpy(newCd, cm->cdspace, cm->ncds * sizeof(ColorDesc));
        } else {
            newCd = (ColorDesc *)realloc(cm->cd, n * sizeof(ColorDesc));
        }
        if (newCd == nullptr) {
            cerr(cm, ZQ_REG_ESPACE);
            return COLORLESS;
        }
        cm->cd = newCd;
        cm->ncds = n;
        cm->max++;
        co = (color)cm->max;
    }

    ColorDesc *cd = &cm->cd[co];
    cd->nchrs = 0;
    cd->sub = COLORLESS;
    cd->arcs = nullptr;
    cd->flags = 0;
    cd->block = nullptr;
    return co;
}

void freecolor(ColorMap *cm, color co)
{
    ColorDesc *cd = &cm->cd[co];

    if (co == WHITE)
        return;

    cd->flags = FREECOL;
    if (cd->block != nullptr) {
        free(cd->block);
        cd->block = nullptr;
    }

    if ((size_t)co == cm->max) {
        while (cm->max > (size_t)WHITE && unusedcolor(&cm->cd[cm->max]))
            cm->max--;
        /* drop free-chain entries above the new max */
        while (cm->free_ != 0 && (size_t)cm->free_ > cm->max)
            cm->free_ = cm->cd[cm->free_].sub;
        if (cm->free_ > 0) {
            color pco = cm->free_;
            color nco = cm->cd[pco].sub;
            while (nco > 0) {
                if ((size_t)nco > cm->max) {
                    nco = cm->cd[nco].sub;
                    cm->cd[pco].sub = nco;
                } else {
                    pco = nco;
                    nco = cm->cd[pco].sub;
                }
            }
        }
    } else {
        cd->sub = cm->free_;
        cm->free_ = co;
    }
}

/*
 * Give the characters under top-level byte b1 and second byte b2 tables of
 * their own in place of the shared fill tables, and return the second-level
 * one; nullptr (with the error set) when out of memory.
 */
static color **ownlevel2(ColorMap *cm, unsigned b1, unsigned b2)
{
    color ***l1 = cm->top[b1];
    if (l1 == cm->fill1) {
        l1 = (color ***)malloc(BYTTAB * sizeof(color **));
        if (l1 == nullptr) {
            cerr(cm, ZQ_REG_ESPACE);
            return nullptr;
        }
        memcpy(l1, cm->fill1, BYTTAB * sizeof(color **));
        cm->top[b1] = l1;
    }
    color **l2 = l1[b2];
    if (l2 == cm->fill2) {
        l2 = (color **)malloc(BYTTAB * sizeof(color *));
        if (l2 == nullptr) {
            cerr(cm, ZQ_REG_ESPACE);
            return nullptr;
        }
        memcpy(l2, cm->fill2, BYTTAB * sizeof(color *));
        l1[b2] = l2;
    }
    return l2;
}

/* Set one character's color; returns the previous one, or COLORLESS. */
color setcolor(ColorMap *cm, zq_wchar c, color co)
{
    if (co == COLORLESS || cmerr(cm))
        return COLORLESS;

    unsigned b1 = c >> 24, b2 = (c >> 16) & 0xFF, b3 = (c >> 8) & 0xFF, b4 = c & 0xFF;

    color **l2 = ownlevel2(cm, b1, b2);
    if (l2 == nullptr)
        return COLORLESS;
    color *bot = l2[b3];
    if (bot == cm->fill3 || bot == cm->cd[bot[0]].block) {
        color *nb = (color *)malloc(BYTTAB * sizeof(color));
        if (nb == nullptr) {
            cerr(cm, ZQ_REG_ESPACE);
            return COLORLESS;
        }
        memcpy(nb, bot, BYTTAB * sizeof(color));
        l2[b3] = nb;
        bot = nb;
    }
    color prev = bot[b4];
    bot[b4] = co;
    return prev;
}

/* The open subcolor of co, created if needed. */
color newsub(ColorMap *cm, color co)
{
    color sco = cm->cd[co].sub;

    if (sco == COLORLESS) {
        if (cm->cd[co].nchrs == 1) /* nothing to split off */
            return co;
        if (cm->nopensubs == cm->opensubspace) {
            size_t n = cm->opensubspace ? cm->opensubspace * 2 : 16;
            color *p = (color *)realloc(cm->opensubs, n * sizeof(color));
            if (p == nullptr) {
                cerr(cm, ZQ_REG_ESPACE);
                return COLORLESS;
            }
            cm->opensubs = p;
            cm->opensubspace = n;
        }
        sco = newcolor(cm);
        if (sco == COLORLESS)
            return COLORLESS;
        cm->cd[co].sub = sco;
        cm->cd[sco].sub = sco; /* an open subcolor points to itself */
        cm->opensubs[cm->nopensubs++] = co;
    }
    return sco;
}

/* Subcolor one aligned block of 256 characters, with its arcs. */
void subblock(CompileState *v, zq_wchar start, NfaState *lp, NfaState *rp)
{
    ColorMap *cm = v->cm;
    unsigned b1 = start >> 24, b2 = (start >> 16) & 0xFF, b3 = (start >> 8) & 0xFF;

    if (ISERR(v))
        return;
    color **l2 = ownlevel2(cm, b1, b2);
    if (l2 == nullptr)
        return;

    color *t = l2[b3];
    color co = t[0];
    if (t == cm->fill3 || t == cm->cd[co].block) {
        /* the whole block is one color: move it at once */
        color sco = newsub(cm, co);
        if (sco == COLORLESS)
            return;
        color *sb = cm->cd[sco].block;
        if (sb == nullptr) {
            sb = (color *)malloc(BYTTAB * sizeof(color));
            if (sb == nullptr) {
                cerr(cm, ZQ_REG_ESPACE);
                return;
            }
            for (int i = 0; i < BYTTAB; i++)
                sb[i] = sco;
            cm->cd[sco].block = sb;
        }
        l2[b3] = sb;
        newarc(v->nfa, ARC_PLAIN, sco, lp, rp);
        cm->cd[co].nchrs -= BYTTAB;
        cm->cd[sco].nchrs += BYTTAB;
        return;
    }

    /* a private mixed block: one run of equal colors at a time */
    int i = 0;
    while (i < BYTTAB && !ISERR(v)) {
        co = t[i];
        color sco = newsub(cm, co);
        if (sco == COLORLESS)
            return;
        newarc(v->nfa, ARC_PLAIN, sco, lp, rp);
        int previ = i;
        do {
            t[i++] = sco;
        } while (i < BYTTAB && t[i] == co);
        uint32_t ndone = (uint32_t)(i - previ);
        cm->cd[co].nchrs -= ndone;
        cm->cd[sco].nchrs += ndone;
    }
}

} // namespace

void initcm(CompileState *v, ColorMap *cm)
{
    cm->v = v;
    cm->ncds = sizeof(cm->cdspace) / sizeof(cm->cdspace[0]);
    cm->cd = cm->cdspace;
    cm->max = 0;
    cm->free_ = 0;
    cm->opensubs = nullptr;
    cm->nopensubs = 0;
    cm->opensubspace = 0;

    ColorDesc *cd = &cm->cd[WHITE];
    cd->nchrs = 0xFFFFFFFFu;
    cd->sub = COLORLESS;
    cd->arcs = nullptr;
    cd->flags = 0;
    cd->block = cm->fill3;

    for (int i = 0; i < BYTTAB; i++) {
        cm->fill3[i] = WHITE;
        cm->fill2[i] = cm->fill3;
        cm->fill1[i] = cm->fill2;
        cm->top[i] = cm->fill1;
    }
}

void freecm(ColorMap *cm)
{
    cm->v = nullptr;
    for (int i = 0; i < BYTTAB; i++) {
        color ***l1 = cm->top[i];
        if (l1 == cm->fill1)
            continue;
        for (int j = 0; j < BYTTAB; j++) {
            color **l2 = l1[j];
            if (l2 == cm->fill2)
                continue;
            for (int k = 0; k < BYTTAB; k++) {
                color *b = l2[k];
                if (b != cm->fill3 && b != cm->cd[b[0]].block)
                    free(b);
            }
            free(l2);
        }
        free(l1);
    }
    for (size_t co = 1; co <= cm->max; co++) {
        ColorDesc *cd = &cm->cd[co];
        if (!unusedcolor(cd) && cd->block != nullptr)
            free(cd->block);
    }
    if (cm->cd != cm->cdspace)
        free(cm->cd);
    cm->cd = cm->cdspace;
    free(cm->opensubs);
    cm->opensubs = nullptr;
}

color maxcolor(ColorMap *cm)
{
    if (cmerr(cm))
        return COLORLESS;
    return (color)cm->max;
}

color pseudocolor(ColorMap *cm)
{
    color co = newcolor(cm);

    if (co == COLORLESS)
        return COLORLESS;
    cm->cd[co].nchrs = 1;
    cm->cd[co].flags = PSEUDO;
    return co;
}

color subcolor(ColorMap *cm, zq_wchar c)
{
    color co = getcolor(cm, c);
    color sco = newsub(cm, co);

    if (cmerr(cm) || sco == COLORLESS)
        return COLORLESS;
    if (co == sco) /* already in an open subcolor */
        return co;
    cm->cd[co].nchrs--;
    cm->cd[sco].nchrs++;
    setcolor(cm, c, sco);
    return sco;
}

void subrange(CompileState *v, zq_wchar from, zq_wchar to, NfaState *lp, NfaState *rp)
{
    /* 64-bit counters: the range may end at the top of the character space */
    uint64_t f = from, t = to;

    if (f > t)
        return;
    /* single characters up to a block boundary */
    while (f <= t && (f % BYTTAB) != 0 && !ISERR(v)) {
        newarc(v->nfa, ARC_PLAIN, subcolor(v->cm, (zq_wchar)f), lp, rp);
        f++;
    }
    /* whole blocks */
    while (f <= t && t - f + 1 >= (uint64_t)BYTTAB && !ISERR(v)) {
        subblock(v, (zq_wchar)f, lp, rp);
        f += BYTTAB;
    }
    /* and the rest */
    while (f <= t && !ISERR(v)) {
        newarc(v->nfa, ARC_PLAIN, subcolor(v->cm, (zq_wchar)f), lp, rp);
        f++;
    }
}

void okcolors(Nfa *nfa, ColorMap *cm)
{
    for (size_t i = 0; i < cm->nopensubs; i++) {
        color co = cm->opensubs[i];
        ColorDesc *cd = &cm->cd[co];
        color sco = cd->sub;

        if (unusedcolor(cd) || sco == COLORLESS || sco == co)
            continue;
        if (cd->nchrs == 0) {
            /* every character moved: the arcs change color */
            cd->sub = COLORLESS;
            cm->cd[sco].sub = COLORLESS;
            NfaArc *a;
            while ((a = cm->cd[co].arcs) != nullptr) {
                uncolorchain(cm, a);
                a->co = sco;
                colorchain(cm, a);
            }
            freecolor(cm, co);
        } else {
            /* the parent's arcs gain parallel arcs on the subcolor */
            cd->sub = COLORLESS;
            cm->cd[sco].sub = COLORLESS;
            for (NfaArc *a = cm->cd[co].arcs; a != nullptr; a = a->colorchain)
                newarc(nfa, a->type, sco, a->from, a->to);
        }
    }
    cm->nopensubs = 0;
}

void colorchain(ColorMap *cm, NfaArc *a)
{
    ColorDesc *cd = &cm->cd[a->co];

    if (cd->arcs != nullptr)
        cd->arcs->colorchainRev = a;
    a->colorchain = cd->arcs;
    a->colorchainRev = nullptr;
    cd->arcs = a;
}

void uncolorchain(ColorMap *cm, NfaArc *a)
{
    ColorDesc *cd = &cm->cd[a->co];
    NfaArc *aa = a->colorchainRev;

    if (aa == nullptr)
        cd->arcs = a->colorchain;
    else
        aa->colorchain = a->colorchain;
    if (a->colorchain != nullptr)
        a->colorchain->colorchainRev = aa;
    a->colorchain = nullptr;
    a->colorchainRev = nullptr;
}

/* With no arc yet between the two states, one arc per color needs no
 * duplicate check: that keeps these loops linear in the number of colors. */
void rainbow(Nfa *nfa, ColorMap *cm, int type, color but, NfaState *from, NfaState *to)
{
    bool fresh = !arcbetween(from, to);

    for (size_t co = 0; co <= cm->max && !cmerr(cm); co++) {
        ColorDesc *cd = &cm->cd[co];
        if (!unusedcolor(cd) && cd->sub != (color)co && (color)co != but &&
            !(cd->flags & PSEUDO)) {
            if (fresh)
                newarc_unchecked(nfa, type, (color)co, from, to);
            else
                newarc(nfa, type, (color)co, from, to);
        }
    }
}

void colorcomplement(Nfa *nfa, ColorMap *cm, int type, NfaState *of, NfaState *from,
                     NfaState *to)
{
    bool fresh = !arcbetween(from, to);

    /* which colors "of" has plain arcs on, found in one pass */
    size_t n = cm->max + 1;
    unsigned char *has = (unsigned char *)calloc(n, 1);
    if (has == nullptr) {
        cerr(cm, ZQ_REG_ESPACE);
        return;
    }
    for (NfaArc *a = of->outs; a != nullptr; a = a->outchain)
        if (a->type == ARC_PLAIN && a->co >= 0 && (size_t)a->co < n)
            has[a->co] = 1;
    for (size_t co = WHITE; co <= cm->max && !cmerr(cm); co++) {
        ColorDesc *cd = &cm->cd[co];
        if (!unusedcolor(cd) && !(cd->flags & PSEUDO) && !has[co]) {
            if (fresh)
                newarc_unchecked(nfa, type, (color)co, from, to);
            else
                newarc(nfa, type, (color)co, from, to);
        }
    }
    free(has);
}

} // namespace zq_regex
