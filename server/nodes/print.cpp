/*
 * Layouts and printing routines for node trees (see print.h).
 */
#include "server/nodes/print.h"

#include <cstdio>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"

// Turns the one-line text of nodeToString into readable lines, and prints range tables and plan
// trees directly from their structs. The two format functions scan the text once through a fixed
// line buffer, collect finished lines in a StringInfo and return its palloc'd data; node_dump
// chooses between them, and its callers free the result. The plan printer recurses through child
// plans and uses the query's range table only to name scanned relations. Output goes to stdout,
// except for elog_node_display, which reports through ereport.
#define LINELEN 78
#define INDENTSTOP 3
// Must stay below LINELEN: with an indentation as wide as the line, pretty_format_node_dump would
// have no column left for text and would never advance.
#define MAXINDENT 60

static int indent_for(int level)
{
    // Level 20 gives 60 blanks; level 21 would give 63 and is held at 60, which leaves 18 columns
    // for text.
    int d = level * INDENTSTOP;
    return d < MAXINDENT ? d : MAXINDENT;
}

// Fills a line with up to 78 characters, then looks at the character after it to decide where to
// cut. A stretch with no blank to cut at is split at exactly 78.
char *format_node_dump(const char *dump)
{
    StringInfoData str;
    char line[LINELEN + 1];
    int i = 0, j = 0;
    initStringInfo(&str);
    for (;;) {
        for (j = 0; j < LINELEN && dump[i] != '\0'; i++, j++)
            line[j] = dump[i];
        if (dump[i] == '\0')
            break;
        if (dump[i] == ' ') {
            /* A natural break: drop the blank. */
            i++;
        } else {
            int k;
            // Stops short of column 0, since a cut there would give an empty line.
            for (k = j - 1; k > 0; k--)
                if (line[k] == ' ')
                    break;
            // Example: with a full line (j = 78) and its last blank at k = 70, i goes back by 7 to
            // the character after the blank, and the line ends at column 70.
            if (k > 0) {
                /* End the line before that blank; read on right after it. */
                i -= (j - k - 1);
                j = k;
            }
        }
        line[j] = '\0';
        appendStringInfo(&str, "%s\n", line);
    }
    // Nothing is pending when the text is empty or its last blank was dropped at a line end.
    if (j > 0) {
        line[j] = '\0';
        appendStringInfo(&str, "%s\n", line);
    }
    return str.data;
}

// Starts a new line at each brace and each colon, and after a closing parenthesis. "{A :x 1 :y (2
// 3)}" becomes four lines, "{A ", ":x 1 ", ":y (2 3)" and "}", each indented 3, because the level
// is raised before its opening brace is written.
char *pretty_format_node_dump(const char *dump)
{
    StringInfoData str;
    char line[LINELEN + 1];
    int indentLev = 0, indentDist = 0;
    int i = 0, j = 0;
    initStringInfo(&str);
    for (;;) {
        // Columns below indentDist must hold blanks whenever a line is begun; the cases below
        // reset j without refilling them unless the indentation changes.
        for (j = 0; j < indentDist; j++)
            line[j] = ' ';
        for (; j < LINELEN && dump[i] != '\0'; i++, j++) {
            line[j] = dump[i];
            switch (line[j]) {
            case '}':
                // j equal to indentDist means that only indentation has been collected, so there
                // is no text to write out first.
                if (j != indentDist) {
                    line[j] = '\0';
                    appendStringInfo(&str, "%s\n", line);
                }
                /* the brace alone at the current indentation */
                line[indentDist] = '}';
                line[indentDist + 1] = '\0';
                appendStringInfo(&str, "%s\n", line);
                // Unmatched closing braces leave the level at 0 rather than making it negative.
                if (indentLev > 0) {
                    indentLev--;
                    indentDist = indent_for(indentLev);
                }
                // One less than the wanted column, because the loop's j++ runs after the switch.
                // At level 0 this is -1 for a moment.
                j = indentDist - 1;
                /* the next loop round starts a new line at indentDist */
                for (int k = 0; k < indentDist; k++)
                    line[k] = ' ';
                // Looks at i + 1 because the loop's own i++ still has to step past the brace.
                while (dump[i + 1] == ' ')
                    i++;
                break;
            case ')':
                /* break after a closing parenthesis unless another follows */
                if (dump[i + 1] != ')') {
                    // j is at most 77 here, so the terminator still fits in the last byte of line.
                    line[j + 1] = '\0';
                    appendStringInfo(&str, "%s\n", line);
                    j = indentDist - 1;
                    while (dump[i + 1] == ' ')
                        i++;
                }
                break;
            case '{':
                if (j != indentDist) {
                    line[j] = '\0';
                    appendStringInfo(&str, "%s\n", line);
                }
                // The level rises after the pending text is written, so that text keeps the outer
                // indentation and the brace gets the inner one.
                indentLev++;
                indentDist = indent_for(indentLev);
                for (j = 0; j < indentDist; j++)
                    line[j] = ' ';
                line[j] = dump[i];
                break;
            case ':':
                if (j != indentDist) {
                    line[j] = '\0';
                    appendStringInfo(&str, "%s\n", line);
                }
                j = indentDist;
                line[j] = dump[i];
                break;
            }
        }
        line[j] = '\0';
        // Otherwise the loop stopped on a full line, which is written out as it is and continued
        // at the current indentation.
        if (dump[i] == '\0')
            break;
        appendStringInfo(&str, "%s\n", line);
    }
    if (j > 0)
        appendStringInfo(&str, "%s\n", line);
    return str.data;
}

/* A node's text form laid out for reading: indented, or cut into lines. */
static char *node_dump(const void *obj, bool pretty)
{
    char *s = nodeToString(obj);
    char *f = pretty ? pretty_format_node_dump(s) : format_node_dump(s);
    pfree(s);
    return f;
}

void elog_node_display(int lev, const char *title, const void *obj, bool pretty)
{
    char *f = node_dump(obj, pretty);
    // The dump is passed as an argument to "%s", so percent signs in it are not read as format
    // directives.
    ereport(lev, (errmsg_internal("%s:", title), errdetail("%s", f)));
    pfree(f);
}

static void print_node_dump(const void *obj, bool pretty)
{
    char *f = node_dump(obj, pretty);
    printf("%s\n", f);
    // Without the flush, text could sit in the stdio buffer while the process is stopped in a
    // debugger.
    fflush(stdout);
    pfree(f);
}

void print(const void *obj)
{
    print_node_dump(obj, false);
}

void pprint(const void *obj)
{
    print_node_dump(obj, true);
}

// Gives "" rather than null when there is no alias, so the result can go straight to printf;
// print_plan_recursive takes "" to mean that there is no name to show.
static const char *rte_name(const RangeTblEntry *rte)
{
    return (rte->eref && rte->eref->aliasname) ? rte->eref->aliasname : "";
}

void print_rt(const List *rtable)
{
    // Counts from 1, matching the numbering that varno and scanrelid use.
    int i = 1;
    ListCell *l;
    printf("resno\trefname  \trelid\tinFromCl\n");
    printf("-----\t---------\t-----\t--------\n");
    foreach (l, rtable) {
        const RangeTblEntry *rte = (const RangeTblEntry *)lfirst(l);
        switch (rte->rtekind) {
        case RTE_RELATION:
            printf("%d\t%s\t%u", i, rte_name(rte), rte->relid);
            break;
        case RTE_SUBQUERY:
            printf("%d\t%s\t[subquery]", i, rte_name(rte));
            break;
        case RTE_FUNCTION:
            printf("%d\t%s\t[rangefunction]", i, rte_name(rte));
            break;
        case RTE_JOIN:
            printf("%d\t%s\t[join]", i, rte_name(rte));
            break;
        case RTE_SPECIAL:
            printf("%d\t%s\t[special]", i, rte_name(rte));
            break;
        default:
            printf("%d\t%s\t[unknown rtekind]", i, rte_name(rte));
        }
        printf("\t%s\t%s\n", rte->inh ? "inh" : "", rte->inFromCl ? "inFromCl" : "");
        i++;
    }
    fflush(stdout);
}

// Matches the exact tag, so a derived struct is never reported as its base; a tag not listed gives
// "UNKNOWN". The strings are constants and must not be freed.
const char *plannode_type(const Plan *p)
{
    switch (nodeTag(p)) {
    case T_Plan:
        return "PLAN";
    case T_Result:
        return "RESULT";
    case T_Append:
        return "APPEND";
    case T_BitmapAnd:
        return "BITMAPAND";
    case T_BitmapOr:
        return "BITMAPOR";
    case T_Scan:
        return "SCAN";
    case T_SeqScan:
        return "SEQSCAN";
    case T_IndexScan:
        return "INDEXSCAN";
    case T_BitmapIndexScan:
        return "BITMAPINDEXSCAN";
    case T_BitmapHeapScan:
        return "BITMAPHEAPSCAN";
    case T_TidScan:
        return "TIDSCAN";
    case T_SubqueryScan:
        return "SUBQUERYSCAN";
    case T_FunctionScan:
        return "FUNCTIONSCAN";
    case T_Join:
        return "JOIN";
    case T_NestLoop:
        return "NESTLOOP";
    case T_MergeJoin:
        return "MERGEJOIN";
    case T_HashJoin:
        return "HASHJOIN";
    case T_Material:
        return "MATERIAL";
    case T_Sort:
        return "SORT";
    case T_Group:
        return "GROUP";
    case T_Agg:
        return "AGG";
    case T_Unique:
        return "UNIQUE";
    case T_Hash:
        return "HASH";
    case T_SetOp:
        return "SETOP";
    case T_Limit:
        return "LIMIT";
    default:
        return "UNKNOWN";
    }
}

// Prints the children of nodes that keep them in a list instead of lefttree and righttree; it and
// print_plan_recursive call each other.
static void print_members(const List *plans, const Query *parsetree, int indentLevel)
{
    ListCell *l;
    foreach (l, plans)
        print_plan_recursive((const Plan *)lfirst(l), parsetree, indentLevel, "a: ");
}

// Prints a node before its children, each level 3 blanks deeper, with the label telling left ("l:
// "), right ("r: ") and list members ("a: ") apart. It does not flush; print_plan does that once
// at the end.
void print_plan_recursive(const Plan *p, const Query *parsetree, int indentLevel, const char *label)
{
    if (p == NULL)
        return;
    check_stack_depth();
    for (int i = 0; i < indentLevel; i++)
        printf(" ");
    printf("%s%s :c=%.2f..%.2f :r=%.0f :w=%d ", label, plannode_type(p), p->startup_cost,
           p->total_cost, p->plan_rows, p->plan_width);
    const char *name = "";
    if (IsA(p, Scan) || IsA(p, SeqScan) || IsA(p, IndexScan) || IsA(p, BitmapHeapScan) ||
        IsA(p, FunctionScan)) {
        Index rti = ((const Scan *)p)->scanrelid;
        const List *rtable = parsetree ? parsetree->rtable : NIL;
        // scanrelid counts from 1 and list_nth from 0, so 2 reads element 1. Zero, a number past
        // the list or a missing query leaves the name empty.
        if (rti >= 1 && (int)rti <= list_length(rtable))
            name = rte_name((const RangeTblEntry *)list_nth(rtable, (int)rti - 1));
    }
    if (name[0] != '\0')
        printf(" ( %.*s )\n", NAMEDATALEN - 1, name);
    else
        printf("\n");
    print_plan_recursive(p->lefttree, parsetree, indentLevel + 3, "l: ");
    print_plan_recursive(p->righttree, parsetree, indentLevel + 3, "r: ");
    if (IsA(p, Append))
        print_members(((const Append *)p)->appendplans, parsetree, indentLevel + 3);
    if (IsA(p, BitmapAnd))
        print_members(((const BitmapAnd *)p)->bitmapplans, parsetree, indentLevel + 3);
    if (IsA(p, BitmapOr))
        print_members(((const BitmapOr *)p)->bitmapplans, parsetree, indentLevel + 3);
}

void print_plan(const Plan *p, const Query *parsetree)
{
    print_plan_recursive(p, parsetree, 0, "");
    fflush(stdout);
}
