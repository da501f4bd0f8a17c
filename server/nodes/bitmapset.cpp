/*
 * Bitmap sets (see bitmapset.h).
 *
 * Counting and lowest-bit search go a byte at a time through two 256-entry
 * tables; nothing here sorts, hashes or allocates per member.
 *
 * Invariants:
 *   1. A set is NULL or one allocation of nwords >= 1 words; member x is bit
 *      BITNUM(x) of word WORDNUM(x), and words past nwords count as zero.
 *   2. Members are non-negative: check_member refuses the others before any
 *      WORDNUM or shift is computed from them.
 *   3. The empty set has many forms (NULL, or words all zero) and so has
 *      every set (trailing zero words): equality, emptiness and the hash look
 *      at the members only.
 *   4. Operations that build a result never return or change their inputs;
 *      those that modify their first input (add, del, int, join,
 *      first_member) return the set the caller keeps, and free the old one
 *      when they had to replace it.
 */
#include "server/nodes/bitmapset.h"

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"

#define WORDNUM(x) ((x) / BITS_PER_BITMAPWORD)
#define BITNUM(x) ((x) % BITS_PER_BITMAPWORD)
#define BITMAPSET_SIZE(nwords) (offsetof(Bitmapset, words) + (nwords) * sizeof(bitmapword))

/* Position (0-7) of the lowest set bit of each byte value; 0 for 0. */
static const uint8 rightmost_one_pos[256] = {
    0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    6, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    7, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    6, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};

/* Number of set bits of each byte value. */
static const uint8 number_of_ones[256] = {
    0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5,
    1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5, 2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5, 2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6, 3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7,
    1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5, 2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6, 3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6, 3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7,
    3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7, 4, 5, 5, 6, 5, 6, 6, 7, 5, 6, 6, 7, 6, 7, 7, 8};

/* Isolated lowest bit (w AND its two's complement). */
static inline bitmapword rightmost_one(bitmapword w)
{
    return w & (bitmapword)(~w + 1);
}

/* Position of the lowest set bit of a nonzero word. */
static int lowest_bit(bitmapword w)
{
    Assert(w != 0); /* the byte loop below would never end */
    w = rightmost_one(w);
    int result = 0;
    while ((w & 255) == 0) {
        w >>= 8;
        result += 8;
    }
    return result + rightmost_one_pos[w & 255];
}

/* Words both sets have. */
static inline int shorter_nwords(const Bitmapset *a, const Bitmapset *b)
{
    return a->nwords < b->nwords ? a->nwords : b->nwords;
}

/* Names the set with fewer words and the other one (a, on a tie). */
template <typename Set>
static inline void order_by_nwords(Set *a, Set *b, Set **shorter, Set **longer)
{
    check_set(a);
    check_set(b);
    if (a->nwords < b->nwords) {
        *shorter = a;
        *longer = b;
    } else {
        *shorter = b;
        *longer = a;
    }
    Assert((*shorter)->nwords <= (*longer)->nwords);
}

static void check_member(int x)
{
    if (x < 0)
        elog(ERROR, "negative bitmapset member not allowed");
}

/* Invariant 1 of a set given as input. */
static inline void check_set(const Bitmapset *a)
{
    Assert(a == NULL || a->nwords >= 1);
}

static Bitmapset *bms_alloc0(int nwords)
{
    Bitmapset *r = palloc0_sized<Bitmapset>(BITMAPSET_SIZE(nwords));
    r->nwords = nwords;
    return r;
}

Bitmapset *bms_copy(const Bitmapset *a)
{
    check_set(a);
    if (a == NULL)
        return NULL;
    Size size = BITMAPSET_SIZE(a->nwords);
    Bitmapset *r = palloc_sized<Bitmapset>(size);
    memcpy(r, a, size);
    return r;
}

bool bms_equal(const Bitmapset *a, const Bitmapset *b)
{
    if (a == NULL)
        return bms_is_empty(b);
    if (b == NULL)
        return bms_is_empty(a);
    const Bitmapset *shorter = a->nwords <= b->nwords ? a : b;
    const Bitmapset *longer = a->nwords <= b->nwords ? b : a;
    int i;
    for (i = 0; i < shorter->nwords; i++)
        if (shorter->words[i] != longer->words[i])
            return false;
    for (; i < longer->nwords; i++)
        if (longer->words[i] != 0)
            return false;
    return true;
}

Bitmapset *bms_make_singleton(int x)
{
    check_member(x);
    Bitmapset *r = bms_alloc0(WORDNUM(x) + 1);
    r->words[WORDNUM(x)] = (bitmapword)1 << BITNUM(x);
    return r;
}

void bms_free(Bitmapset *a)
{
    if (a)
        pfree(a);
}

Bitmapset *bms_union(const Bitmapset *a, const Bitmapset *b)
{
    if (a == NULL)
        return bms_copy(b);
    if (b == NULL)
        return bms_copy(a);
    const Bitmapset *shorter, *longer;
    order_by_nwords(a, b, &shorter, &longer);
    Bitmapset *r = bms_copy(longer);
    for (int i = 0; i < shorter->nwords; i++)
        r->words[i] |= shorter->words[i];
    return r;
}

Bitmapset *bms_intersect(const Bitmapset *a, const Bitmapset *b)
{
    if (a == NULL || b == NULL)
        return NULL;
    const Bitmapset *shorter, *longer;
    order_by_nwords(a, b, &shorter, &longer);
    Bitmapset *r = bms_copy(shorter);
    for (int i = 0; i < r->nwords; i++)
        r->words[i] &= longer->words[i];
    return r;
}

Bitmapset *bms_difference(const Bitmapset *a, const Bitmapset *b)
{
    if (a == NULL)
        return NULL;
    if (b == NULL)
        return bms_copy(a);
    Bitmapset *r = bms_copy(a);
    int shortlen = shorter_nwords(a, b);
    for (int i = 0; i < shortlen; i++)
        r->words[i] &= ~b->words[i];
    return r;
}

bool bms_is_subset(const Bitmapset *a, const Bitmapset *b)
{
    return !bms_nonempty_difference(a, b);
}

bool bms_is_member(int x, const Bitmapset *a)
{
    check_member(x);
    if (a == NULL || WORDNUM(x) >= a->nwords)
        return false;
    return (a->words[WORDNUM(x)] & ((bitmapword)1 << BITNUM(x))) != 0;
}

bool bms_overlap(const Bitmapset *a, const Bitmapset *b)
{
    if (a == NULL || b == NULL)
        return false;
    int shortlen = shorter_nwords(a, b);
    for (int i = 0; i < shortlen; i++)
        if ((a->words[i] & b->words[i]) != 0)
            return true;
    return false;
}

bool bms_nonempty_difference(const Bitmapset *a, const Bitmapset *b)
{
    if (a == NULL)
        return false;
    if (b == NULL)
        return !bms_is_empty(a);
    int shortlen = shorter_nwords(a, b);
    int i;
    for (i = 0; i < shortlen; i++)
        if ((a->words[i] & ~b->words[i]) != 0)
            return true;
    for (; i < a->nwords; i++)
        if (a->words[i] != 0)
            return true;
    return false;
}

int bms_singleton_member(const Bitmapset *a)
{
    int result = -1;
    if (a != NULL) {
        for (int i = 0; i < a->nwords; i++) {
            bitmapword w = a->words[i];
            if (w == 0)
                continue;
            if (result >= 0 || rightmost_one(w) != w)
                elog(ERROR, "bitmapset has multiple members");
            result = i * BITS_PER_BITMAPWORD + lowest_bit(w);
        }
    }
    if (result < 0)
        elog(ERROR, "bitmapset is empty");
    return result;
}

int bms_num_members(const Bitmapset *a)
{
    if (a == NULL)
        return 0;
    int result = 0;
    for (int i = 0; i < a->nwords; i++) {
        bitmapword w = a->words[i];
        while (w != 0) {
            result += number_of_ones[w & 255];
            w >>= 8;
        }
    }
    return result;
}

BMS_Membership bms_membership(const Bitmapset *a)
{
    BMS_Membership result = BMS_EMPTY_SET;
    if (a == NULL)
        return result;
    for (int i = 0; i < a->nwords; i++) {
        bitmapword w = a->words[i];
        if (w == 0)
            continue;
        if (result != BMS_EMPTY_SET || rightmost_one(w) != w)
            return BMS_MULTIPLE;
        result = BMS_SINGLETON;
    }
    return result;
}

bool bms_is_empty(const Bitmapset *a)
{
    if (a == NULL)
        return true;
    for (int i = 0; i < a->nwords; i++)
        if (a->words[i] != 0)
            return false;
    return true;
}

Bitmapset *bms_add_member(Bitmapset *a, int x)
{
    check_member(x);
    if (a == NULL)
        return bms_make_singleton(x);
    check_set(a);
    int wordnum = WORDNUM(x);
    if (wordnum >= a->nwords) {
        Bitmapset *r = bms_alloc0(wordnum + 1);
        memcpy(r->words, a->words, a->nwords * sizeof(bitmapword));
        pfree(a);
        a = r;
    }
    Assert(wordnum < a->nwords);
    a->words[wordnum] |= (bitmapword)1 << BITNUM(x);
    return a;
}

Bitmapset *bms_del_member(Bitmapset *a, int x)
{
    check_member(x);
    if (a == NULL)
        return NULL;
    if (WORDNUM(x) < a->nwords)
        a->words[WORDNUM(x)] &= ~((bitmapword)1 << BITNUM(x));
    return a;
}

Bitmapset *bms_add_members(Bitmapset *a, const Bitmapset *b)
{
    if (a == NULL)
        return bms_copy(b);
    if (b == NULL)
        return a;
    const Bitmapset *other;
    Bitmapset *r;
    if (a->nwords < b->nwords) {
        r = bms_copy(b);
        other = a;
    } else {
        r = a;
        other = b;
    }
    Assert(other->nwords <= r->nwords); /* the loop below stays inside r */
    for (int i = 0; i < other->nwords; i++)
        r->words[i] |= other->words[i];
    if (r != a)
        pfree(a);
    return r;
}

Bitmapset *bms_int_members(Bitmapset *a, const Bitmapset *b)
{
    if (a == NULL)
        return NULL;
    if (b == NULL) {
        pfree(a);
        return NULL;
    }
    int shortlen = shorter_nwords(a, b);
    int i;
    for (i = 0; i < shortlen; i++)
        a->words[i] &= b->words[i];
    for (; i < a->nwords; i++)
        a->words[i] = 0;
    return a;
}

Bitmapset *bms_del_members(Bitmapset *a, const Bitmapset *b)
{
    if (a == NULL)
        return NULL;
    if (b == NULL)
        return a;
    int shortlen = shorter_nwords(a, b);
    for (int i = 0; i < shortlen; i++)
        a->words[i] &= ~b->words[i];
    return a;
}

Bitmapset *bms_join(Bitmapset *a, Bitmapset *b)
{
    if (a == NULL)
        return b;
    if (b == NULL)
        return a;
    Bitmapset *shorter, *longer;
    order_by_nwords(a, b, &shorter, &longer);
    for (int i = 0; i < shorter->nwords; i++)
        longer->words[i] |= shorter->words[i];
    pfree(shorter);
    return longer;
}

int bms_first_member(Bitmapset *a)
{
    if (a == NULL)
        return -1;
    for (int i = 0; i < a->nwords; i++) {
        bitmapword w = a->words[i];
        if (w != 0) {
            bitmapword low = rightmost_one(w);
            a->words[i] &= ~low;
            return i * BITS_PER_BITMAPWORD + lowest_bit(low);
        }
    }
    return -1;
}

uint32 bms_hash_value(const Bitmapset *a)
{
    if (a == NULL || a->nwords <= 0)
        return 0;
    /* Trailing zero words leave the result alone, so equal sets hash alike. */
    uint32 result = 0;
    for (int i = a->nwords - 1; i > 0; i--) {
        result ^= a->words[i];
        result = (result << 1) | (result >> 31);
    }
    return result ^ a->words[0];
}
