/*
 * Pattern matches: LIKE, ILIKE and (case-insensitive) regular expressions.
 *
 * A pattern splits into a fixed prefix and a rest.  The prefix is estimated
 * as the range [prefix, next greater string) through the ordering operators
 * of the variable type's pattern operator class; the rest by a fixed factor
 * per pattern element (a literal character 0.2, any one character 0.9, a
 * run 5.0 ...).  The same prefix extraction serves the planner, which turns
 * a prefix match into index range conditions.
 *
 * Pattern bytes are handled as byte strings: a bytea pattern may hold NUL
 * bytes and is never read past its length.
 */
#include <algorithm>
#include <cctype>
#include <cstring>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc.h"
#include "server/nodes/makefuncs.h"
#include "server/types/selfuncs.h"
#include "server/types/varlena.h"

namespace
{
// Estimates what fraction of rows a pattern match keeps and extracts the fixed prefix behind that
// estimate. The SQL-callable functions at the end go through patternsel, except the join variants,
// which return constants. patternsel accepts only "variable op constant" and has
// pattern_fixed_prefix split the pattern. A pattern that is wholly literal is estimated as an
// equality; otherwise the selectivity of the prefix range is multiplied by the heuristic factor of
// the rest. The range's upper bound comes from make_greater_string, and the range estimate may
// fall back to its lower bound alone.
Selectivity prefix_selectivity(PlannerInfo *root, Node *variable, Oid opclass, Const *prefixcon);
} // namespace

namespace
{

/* The default of a pattern match that cannot be estimated. */
constexpr double DEFAULT_MATCH_SEL = 0.005;

/* Per-element factors of the rest of a pattern. */
constexpr double FIXED_CHAR_SEL = 0.2;
// A bracket expression uses this value and a negated one its complement: [abc] counts 0.25 and
// [^abc] counts 0.75.
constexpr double CHAR_RANGE_SEL = 0.25;
constexpr double ANY_CHAR_SEL = 0.9;
constexpr double FULL_WILDCARD_SEL = 5.0;
// Applied on top of the factor of the repeated item, so a* counts 0.2 * 2.0 = 0.4.
constexpr double PARTIAL_WILDCARD_SEL = 2.0;

/* B-tree strategies used to bound a prefix range. */
constexpr int16 BTLessStrategyNumber = 1;
// Used when the whole pattern is literal and the match amounts to an equality.
constexpr int16 BTEqualStrategyNumber = 3;
constexpr int16 BTGreaterEqualStrategyNumber = 4;

/* The operator class whose operators bound a prefix of the type; 0 for a
 * type with none. */
Oid pattern_opclass(Oid vartype)
{
    // Every type listed here must have =, < and >= members in its class, because patternsel and
    // prefix_selectivity raise an error when a lookup fails.
    switch (vartype) {
    case BYTEAOID:
        return 428;
    case NAMEOID:
        return 1986;
    case TEXTOID:
        return 1994;
    case BPCHAROID:
        return 426;
    case VARCHAROID:
        return 2003;
    }
    // patternsel takes this as the sign to give the default estimate.
    return InvalidOid;
}

/* A NUL-terminated copy of a pattern's bytes and their number. */
char *pattern_bytes(const Const *patt, int *len)
{
    // The length of a bytea comes from its header, since its data may contain NUL bytes; other
    // types go through textout and strlen. The terminator is not counted in *len, but scans that
    // run to NUL, such as the one in regex_fixed_prefix, rely on it.
    if (patt->consttype == BYTEAOID) {
        auto *b = (struct varlena *)ZQ_DETOAST_DATUM(patt->constvalue);
        *len = (int)VARSIZE(b) - VARHDRSZ;
        char *s = (char *)palloc(*len + 1);
        memcpy(s, VARDATA(b), *len);
        s[*len] = '\0';
        return s;
    }
    char *s = DatumGetCString(DirectFunctionCall1(textout, patt->constvalue));
    *len = (int)strlen(s);
    return s;
}

// The cast matters: passing a negative char to isupper or islower is undefined behaviour, and
// bytes above 127 are negative where char is signed.
bool is_cased_letter(char c)
{
    return isupper((unsigned char)c) || islower((unsigned char)c);
}

// Called both when extracting a prefix and when estimating, because pattern_fixed_prefix and
// pattern_selectivity can each be called on their own.
void refuse_case_insensitive_bytea(Oid typid)
{
    if (typid == BYTEAOID)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("case insensitive matching not supported on type bytea")));
}

void refuse_regex_bytea(Oid typid)
{
    if (typid == BYTEAOID)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("regular-expression matching not supported on type bytea")));
}

// Copies literal bytes into match until a wildcard, or a cased letter when case is ignored, and
// returns the remainder as the rest. For 'ab_c%' the prefix is "ab", the rest "_c%" and the status
// Partial. Escapes are removed from the prefix, so 'a\%b' gives the exact prefix "a%b". The rest
// is set for every status; the prefix is null only for None.
Pattern_Prefix_Status like_fixed_prefix(Const *patt_const, bool case_insensitive,
                                        Const **prefix_const, Const **rest_const)
{
    Oid patt_type = patt_const->consttype;
    if (case_insensitive)
        refuse_case_insensitive_bytea(patt_type);
    int pattlen;
    char *patt = pattern_bytes(patt_const, &pattlen);
    // Each prefix byte consumes at least one pattern byte, so this size always suffices,
    // terminator included.
    char *match = (char *)palloc(pattlen + 1);
    int match_pos = 0, pos;
    for (pos = 0; pos < pattlen; pos++) {
        if (patt[pos] == '%' || patt[pos] == '_')
            break;
        if (patt[pos] == '\\') {
            /* a backslash takes the next byte literally */
            pos++;
            if (pos >= pattlen || (patt[pos] == '\0' && patt_type != BYTEAOID))
                break;
        }
        /* a letter may match either case: the prefix ends before it */
        if (case_insensitive && is_cased_letter(patt[pos]))
            break;
        match[match_pos++] = patt[pos];
    }
    match[match_pos] = '\0';
    // pos can be moved past a trailing backslash, so it is capped to keep the rest's start and
    // length within the pattern.
    int restpos = std::min(pos, pattlen);

    if (patt_type == BYTEAOID) {
        *prefix_const = string_to_bytea_const(match, match_pos);
        *rest_const = string_to_bytea_const(patt + restpos, pattlen - restpos);
    } else {
        *prefix_const = string_to_const(match, patt_type);
        *rest_const = string_to_const(patt + restpos, patt_type);
    }
    // Reaching the end means no wildcard was met. This test comes before the one on match_pos so
    // that an empty pattern is Exact with an empty prefix, not None.
    if (pos >= pattlen)
        return Pattern_Prefix_Exact;
    if (match_pos > 0)
        return Pattern_Prefix_Partial;
    *prefix_const = nullptr;
    return Pattern_Prefix_None;
}

// Works in two passes: the first rejects patterns with no common start, the second collects
// literal characters after the ^. '^abc$' gives the exact prefix "abc"; '^abc' gives the same
// prefix as Partial with an empty rest. When None is returned the prefix stays null, but the rest
// is still set.
Pattern_Prefix_Status regex_fixed_prefix(Const *patt_const, bool case_insensitive,
                                         Const **prefix_const, Const **rest_const)
{
    Oid patt_type = patt_const->consttype;
    refuse_regex_bytea(patt_type);
    int pattlen;
    char *patt = pattern_bytes(patt_const, &pattlen);

    *prefix_const = nullptr;
    /* only an anchored pattern has a prefix */
    if (patt[0] != '^') {
        *rest_const = string_to_const(patt, patt_type);
        return Pattern_Prefix_None;
    }
    /* nor has one with a top-level alternative */
    int paren_depth = 0;
    // An alternative inside parentheses is harmless, since the second pass stops at the opening
    // one: '^ab(c|d)' keeps "ab". In '^ab|cd' a match need not start with "ab", so no prefix may
    // be used.
    for (int pos = 1; patt[pos]; pos++) {
        if (patt[pos] == '|' && paren_depth == 0) {
            *rest_const = string_to_const(patt, patt_type);
            return Pattern_Prefix_None;
        } else if (patt[pos] == '(') {
            paren_depth++;
        } else if (patt[pos] == ')' && paren_depth > 0) {
            paren_depth--;
        } else if (patt[pos] == '\\') {
            // The escaped character is stepped over so that \| or \( is not taken for an operator.
            pos++;
            if (patt[pos] == '\0')
                break;
        }
    }

    char *match = (char *)palloc(pattlen + 1);
    // The prev_ pair remembers where the last copied character starts, in match and in the
    // pattern, so that a quantifier read after it can undo the copy.
    int prev_match_pos = 0, match_pos = 0, prev_pos = 1, pos = 1;
    while (patt[pos]) {
        char c = patt[pos];
        // These characters end the literal run. A $ is examined after the loop, since it makes the
        // match exact only as the last character.
        if (c == '.' || c == '(' || c == '[' || c == '$')
            break;
        if (case_insensitive && is_cased_letter(c))
            break;
        // A backslash before punctuation, as in \., stands for that character and is handled
        // further down.
        if (c == '\\' && isalnum((unsigned char)patt[pos + 1]))
            break; /* a class escape such as \d */
        // For '^abc*' the scan has copied "abc" when it meets the *. It goes back to the prefix
        // "ab" and the rest "c*", since a match may lack the c.
        if (c == '*' || c == '?' || c == '{') {
            /* the previous character is optional: not part of the prefix */
            match_pos = prev_match_pos;
            pos = prev_pos;
            break;
        }
        // For '^abc+' the prefix stays "abc" and the rest becomes "c+", so only pos moves back,
        // not match_pos.
        if (c == '+') {
            /* one or more: the prefix keeps it, the rest must match it again */
            pos = prev_pos;
            break;
        }
        if (c == '\\') {
            pos++;
            if (patt[pos] == '\0')
                break;
        }
        prev_match_pos = match_pos;
        prev_pos = pos;
        // A whole multibyte character is copied at once, so that a later quantifier removes all of
        // it and not just its last byte. The minimum keeps the copy within the pattern if the
        // final character is cut short.
        int len = std::min(zq_mblen(&patt[pos]), pattlen - pos);
        memcpy(&match[match_pos], &patt[pos], len);
        match_pos += len;
        pos += len;
    }
    match[match_pos] = '\0';

    // Nothing may follow the $ for the pattern to fix the whole string. '^$' also lands here, as
    // an exact match of the empty string.
    if (patt[pos] == '$' && patt[pos + 1] == '\0') {
        *rest_const = string_to_const(&patt[pos + 1], patt_type);
        *prefix_const = string_to_const(match, patt_type);
        return Pattern_Prefix_Exact;
    }
    *rest_const = string_to_const(&patt[pos], patt_type);
    if (match_pos > 0) {
        *prefix_const = string_to_const(match, patt_type);
        return Pattern_Prefix_Partial;
    }
    return Pattern_Prefix_None;
}

// Multiplies one factor per pattern element. The rest "_c%" gives 0.9 * 0.2 * 5.0 = 0.9, and an
// empty rest gives 1.0.
double like_selectivity(Const *patt_const, bool case_insensitive)
{
    if (case_insensitive)
        refuse_case_insensitive_bytea(patt_const->consttype);
    bool is_bytea = patt_const->consttype == BYTEAOID;
    int pattlen;
    char *patt = pattern_bytes(patt_const, &pattlen);
    double sel = 1.0;
    int pos = 0;
    /* a leading % is already accounted for by the prefix range */
    if (pattlen > 0 && patt[0] == '%')
        pos++;
    for (; pos < pattlen; pos++) {
        if (patt[pos] == '%') {
            sel *= FULL_WILDCARD_SEL;
        } else if (patt[pos] == '_') {
            sel *= ANY_CHAR_SEL;
        } else if (patt[pos] == '\\') {
            // The backslash and the byte after it count as one fixed character, even if that byte
            // is % or _.
            pos++;
            if (pos >= pattlen || (patt[pos] == '\0' && !is_bytea))
                break;
            sel *= FIXED_CHAR_SEL;
        } else {
            sel *= FIXED_CHAR_SEL;
        }
    }
    // The clamp waits until the end because a later literal can bring a product above 1 down
    // again.
    return sel > 1.0 ? 1.0 : sel;
}

// Estimates one nesting level and calls itself for each closed group and for what follows a
// top-level |. For 'a(b|c)d' the group gives 0.2 + 0.2 = 0.4, and the total is 0.2 * 0.4 * 0.2 =
// 0.016. While paren_depth is above zero no factor is applied here, since the recursive call
// counts the group's contents. The length bounds the scan because the part passed in is not
// NUL-terminated at its end.
double regex_selectivity_sub(const char *patt, int pattlen, bool case_insensitive)
{
    double sel = 1.0;
    int paren_depth = 0, paren_pos = 0;
    for (int pos = 0; pos < pattlen; pos++) {
        char c = patt[pos];
        if (c == '(') {
            // Only the outermost parenthesis is recorded; inner ones are found again by the
            // recursive call.
            if (paren_depth == 0)
                paren_pos = pos;
            paren_depth++;
        } else if (c == ')' && paren_depth > 0) {
            paren_depth--;
            if (paren_depth == 0)
                sel *= regex_selectivity_sub(patt + paren_pos + 1, pos - paren_pos - 1,
                                             case_insensitive);
        } else if (c == '|' && paren_depth == 0) {
            /* alternatives add up */
            sel += regex_selectivity_sub(patt + pos + 1, pattlen - pos - 1, case_insensitive);
            // The recursive call has already covered everything to the right, further alternatives
            // included, so going on would count it twice.
            break;
        } else if (c == '[') {
            bool negclass = false;
            // Brackets are skipped as a unit even inside a group, so that a parenthesis or |
            // listed as a member does not disturb the nesting.
            if (++pos < pattlen && patt[pos] == '^') {
                negclass = true;
                pos++;
            }
            if (pos < pattlen && patt[pos] == ']') /* a ] first is a member */
                pos++;
            // Stops on the closing bracket itself; the loop's own increment then steps past it.
            while (pos < pattlen && patt[pos] != ']')
                pos++;
            if (paren_depth == 0)
                sel *= negclass ? (1.0 - CHAR_RANGE_SEL) : CHAR_RANGE_SEL;
        } else if (c == '.') {
            if (paren_depth == 0)
                sel *= ANY_CHAR_SEL;
        } else if (c == '*' || c == '?' || c == '+') {
            if (paren_depth == 0)
                sel *= PARTIAL_WILDCARD_SEL;
        } else if (c == '{') {
            // The bounds are skipped unread, so {2} and {1,100} have the same weight.
            while (pos < pattlen && patt[pos] != '}')
                pos++;
            if (paren_depth == 0)
                sel *= PARTIAL_WILDCARD_SEL;
        } else {
            // An escape and the character after it count as one fixed character, class escapes
            // such as \d included.
            if (c == '\\') {
                pos++;
                if (pos >= pattlen)
                    break;
            }
            if (paren_depth == 0)
                sel *= FIXED_CHAR_SEL;
        }
    }
    return sel > 1.0 ? 1.0 : sel;
}

// Adds the effect of the pattern's end to the element factors. A rest of "abc" may be followed by
// any text and gives 0.008 * 5.0 = 0.04, while "abc$" gives 0.008.
double regex_selectivity(Const *patt_const, bool case_insensitive)
{
    refuse_regex_bytea(patt_const->consttype);
    int pattlen;
    char *patt = pattern_bytes(patt_const, &pattlen);
    /* an end anchor: the pattern need match only at the end */
    if (pattlen > 0 && patt[pattlen - 1] == '$' && (pattlen == 1 || patt[pattlen - 2] != '\\'))
        return regex_selectivity_sub(patt, pattlen - 1, case_insensitive);
    // The multiplication can pass 1 although the inner result is clamped: an empty rest gives 1.0
    // * 5.0, cut back to 1.0.
    double sel = regex_selectivity_sub(patt, pattlen, case_insensitive) * FULL_WILDCARD_SEL;
    return sel > 1.0 ? 1.0 : sel;
}

/* A prefix of another type made into the variable's type. */
Const *prefix_in_type(Const *prefix, Oid vartype)
{
    char *text;
    if (prefix->consttype == BYTEAOID)
        text = DatumGetCString(DirectFunctionCall1(byteaout, prefix->constvalue));
    else if (prefix->consttype == TEXTOID)
        text = DatumGetCString(DirectFunctionCall1(textout, prefix->constvalue));
    else {
        // patternsel lets only text and bytea patterns through, and a prefix has the type of its
        // pattern.
        elog(ERROR, "unrecognized consttype: %u", prefix->consttype);
        return nullptr;
    }
    return string_to_const(text, vartype);
}

/* An estimator of the restriction or join estimator family called
 * directly with the clause "variable op constant". */
double call_restriction(ZQFunction estimator, PlannerInfo *root, Oid opr, Node *variable,
                        Node *constant, int varRelid)
{
    // The estimator gets the four arguments it would receive from the planner, with the clause's
    // two sides built into a fresh list.
    return DatumGetFloat8(DirectFunctionCall4(estimator, PointerGetDatum(root),
                                              ObjectIdGetDatum(opr),
                                              PointerGetDatum(list_make2(variable, constant)),
                                              Int32GetDatum(varRelid)));
}

// Common body of the restriction estimators. It returns the fraction of rows that match; the
// negated functions subtract that from 1. Clauses it cannot analyse get the default.
double patternsel(FunctionCallInfo fcinfo, Pattern_Type ptype)
{
    RestrictionArgs a = restriction_args(fcinfo);
    PlannerInfo *root = a.root;
    int varRelid = a.varRelid;

    ExaminedVariable vardata;
    Node *other;
    bool varonleft;
    if (!get_restriction_variable(root, a.args, varRelid, &vardata, &other, &varonleft))
        return DEFAULT_MATCH_SEL;
    // From here on vardata is held, and each return below has to release it first. A pattern on
    // the left or one not known at planning time cannot be split.
    if (!varonleft || !IsA(other, Const)) {
        ReleaseVariableStats(&vardata);
        return DEFAULT_MATCH_SEL;
    }
    Const *patt = (Const *)other;
    // Matching against NULL yields NULL, so no row is selected.
    if (patt->constisnull) {
        ReleaseVariableStats(&vardata);
        return 0.0;
    }
    Oid opclass = pattern_opclass(vardata.expr_type);
    if ((patt->consttype != TEXTOID && patt->consttype != BYTEAOID) || !OidIsValid(opclass)) {
        ReleaseVariableStats(&vardata);
        return DEFAULT_MATCH_SEL;
    }

    Const *prefix, *rest;
    Pattern_Prefix_Status pstatus = pattern_fixed_prefix(patt, ptype, &prefix, &rest);
    // The prefix has the pattern's type, while the operators looked up below belong to the
    // variable's class. A text pattern on a name column thus needs its prefix converted to name.
    if (prefix != nullptr && prefix->consttype != vardata.expr_type)
        prefix = prefix_in_type(prefix, vardata.expr_type);

    double result;
    if (pstatus == Pattern_Prefix_Exact) {
        // With no wildcard the match is an equality, so eqsel can use the variable's statistics
        // and the rest is not consulted.
        Oid eqopr = get_opclass_member(opclass, InvalidOid, BTEqualStrategyNumber);
        if (!OidIsValid(eqopr))
            elog(ERROR, "no = operator for opclass %u", opclass);
        result = call_restriction(eqsel, root, eqopr, vardata.expr, (Node *)prefix, varRelid);
    } else {
        // Without a prefix the factor is neutral and the estimate rests on the pattern elements
        // alone. For 'ab_c' the result is the selectivity of the "ab" range times 0.9 * 0.2 =
        // 0.18.
        double prefixsel = pstatus == Pattern_Prefix_Partial
                               ? prefix_selectivity(root, vardata.expr, opclass, prefix)
                               : 1.0;
        result = clamp_probability(prefixsel * pattern_selectivity(rest, ptype));
    }
    ReleaseVariableStats(&vardata);
    return result;
}

} // namespace

// Callers should go by the status: None leaves *prefix null, Partial means the rest must still be
// matched, and Exact means the prefix is the entire string to compare with. *rest is set in all
// three cases.
Pattern_Prefix_Status pattern_fixed_prefix(Const *patt, Pattern_Type ptype, Const **prefix,
                                           Const **rest)
{
    switch (ptype) {
    case Pattern_Type_Like:
        return like_fixed_prefix(patt, false, prefix, rest);
    case Pattern_Type_Like_IC:
        return like_fixed_prefix(patt, true, prefix, rest);
    case Pattern_Type_Regex:
        return regex_fixed_prefix(patt, false, prefix, rest);
    case Pattern_Type_Regex_IC:
        return regex_fixed_prefix(patt, true, prefix, rest);
    }
    elog(ERROR, "unrecognized ptype: %d", (int)ptype);
    return Pattern_Prefix_None;
}

// Meant for the rest returned by pattern_fixed_prefix: a leading % in a LIKE pattern is not
// counted here. It does not look at the variable or its statistics.
Selectivity pattern_selectivity(Const *patt, Pattern_Type ptype)
{
    switch (ptype) {
    case Pattern_Type_Like:
        return like_selectivity(patt, false);
    case Pattern_Type_Like_IC:
        return like_selectivity(patt, true);
    case Pattern_Type_Regex:
        return regex_selectivity(patt, false);
    case Pattern_Type_Regex_IC:
        return regex_selectivity(patt, true);
    }
    elog(ERROR, "unrecognized ptype: %d", (int)ptype);
    return 0;
}

namespace
{

// Estimates variable >= prefix and variable < next greater string separately, then combines the
// two. The prefix must already have the variable's type.
Selectivity prefix_selectivity(PlannerInfo *root, Node *variable, Oid opclass, Const *prefixcon)
{
    Oid cmpopr = get_opclass_member(opclass, InvalidOid, BTGreaterEqualStrategyNumber);
    if (!OidIsValid(cmpopr))
        elog(ERROR, "no >= operator for opclass %u", opclass);
    double prefixsel = call_restriction(scalargtsel, root, cmpopr, variable, (Node *)prefixcon, 0);

    Const *greaterstrcon = make_greater_string(prefixcon);
    // With no upper bound, the >= half alone is the estimate.
    if (greaterstrcon == nullptr)
        return prefixsel;
    cmpopr = get_opclass_member(opclass, InvalidOid, BTLessStrategyNumber);
    if (!OidIsValid(cmpopr))
        elog(ERROR, "no < operator for opclass %u", opclass);
    double topsel = call_restriction(scalarltsel, root, cmpopr, variable, (Node *)greaterstrcon, 0);

    /* a range: both halves together, minus the rows counted twice */
    prefixsel = topsel + prefixsel - 1.0;
    // Neither half counts NULL rows, so together they cover the non-null fraction, not 1, and
    // subtracting 1 takes off too much by the null fraction. With 10% nulls and halves of 0.60 and
    // 0.35, 0.95 - 1.0 + 0.1 leaves 0.05.
    prefixsel += nulltestsel(root, IS_NULL, variable, 0);
    // The halves are separate estimates and may not fit together. A result at or just below zero
    // is taken as a very narrow range and made tiny but positive; one below -0.01 is taken as
    // unusable and replaced by the default.
    if (prefixsel <= 0.0)
        prefixsel = prefixsel < -0.01 ? DEFAULT_MATCH_SEL : 1.0e-10;
    return prefixsel;
}

} // namespace

// Returns a string above the given one and above those that begin with it, in byte order, or null
// if none is found. "abc" becomes "abd"; a bytea ending in byte 255 loses that byte and has the
// one before it raised. An empty input gives null at once. The input constant is not changed, as
// the work is done on a copy.
Const *make_greater_string(const Const *str_const)
{
    Oid datatype = str_const->consttype;
    char *workstr;
    int len;
    if (datatype == NAMEOID) {
        workstr = DatumGetCString(DirectFunctionCall1(nameout, str_const->constvalue));
        len = (int)strlen(workstr);
    } else {
        workstr = pattern_bytes(str_const, &len);
    }

    while (len > 0) {
        auto *lastchar = (unsigned char *)(workstr + len - 1);
        // Kept because the failed attempts below overwrite the byte, and zq_mbcliplen needs the
        // original character to find where it begins.
        unsigned char savelastchar = *lastchar;
        /* the smallest increase of the last byte that leaves valid text */
        while (*lastchar < 255) {
            (*lastchar)++;
            // Any byte value is valid in a bytea, so the first increment is enough.
            if (datatype == BYTEAOID)
                return string_to_bytea_const(workstr, len);
            if (zq_verifymbstr(workstr, len, true))
                return string_to_const(workstr, datatype);
        }
        /* none: drop the last character and increase the one before */
        *lastchar = savelastchar;
        if (datatype == BYTEAOID) {
            len--;
        } else {
            // Clipping to at most len - 1 bytes removes the whole last character, where dropping a
            // single byte could leave half of one.
            if (zq_database_encoding_max_length() > 1)
                len = zq_mbcliplen(workstr, len, len - 1);
            else
                len--;
            workstr[len] = '\0';
        }
    }
    return nullptr;
}

// Runs the type's input function, so for bytea the string is read as escaped text. Raw bytes must
// go through string_to_bytea_const instead.
Const *string_to_const(const char *str, Oid datatype)
{
    Datum conval;
    switch (datatype) {
    case NAMEOID:
        conval = DirectFunctionCall1(namein, CStringGetDatum(str));
        break;
    case BYTEAOID:
        conval = DirectFunctionCall1(byteain, CStringGetDatum(str));
        break;
    default:
        // Text, varchar and bpchar share one representation, so textin serves them all and the
        // constant carries the requested type.
        conval = DirectFunctionCall1(textin, CStringGetDatum(str));
        break;
    }
    // A name has a fixed size, while -1 marks the variable-length types. Both are passed by
    // reference.
    return makeConst(datatype, datatype == NAMEOID ? NAMEDATALEN : -1, conval, false, false);
}

// Takes an explicit length so that NUL bytes inside the data are kept.
Const *string_to_bytea_const(const char *str, size_t str_len)
{
    /* bytea has the layout of text: a length word and the bytes */
    text *bstr = text_from_bytes(str, (int)str_len);
    return makeConst(BYTEAOID, -1, PointerGetDatum(bstr), false, false);
}

/* ---- The SQL-callable estimators ---- */

Datum likesel(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(patternsel(fcinfo, Pattern_Type_Like));
}

Datum iclikesel(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(patternsel(fcinfo, Pattern_Type_Like_IC));
}

Datum regexeqsel(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(patternsel(fcinfo, Pattern_Type_Regex));
}

Datum icregexeqsel(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(patternsel(fcinfo, Pattern_Type_Regex_IC));
}

Datum nlikesel(ZQ_FUNCTION_ARGS)
{
    // The complement also turns the default for clauses that cannot be estimated into 0.995.
    ZQ_RETURN_FLOAT8(1.0 - patternsel(fcinfo, Pattern_Type_Like));
}

Datum icnlikesel(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(1.0 - patternsel(fcinfo, Pattern_Type_Like_IC));
}

Datum regexnesel(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(1.0 - patternsel(fcinfo, Pattern_Type_Regex));
}

Datum icregexnesel(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(1.0 - patternsel(fcinfo, Pattern_Type_Regex_IC));
}

/* Joins on a pattern match: nothing better than the default is known. */
Datum likejoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    // The arguments are not looked at, so every join on a pattern match gets the same estimate.
    ZQ_RETURN_FLOAT8(DEFAULT_MATCH_SEL);
}

Datum iclikejoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(DEFAULT_MATCH_SEL);
}

Datum regexeqjoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(DEFAULT_MATCH_SEL);
}

Datum icregexeqjoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(DEFAULT_MATCH_SEL);
}

Datum nlikejoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    // Complement of the positive join default, 1.0 - 0.005 = 0.995.
    ZQ_RETURN_FLOAT8(1.0 - DEFAULT_MATCH_SEL);
}

Datum icnlikejoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(1.0 - DEFAULT_MATCH_SEL);
}

Datum regexnejoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(1.0 - DEFAULT_MATCH_SEL);
}

Datum icregexnejoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(1.0 - DEFAULT_MATCH_SEL);
}
