/*
 * Bitmap sets: sets of small non-negative integers (relids, column numbers,
 * parameter numbers) as 32-bit words; member n is bit n % 32 of word n / 32.
 *
 * The empty set is normally NULL, but a set may also carry zero words (all
 * zero, or trailing); every operation treats these forms alike.  A set is one
 * allocation in the current memory context.  Operations named "add", "del",
 * "int", "join" and "first_member" change their first input and return what
 * the caller keeps (possibly a new, longer set, the old one freed).
 */
#ifndef ZQ_NODES_BITMAPSET_H
#define ZQ_NODES_BITMAPSET_H

#include "server/foundation/c.h"

typedef uint32 bitmapword;
#define BITS_PER_BITMAPWORD 32

struct Bitmapset {
    int nwords;
    bitmapword words[1]; /* really nwords words */
};

/* bms_membership results */
typedef enum BMS_Membership { BMS_EMPTY_SET, BMS_SINGLETON, BMS_MULTIPLE } BMS_Membership;

Bitmapset *bms_copy(const Bitmapset *a);
bool bms_equal(const Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_make_singleton(int x);
void bms_free(Bitmapset *a);

Bitmapset *bms_union(const Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_intersect(const Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_difference(const Bitmapset *a, const Bitmapset *b);
bool bms_is_subset(const Bitmapset *a, const Bitmapset *b);
bool bms_is_member(int x, const Bitmapset *a);
bool bms_overlap(const Bitmapset *a, const Bitmapset *b);
bool bms_nonempty_difference(const Bitmapset *a, const Bitmapset *b);
int bms_singleton_member(const Bitmapset *a);
int bms_num_members(const Bitmapset *a);
BMS_Membership bms_membership(const Bitmapset *a);
bool bms_is_empty(const Bitmapset *a);

Bitmapset *bms_add_member(Bitmapset *a, int x);
Bitmapset *bms_del_member(Bitmapset *a, int x);
Bitmapset *bms_add_members(Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_int_members(Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_del_members(Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_join(Bitmapset *a, Bitmapset *b);

int bms_first_member(Bitmapset *a);
uint32 bms_hash_value(const Bitmapset *a);

#endif
