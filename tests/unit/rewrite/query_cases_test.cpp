// The cases of parse analysis and of the rewriter, written as SQL block
// files in cases/ (format in tests/README.md).  Each file runs in one
// backend on a cluster with the tables below; each block in a transaction
// of its own that is rolled back, so blocks never see each other.  All
// statements of a block but the last are run (tables, views and rules are
// made as their commands will make them); the last is analysed, and its
// queries are shown one per line in the form of query_text.h: as analysis
// leaves them in files named analyze_*, after the rewriter in the others,
// where a definition given last is run and shows "(done)".
#include <gtest/gtest.h>

#include <string>

#include "server/access/common/tupdesc.h"
#include "server/catalog/namespace.h"
#include "server/catalog/catalog_oids.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/heap.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/parser/analyze.h"
#include "server/nodes/makefuncs.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parser.h"
#include "server/rewrite/rewriteManip.h"
#include "server/storage/lmgr/lock.h"
#include "server/rewrite/rewriteDefine.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/sql_blocks.h"
#include "tests/unit/rewrite/query_text.h"

namespace
{

/* The tables every file starts from. */
const char *const kFixture[] = {
    "CREATE TABLE t (a int4, b text)",
    "CREATE TABLE u (a int4, c int8)",
    "CREATE TABLE w (x int4, y int4)",
    "CREATE TABLE log (a int4, b text)",
    "CREATE TABLE arr (id int4, v int4[])",
    "CREATE TABLE t_id_seq (last_value int8)",
};

/* The relation in the schema its command would create it in. */
Oid create_relation(const RangeVar *relation, TupleDesc desc, char relkind)
{
    return heap_create_with_catalog(relation->relname, RangeVarGetCreationNamespace(relation), 0,
                                    0, 10, desc, relkind, false, true, 0, 0, true);
}

/* The action of a view's rule: its query with the view's *OLD* and *NEW*
 * entries put first, as the view command stores it. */
Query *view_rule_action(ViewStmt *view)
{
    Query *action = (Query *)copyObject(view->query);
    Relation rel = heap_openrv(view->relation, AccessShareLock);
    ParseState *pstate = make_parsestate(nullptr);
    RangeTblEntry *oldrte =
        addRangeTableEntryForRelation(pstate, rel, makeAlias("*OLD*", NIL), false, false);
    RangeTblEntry *newrte =
        addRangeTableEntryForRelation(pstate, rel, makeAlias("*NEW*", NIL), false, false);
    oldrte->requiredPerms = 0;
    newrte->requiredPerms = 0;
    heap_close(rel, NoLock);
    OffsetVarNodes((Node *)action, 2, 0);
    action->rtable = lcons(oldrte, lcons(newrte, action->rtable));
    return action;
}

/* Runs one analysed statement as its command will. */
void run_statement(Query *query)
{
    Node *stmt = query->utilityStmt;
    if (query->commandType != CMD_UTILITY)
        elog(ERROR, "the cases run only CREATE TABLE, CREATE VIEW and CREATE RULE");
    switch (nodeTag(stmt)) {
    case T_CreateStmt: {
        auto *create = (CreateStmt *)stmt;
        create_relation(create->relation, BuildDescForRelation(create->tableElts), 'r');
        break;
    }
    case T_ViewStmt: {
        /* A view: its relation, then its "_RETURN" rule. */
        auto *view = (ViewStmt *)stmt;
        auto *viewQuery = (Query *)view->query;
        List *columns = NIL;
        ListCell *l;
        foreach (l, viewQuery->targetList) {
            auto *tle = (TargetEntry *)lfirst(l);
            if (tle->resjunk)
                continue;
            ColumnDef *def = makeNode(ColumnDef);
            def->colname = tle->resname;
            def->typename_ = makeNode(TypeName);
            def->typename_->typeid_ = exprType((Node *)tle->expr);
            def->typename_->typmod = exprTypmod((Node *)tle->expr);
            columns = lappend(columns, def);
        }
        create_relation(view->relation, BuildDescForRelation(columns), 'v');
        CommandCounterIncrement();
        RuleStmt *rule = makeNode(RuleStmt);
        rule->relation = view->relation;
        rule->name = (char *)ViewSelectRuleName;
        rule->eventKind = CMD_SELECT;
        rule->isInstead = true;
        rule->ruleActions = list_make1(view_rule_action(view));
        DefineQueryRewrite(rule);
        break;
    }
    case T_RuleStmt:
        DefineQueryRewrite((RuleStmt *)stmt);
        break;
    default:
        elog(ERROR, "the cases run only CREATE TABLE, CREATE VIEW and CREATE RULE");
    }
    CommandCounterIncrement();
}

std::string block_result(const char *sql, bool rewrite)
{
    List *stmts = raw_parser(sql);
    std::string out;
    ListCell *l;
    foreach (l, stmts) {
        List *queries = parse_analyze((Node *)lfirst(l), nullptr, 0);
        if (lnext(l) != nullptr) {
            ListCell *q;
            foreach (q, queries)
                run_statement((Query *)lfirst(q));
            continue;
        }
        ListCell *q;
        foreach (q, queries) {
            auto *query = (Query *)lfirst(q);
            if (rewrite && query->commandType == CMD_UTILITY) {
                /* A definition last: whether it is accepted. */
                run_statement(query);
                out += (out.empty() ? "" : "\n") + std::string("(done)");
                continue;
            }
            List *results = rewrite && query->commandType != CMD_UTILITY ? QueryRewrite(query)
                                                                          : list_make1(query);
            if (results == NIL)
                out += (out.empty() ? "" : "\n") + std::string("(no queries)");
            ListCell *r;
            foreach (r, results)
                out += (out.empty() ? "" : "\n") + query_text((Query *)lfirst(r));
        }
    }
    return out;
}

class QueryCases : public ZqBackendTest, public testing::WithParamInterface<std::string>
{
};

TEST_P(QueryCases, File)
{
    std::string path = GetParam();
    bool rewrite = path.find("/analyze_") == std::string::npos;
    EXPECT_EQ(RunBackend([&] {
                  /* The session's role, as the login sets it. */
                  SetUserId(BOOTSTRAP_SUPERUSERID);
                  StartTransactionCommand();
                  for (const char *sql : kFixture)
                      run_statement((Query *)linitial(parse_analyze(
                          (Node *)linitial(raw_parser(sql)), nullptr, 0)));
                  CommitTransactionCommand();
                  check_sql_blocks(path, [rewrite](const char *sql) {
                      std::string result = run_reporting([&] {
                          StartTransactionCommand();
                          return block_result(sql, rewrite);
                      });
                      AbortCurrentTransaction();
                      return result;
                  });
              }),
              0);
}

INSTANTIATE_TEST_SUITE_P(, QueryCases,
                         testing::ValuesIn(sql_block_files(ZQ_QUERY_CASES, ".test")),
                         sql_block_test_name);

} // namespace
