/*
 * Least version of the index path helpers until index path search exists:
 * the executable conditions of an index path are its clauses as given
 * (no special index operators are expanded).  Operands are matched to
 * index columns as the index path search will match them.
 */
#include "server/optimizer/paths.h"

#include "server/foundation/elog.h"

List *expand_indexqual_conditions(IndexOptInfo *, List *clausegroups)
{
    List *resultquals = NIL;
    ListCell *l;
    foreach (l, clausegroups)
        resultquals = list_concat(resultquals, list_copy((List *)lfirst(l)));
    return resultquals;
}

bool match_index_to_operand(Node *operand, int indexcol, IndexOptInfo *index)
{
    if (operand != nullptr && IsA(operand, RelabelType))
        operand = (Node *)((RelabelType *)operand)->arg;
    if (operand == nullptr)
        return false;
    if (index->indexKeys[indexcol] != 0) {
        /* a simple column: a Var of the indexed relation */
        if (!IsA(operand, Var))
            return false;
        Var *var = (Var *)operand;
        return var->varlevelsup == 0 && var->varno == index->rel->relid &&
               var->varattno == index->indexKeys[indexcol];
    }
    /* an expression column: count the expression columns before it */
    ListCell *indexpr_item = list_head(index->indexprs);
    for (int i = 0; i < indexcol; i++) {
        if (index->indexKeys[i] != 0)
            continue;
        if (indexpr_item == nullptr)
            elog(ERROR, "wrong number of index expressions");
        indexpr_item = lnext(indexpr_item);
    }
    if (indexpr_item == nullptr)
        elog(ERROR, "wrong number of index expressions");
    Node *indexkey = (Node *)lfirst(indexpr_item);
    if (indexkey != nullptr && IsA(indexkey, RelabelType))
        indexkey = (Node *)((RelabelType *)indexkey)->arg;
    return equal(indexkey, operand);
}
