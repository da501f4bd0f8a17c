// The stored layout of the text form: for every written kind that the round
// trip fills, the node label and, field by field, the label and the shape of
// the value.  Writer and reader are generated from one description, so a
// field renamed, moved, added, dropped or given another kind still reads back
// what it wrote; only a fixed expectation shows that the stored text changed.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "server/nodes/readfuncs.h"
#include "tests/support/zq_test.h"
#include "tests/unit/nodes/node_cases.h"

namespace
{

/*
 * Each field is "label:shape"; the shapes are n integer, b true/false,
 * t string token, w bare word, c one character, f2 and f4 fixed-point with
 * two or four decimals, s bitmap set, a array of integers, d Datum form,
 * x any item.  The fields of kind-dependent writers are those of the kind
 * the round-trip filler sets (operator A_Expr, CHECK Constraint, relation
 * RangeTblEntry).
 */
struct TextLayout {
    // Key into the node cases; find_case matches it exactly.
    const char *name;
    // Start of the node label in the text, which may differ from the name: CaseExpr is written as
    // CASE.
    const char *label;
    // Must agree with the read flag of the node case, so gaining or losing a reader shows up as a
    // failure.
    bool readable;
    // Entries stand in written order with one blank between them; order and number are both
    // checked.
    const char *fields;
};

// Common head of the plan kinds, so an edit here changes what is expected of each of them. The
// pieces are joined as adjacent string literals, so whatever is appended must begin with a blank;
// otherwise "nParamExec:n" and the next entry would fuse into one field.
#define PLAN_FIELDS                                                                                \
    "startup_cost:f2 total_cost:f2 plan_rows:n plan_width:n targetlist:x qual:x lefttree:x "       \
    "righttree:x initPlan:x extParam:s allParam:s nParamExec:n"
#define SCAN_FIELDS PLAN_FIELDS " scanrelid:n"
#define JOIN_FIELDS PLAN_FIELDS " jointype:n joinqual:x"

// Expected layouts, written by hand so that they do not follow a change in the writers. Each row
// needs a node case that can be written, and each readable node case needs a row. Changing a row
// marked true means that the text which is read back has changed as well.
const TextLayout layouts[] = {
    {"Plan", "PLAN", false, PLAN_FIELDS},
    {"Result", "RESULT", false, PLAN_FIELDS " resconstantqual:x"},
    {"Append", "APPEND", false, PLAN_FIELDS " appendplans:x isTarget:b"},
    {"BitmapAnd", "BITMAPAND", false, PLAN_FIELDS " bitmapplans:x"},
    {"BitmapOr", "BITMAPOR", false, PLAN_FIELDS " bitmapplans:x"},
    {"Scan", "SCAN", false, SCAN_FIELDS},
    {"SeqScan", "SEQSCAN", false, SCAN_FIELDS},
    {"IndexScan", "INDEXSCAN", false,
     SCAN_FIELDS
     " indexid:n indexqual:x indexqualorig:x indexstrategy:x indexsubtype:x indexorderdir:n"},
    {"BitmapIndexScan", "BITMAPINDEXSCAN", false,
     SCAN_FIELDS " indexid:n indexqual:x indexqualorig:x indexstrategy:x indexsubtype:x"},
    {"BitmapHeapScan", "BITMAPHEAPSCAN", false, SCAN_FIELDS " bitmapqualorig:x"},
    {"TidScan", "TIDSCAN", false, SCAN_FIELDS " tideval:x"},
    {"SubqueryScan", "SUBQUERYSCAN", false, SCAN_FIELDS " subplan:x"},
    {"FunctionScan", "FUNCTIONSCAN", false, SCAN_FIELDS},
    {"Join", "JOIN", false, JOIN_FIELDS},
    {"NestLoop", "NESTLOOP", false, JOIN_FIELDS},
    {"MergeJoin", "MERGEJOIN", false, JOIN_FIELDS " mergeclauses:x"},
    {"HashJoin", "HASHJOIN", false, JOIN_FIELDS " hashclauses:x"},
    {"Material", "MATERIAL", false, PLAN_FIELDS},
    {"Sort", "SORT", false, PLAN_FIELDS " numCols:n sortColIdx:a sortOperators:a"},
    {"Group", "GROUP", false, PLAN_FIELDS " numCols:n grpColIdx:a"},
    {"Agg", "AGG", false, PLAN_FIELDS " aggstrategy:n numCols:n numGroups:n"},
    {"Unique", "UNIQUE", false, PLAN_FIELDS " numCols:n uniqColIdx:a"},
    {"Hash", "HASH", false, PLAN_FIELDS},
    {"SetOp", "SETOP", false, PLAN_FIELDS " cmd:n numCols:n dupColIdx:a flagColIdx:n"},
    {"Limit", "LIMIT", false, PLAN_FIELDS " limitOffset:x limitCount:x"},
    {"Alias", "ALIAS", true, "aliasname:t colnames:x"},
    {"RangeVar", "RANGEVAR", true, "schemaname:t relname:t inhOpt:n istemp:b alias:x"},
    {"Var", "VAR", true,
     "varno:n varattno:n vartype:n vartypmod:n varlevelsup:n varnoold:n varoattno:n"},
    {"Const", "CONST", true, "consttype:n constlen:n constbyval:b constisnull:b constvalue:d"},
    {"Param", "PARAM", true, "paramkind:n paramid:n paramname:t paramtype:n"},
    {"Aggref", "AGGREF", true,
     "aggfnoid:n aggtype:n target:x agglevelsup:n aggstar:b aggdistinct:b"},
    {"ArrayRef", "ARRAYREF", true,
     "refrestype:n refarraytype:n refelemtype:n refupperindexpr:x reflowerindexpr:x refexpr:x "
     "refassgnexpr:x"},
    {"FuncExpr", "FUNCEXPR", true, "funcid:n funcresulttype:n funcretset:b funcformat:n args:x"},
    {"OpExpr", "OPEXPR", true, "opno:n opfuncid:n opresulttype:n opretset:b args:x"},
    {"DistinctExpr", "DISTINCTEXPR", true, "opno:n opfuncid:n opresulttype:n opretset:b args:x"},
    {"ScalarArrayOpExpr", "SCALARARRAYOPEXPR", true, "opno:n opfuncid:n useOr:b args:x"},
    {"BoolExpr", "BOOLEXPR", true, "boolop:w args:x"},
    {"SubLink", "SUBLINK", true,
     "subLinkType:n useOr:b lefthand:x operName:x operOids:x subselect:x"},
    {"SubPlan", "SUBPLAN", false,
     "subLinkType:n useOr:b exprs:x paramIds:x plan:x plan_id:n rtable:x useHashTable:b "
     "unknownEqFalse:b setParam:x parParam:x args:x"},
    {"FieldSelect", "FIELDSELECT", true, "arg:x fieldnum:n resulttype:n resulttypmod:n"},
    {"FieldStore", "FIELDSTORE", true, "arg:x newvals:x fieldnums:x resulttype:n"},
    {"RelabelType", "RELABELTYPE", true, "arg:x resulttype:n resulttypmod:n relabelformat:n"},
    {"ConvertRowtypeExpr", "CONVERTROWTYPEEXPR", true, "arg:x resulttype:n convertformat:n"},
    {"CaseExpr", "CASE", true, "casetype:n arg:x args:x defresult:x"},
    {"CaseWhen", "WHEN", true, "expr:x result:x"},
    {"CaseTestExpr", "CASETESTEXPR", true, "typeId:n typeMod:n"},
    {"ArrayExpr", "ARRAY", true, "array_typeid:n element_typeid:n elements:x multidims:b"},
    {"RowExpr", "ROW", true, "args:x row_typeid:n row_format:n"},
    {"CoalesceExpr", "COALESCE", true, "coalescetype:n args:x"},
    {"MinMaxExpr", "MINMAX", true, "minmaxtype:n op:n args:x"},
    {"NullIfExpr", "NULLIFEXPR", true, "opno:n opfuncid:n opresulttype:n opretset:b args:x"},
    {"NullTest", "NULLTEST", true, "arg:x nulltesttype:n"},
    {"BooleanTest", "BOOLEANTEST", true, "arg:x booltesttype:n"},
    {"CoerceToDomain", "COERCETODOMAIN", true,
     "arg:x resulttype:n resulttypmod:n coercionformat:n"},
    {"CoerceToDomainValue", "COERCETODOMAINVALUE", true, "typeId:n typeMod:n"},
    {"SetToDefault", "SETTODEFAULT", true, "typeId:n typeMod:n"},
    {"TargetEntry", "TARGETENTRY", true,
     "expr:x resno:n resname:t ressortgroupref:n resorigtbl:n resorigcol:n resjunk:b"},
    {"RangeTblRef", "RANGETBLREF", true, "rtindex:n"},
    {"JoinExpr", "JOINEXPR", true,
     "jointype:n isNatural:b larg:x rarg:x using:x quals:x alias:x rtindex:n"},
    {"FromExpr", "FROMEXPR", true, "fromlist:x quals:x"},
    {"PathKeyItem", "PATHKEYITEM", false, "key:x sortop:n"},
    {"RestrictInfo", "RESTRICTINFO", false,
     "clause:x is_pushed_down:b outerjoin_delayed:b can_join:b clause_relids:s required_relids:s "
     "left_relids:s right_relids:s orclause:x mergejoinoperator:n left_sortop:n right_sortop:n "
     "left_pathkey:x right_pathkey:x hashjoinoperator:n"},
    {"InClauseInfo", "INCLAUSEINFO", false, "lefthand:s righthand:s sub_targetlist:x"},
    {"Query", "QUERY", true,
     "commandType:n querySource:n canSetTag:b utilityStmt:x resultRelation:n into:x hasAggs:b "
     "hasSubLinks:b rtable:x jointree:x rowMarks:x forUpdate:b rowNoWait:b targetList:x "
     "groupClause:x havingQual:x distinctClause:x sortClause:x limitOffset:x limitCount:x "
     "setOperations:x resultRelations:x"},
    {"SelectStmt", "SELECT", false,
     "distinctClause:x into:x intoColNames:x intoHasOids:n targetList:x fromClause:x whereClause:x "
     "groupClause:x havingClause:x sortClause:x limitOffset:x limitCount:x lockingClause:x op:n "
     "all:b larg:x rarg:x"},
    {"SetOperationStmt", "SETOPERATIONSTMT", true, "op:n all:b larg:x rarg:x colTypes:x"},
    {"CreateStmt", "CREATESTMT", false,
     "relation:x tableElts:x inhRelations:x constraints:x hasoids:n oncommit:n tablespacename:t"},
    {"IndexStmt", "INDEXSTMT", false,
     "idxname:t relation:x accessMethod:t tableSpace:t indexParams:x whereClause:x rangetable:x "
     "unique:b primary:b isconstraint:b"},
    {"NotifyStmt", "NOTIFY", true, "relation:x"},
    {"DeclareCursorStmt", "DECLARECURSOR", true, "portalname:t options:n query:x"},
    {"A_Expr", "AEXPR", false, "name:x lexpr:x rexpr:x"},
    {"ColumnRef", "COLUMNREF", false, "fields:x"},
    {"ParamRef", "PARAMREF", false, "number:n"},
    {"A_Const", "A_CONST", false, "typename:x"},
    {"FuncCall", "FUNCCALL", false, "funcname:x args:x agg_star:b agg_distinct:b"},
    {"A_Indices", "A_INDICES", false, "lidx:x uidx:x"},
    {"A_Indirection", "A_INDIRECTION", false, "arg:x indirection:x"},
    {"ResTarget", "RESTARGET", false, "name:t indirection:x val:x"},
    {"TypeCast", "TYPECAST", false, "arg:x typename:x"},
    {"TypeName", "TYPENAME", true,
     "names:x typeid:n timezone:b setof:b pct_type:b typmod:n arrayBounds:x"},
    {"ColumnDef", "COLUMNDEF", true,
     "colname:t typename:x inhcount:n is_local:b is_not_null:b raw_default:x cooked_default:t "
     "constraints:x support:x"},
    {"IndexElem", "INDEXELEM", false, "name:t expr:x opclass:x"},
    {"Constraint", "CONSTRAINT", false, "name:t contype:w raw_expr:x cooked_expr:t"},
    {"DefElem", "DEFELEM", false, "defname:t arg:x"},
    {"RangeTblEntry", "RTE", true,
     "alias:x eref:x rtekind:n relid:n inh:b inFromCl:b requiredPerms:n checkAsUser:n"},
    {"SortClause", "SORTCLAUSE", true, "tleSortGroupRef:n sortop:n"},
    {"GroupClause", "GROUPCLAUSE", true, "tleSortGroupRef:n sortop:n"},
    {"FkConstraint", "FKCONSTRAINT", false,
     "constr_name:t pktable:x fk_attrs:x pk_attrs:x fk_matchtype:c fk_upd_action:c fk_del_action:c "
     "deferrable:b initdeferred:b skip_validation:b"},
    {"LockingClause", "LOCKINGCLAUSE", false, "lockedRels:x forUpdate:b nowait:b"},

};

// One top-level field: the label without its colon, and the value as raw text with its escapes and
// nested nodes left in place.
struct TextField {
    std::string label;
    std::string value;
};

/* Splits "{LABEL :a 1 :b (x y) ...}" into its label and its top-level fields. */
bool split_node_text(const std::string &s, std::string &label, std::vector<TextField> &fields)
{
    // The size check comes first, so that looking at the first and last character is valid and end
    // below is at least 1.
    if (s.size() < 2 || s[0] != '{' || s.back() != '}')
        return false;
    // Index of the closing brace; scans stop before it, so it does not become part of a value.
    size_t end = s.size() - 1;
    size_t p = 1;
    // "{}" gives an empty label and no fields, and still counts as well formed.
    while (p < end && s[p] != ' ')
        p++;
    label = s.substr(1, p - 1);
    while (p < end) {
        // More than one blank may stand here, as in "{AEXPR  :name".
        while (p < end && s[p] == ' ')
            p++;
        if (p >= end)
            break;
        // A bare word after the label is refused, as in "{AEXPR AND :lexpr <> :rexpr <>}", where
        // AND has no colon.
        if (s[p] != ':')
            return false;
        size_t q = p + 1;
        while (q < end && s[q] != ' ')
            q++;
        TextField f{s.substr(p + 1, q - p - 1), ""};
        // Steps over the blank behind the label. A label that runs up to the closing brace has an
        // empty value, as a last array field without elements does.
        size_t v = q < end ? q + 1 : q;
        // Counts open braces and parentheses. A value ends at a blank followed by a colon at depth
        // 0, so the fields of nested nodes stay inside it. In "{A :x (i 1) :y 2}" x gets "(i 1)"
        // and y gets "2". An array such as "3 -1" stays whole because no colon follows its blank.
        int depth = 0;
        for (q = v; q < end; q++) {
            char c = s[q];
            // The character behind a backslash is skipped too, so an escaped parenthesis, as in
            // "f\(x\)", does not change the depth.
            if (c == '\\') {
                q++;
                continue;
            }
            if (c == '{' || c == '(')
                depth++;
            else if (c == '}' || c == ')')
                depth--;
            else if (depth == 0 && c == ' ' && q + 1 < end && s[q + 1] == ':')
                break;
        }
        f.value = s.substr(v, q - v);
        fields.push_back(f);
        // q stands on the blank before the next colon, or at the end, which is where the outer
        // loop expects to go on.
        p = q;
    }
    return true;
}

/* Length of the run of digits at v[i], after an optional '-' when signed
 * (0: none). */
size_t digits_at(const std::string &v, size_t i, bool is_signed)
{
    size_t start = i;
    if (is_signed && i < v.size() && v[i] == '-')
        i++;
    // Start of the digits proper, behind any sign, so that a lone "-" counts as no number. The
    // result includes the sign: "-12" gives 3, "-" gives 0.
    size_t first = i;
    while (i < v.size() && isdigit((unsigned char)v[i]))
        i++;
    return i == first ? 0 : i - start;
}

/* v is a run of integers, each followed by what follows (a blank, or the
 * end), starting at from. */
bool integers_to_end(const std::string &v, size_t from, bool is_signed)
{
    // Nothing left to read is accepted, so an empty array passes.
    while (from < v.size()) {
        size_t n = digits_at(v, from, is_signed);
        if (n == 0)
            return false;
        from += n;
        // Tests the separator and steps past it at once. For "3 -1", from goes 0, 1, 2, 4 and the
        // end is reached; "1,2" fails at the comma.
        if (from < v.size() && v[from++] != ' ')
            return false;
        // A blank promises another integer, so "1 2 " with nothing behind its last blank is
        // refused.
        if (from == v.size() && v.back() == ' ')
            return false;
    }
    return true;
}

// Tells whether a value has the form its shape letter asks for; the content is not compared.
// shape2 is the digit behind f, and 0 for the one-letter shapes.
bool value_has_shape(const std::string &v, char shape, char shape2)
{
    switch (shape) {
    case 'n': /* an integer */
        // The number must fill the value: in "1.5" the run has length 1 of 3, so it fails.
        return !v.empty() && digits_at(v, 0, true) == v.size();
    case 'b':
        return v == "true" || v == "false";
    case 't': /* a token: not a number, a node, a string or a sign */
        // The null mark "<>" passes, since a string field may be unset. An escaped blank still
        // contains a blank, so the strings the filler sets must have none.
        return !v.empty() && !isdigit((unsigned char)v[0]) && strchr("{(\"+-. ", v[0]) == nullptr &&
               v.find(' ') == std::string::npos;
    // Used where an enumeration is written by name, as with boolop and contype; the underscore
    // admits NOT_NULL.
    case 'w': /* a word */
        return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) {
            return isalpha((unsigned char)c) || c == '_';
        });
    case 'c':
        return v.size() == 1;
    case 'f': { /* fixed point with 2 or 4 decimals */
        size_t n = digits_at(v, 0, true);
        size_t decimals = shape2 == '2' ? 2 : 4;
        // For "12.50" n is 2, 2 + 1 + 2 equals the size of 5, and two digits follow the point. The
        // decimals are read unsigned, so a sign behind the point fails.
        return n > 0 && n + 1 + decimals == v.size() && v[n] == '.' &&
               digits_at(v, n + 1, false) == decimals;
    }
    case 's': /* "(b 1 2 ...)" */
        // "(b)" is the empty set, of size 3. In "(b 3 40)" the substring is "3 40", without the
        // marker and the closing parenthesis. Members are unsigned.
        return v.size() >= 3 && v.compare(0, 2, "(b") == 0 && v.back() == ')' &&
               (v.size() == 3 ||
                (v[2] == ' ' && integers_to_end(v.substr(3, v.size() - 4), 0, false)));
    case 'a': /* integers separated by blanks, or nothing */
        return integers_to_end(v, 0, true);
    case 'd': { /* "length [ byte byte ... ]" */
        // In "4 [ 5 0 0 0 ]" n is 1 and the bytes are " 5 0 0 0"; "0 [ ]" leaves them empty. The
        // test against n + 4 also keeps the unsigned subtraction below from wrapping. A null
        // constant is written "<>" and fails here, so the filler has to give a real value. The
        // number of bytes is not compared with the length, because short by-value data differs:
        // length 1 comes with four bytes.
        size_t n = digits_at(v, 0, false);
        if (n == 0 || v.compare(n, 2, " [") != 0 || v.size() < n + 4 ||
            v.compare(v.size() - 2, 2, " ]") != 0)
            return false;
        std::string bytes = v.substr(n + 2, v.size() - n - 4); /* " 1 -2" */
        return bytes.empty() || (bytes[0] == ' ' && integers_to_end(bytes, 1, true));
    }
    case 'x':
        // Takes "<>" as well; what the item contains is not looked into.
        return !v.empty();
    }
    // An unknown shape letter ends here, so a typing error in the table fails the test.
    return false;
}

// Linear search by exact name. The result points into the catalogue and is not to be freed; null
// means that no case has the name, which the caller turns into a failure.
const NodeCase *find_case(const char *name)
{
    for (int i = 0; i < node_case_count; i++)
        if (strcmp(node_cases[i].name, name) == 0)
            return &node_cases[i];
    return nullptr;
}

} // namespace

// Goes from the table to the catalogue: writes each listed kind, splits the text and compares it
// with the row field by field. Failures that make the later steps meaningless stop the test, while
// wrong labels and shapes are gathered so that one run shows them together.
TEST(NodeTextLayout, EveryWrittenKindKeepsItsLabelsOrderAndFormats)
{
    for (const TextLayout &l : layouts) {
        SCOPED_TRACE(l.name);
        const NodeCase *nc = find_case(l.name);
        ASSERT_NE(nc, nullptr);
        ASSERT_TRUE(nc->out);
        EXPECT_EQ(nc->read, l.readable);

        std::string text = nodeToString(nc->fill(100));
        std::string label;
        std::vector<TextField> got;
        ASSERT_TRUE(split_node_text(text, label, got)) << text;
        // Compared as a prefix, because a writer may put something directly behind the label:
        // A_Const with the value 5 starts with "A_CONST5".
        EXPECT_EQ(label.compare(0, strlen(l.label), l.label), 0) << text;

        std::vector<std::string> want;
        std::string all = l.fields;
        // Cuts the row at its blanks. At the last entry q becomes the size and p goes one beyond
        // it, which ends the loop. Two blanks in a row would yield an empty entry and upset the
        // count.
        for (size_t p = 0; p < all.size();) {
            size_t q = all.find(' ', p);
            if (q == std::string::npos)
                q = all.size();
            want.push_back(all.substr(p, q - p));
            p = q + 1;
        }
        // Has to stop the test on a difference, since the loop below indexes got by the size of
        // want.
        ASSERT_EQ(got.size(), want.size()) << text;
        for (size_t i = 0; i < want.size(); i++) {
            // "total_cost:f2" splits into the label total_cost and the shape "f2", which is passed
            // on as 'f' and '2'.
            size_t colon = want[i].find(':');
            std::string name = want[i].substr(0, colon);
            std::string shape = want[i].substr(colon + 1);
            EXPECT_EQ(got[i].label, name) << text;
            EXPECT_TRUE(value_has_shape(got[i].value, shape[0], shape.size() > 1 ? shape[1] : 0))
                << name << " written as \"" << got[i].value << "\" in " << text;
        }
    }
}

// Goes the other way, from the catalogue to the table, so a newly readable kind fails until it has
// a row. Kinds that are written but not read are not demanded here.
TEST(NodeTextLayout, EveryReadableKindHasAFixedLayout)
{
    for (int i = 0; i < node_case_count; i++) {
        if (!node_cases[i].read)
            continue;
        bool found = false;
        for (const TextLayout &l : layouts)
            found = found || strcmp(l.name, node_cases[i].name) == 0;
        EXPECT_TRUE(found) << node_cases[i].name
                           << " is stored as text but its layout is not fixed here";
    }
}
