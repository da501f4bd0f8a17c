// CREATE TABLE [AS], CREATE INDEX, CREATE/ALTER SEQUENCE, ALTER TABLE/INDEX
// and DROP: SQL text against the raw statement nodes.
#include <gtest/gtest.h>

#include "stmt_test_util.h"

namespace
{

using stmt_test::defs;
using stmt_test::names;
using stmt_test::show;

/* A column constraint or table constraint in a compact form. */
std::string constraint(const Node *n)
{
    // Foreign keys have a node type of their own, so the tag is tested before the pointer is cast.
    // Whatever falls past this branch is read as a Constraint, so a node of another type must not
    // be passed in.
    if (IsA(n, FkConstraint)) {
        const FkConstraint *f = (const FkConstraint *)n;
        std::string out = "FK";
        // An unnamed key reads "FK (a) ..." and a named one "FK f (a) ...". The std::string
        // wrapper is needed because a literal and a char pointer cannot be added to each other.
        if (f->constr_name)
            out += " " + std::string(f->constr_name);
        // The three letters at the end are match type, update action and delete action, in that
        // order. ON DELETE SET NULL ON UPDATE RESTRICT therefore ends in "urn", although the
        // delete clause was written first. Empty column lists still print their parentheses, as in
        // "FK () r() uaa".
        out += " (" + names(f->fk_attrs) + ") " + show(f->pktable) + "(" + names(f->pk_attrs) +
               ") " + f->fk_matchtype + f->fk_upd_action + f->fk_del_action;
        // The two flags are printed independently, so the text reveals whether the parser set
        // deferrable itself when just INITIALLY DEFERRED was written.
        if (f->deferrable)
            out += " DEFERRABLE";
        if (f->initdeferred)
            out += " DEFERRED";
        return out;
    }
    // Indexed by contype, so the strings have to stay in the order of the enumerators, starting at
    // value 0. An enumerator inserted in the middle would shift the labels after it, and a value
    // past the last entry would read beyond the array.
    static const char *const kinds[] = {"NULL",           "NOT_NULL", "DEFAULT",  "CHECK",
                                        "FOREIGN",        "PRIMARY",  "UNIQUE",   "DEFERRABLE",
                                        "NOT_DEFERRABLE", "DEFERRED", "IMMEDIATE"};
    const Constraint *c = (const Constraint *)n;
    std::string out = kinds[c->contype];
    if (c->name)
        out += " " + std::string(c->name);
    // A null raw_expr prints nothing, which is why DEFAULT NULL shows as plain "DEFAULT", while
    // DEFAULT NULL::int keeps its cast and shows as "DEFAULT (CAST NULL zq_catalog.int4)".
    if (c->raw_expr)
        out += " " + show(c->raw_expr);
    // UNIQUE or PRIMARY KEY written on a column has no key list and prints without parentheses;
    // the table-level form prints its columns, as in "UNIQUE (a,b)".
    if (c->keys)
        out += " (" + names(c->keys) + ")";
    if (c->indexspace)
        out += " TS " + std::string(c->indexspace);
    return out;
}

// Renders a column's constraints in list order, joined by "; ". A null list gives an empty string,
// since foreach then has nothing to visit.
std::string constraints(const List *l)
{
    std::string out;
    const ListCell *c;
    foreach (c, l) {
        // Testing the text works as a first-element check because constraint() returns at least a
        // kind label or "FK", so out is non-empty after one pass.
        if (!out.empty())
            out += "; ";
        out += constraint((const Node *)lfirst(c));
    }
    return out;
}

// One statement with many clauses is checked field by field; a table of short statements then
// varies one or two clauses at a time and pins the defaults used when a clause is absent.
TEST(StmtCreateTable, Clauses)
{
    CreateStmt *n = PARSE_AS(CreateStmt, "CREATE LOCAL TEMP TABLE s.t (a int, LIKE u INCLUDING "
                                         "DEFAULTS, CHECK (a > 0)) INHERITS (p, q) WITH OIDS "
                                         "ON COMMIT DELETE ROWS TABLESPACE ts");
    // PARSE_AS returns null, with a failure already recorded, when the text is not exactly one
    // statement of the wanted node type. ASSERT_NE then leaves the test body, so the field reads
    // below do not go through a null pointer.
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(show(n->relation), "TEMP s.t");
    // Columns, LIKE clauses and table constraints share this one list in source order. The length
    // is asserted first because linitial, lsecond and lthird need their elements to exist.
    ASSERT_EQ(list_length(n->tableElts), 3);
    const ColumnDef *a = (const ColumnDef *)linitial(n->tableElts);
    ASSERT_TRUE(IsA(a, ColumnDef));
    EXPECT_STREQ(a->colname, "a");
    EXPECT_EQ(show(a->typename_), "zq_catalog.int4");
    EXPECT_TRUE(a->is_local);
    // A LIKE clause is an InhRelation node among the elements, apart from the INHERITS parents,
    // which go to inhRelations. INCLUDING DEFAULTS shows up as withDefaults.
    const InhRelation *like = (const InhRelation *)lsecond(n->tableElts);
    ASSERT_TRUE(IsA(like, InhRelation));
    EXPECT_EQ(show(like->relation), "u");
    EXPECT_TRUE(like->withDefaults);
    EXPECT_EQ(constraint((const Node *)lthird(n->tableElts)), "CHECK (> a 0)");
    EXPECT_EQ(names(n->inhRelations), "p,q");
    EXPECT_EQ(n->hasoids, MUST_HAVE_OIDS);
    EXPECT_EQ(n->oncommit, ONCOMMIT_DELETE_ROWS);
    EXPECT_STREQ(n->tablespacename, "ts");

    static const struct {
        const char *sql;
        bool temp;
        int elements;
        ContainsOids oids;
        OnCommitAction oncommit;
        const char *inherits;
    } cases[] = {
        {"CREATE TABLE t ()", false, 0, DEFAULT_OIDS, ONCOMMIT_NOOP, ""},
        {"CREATE TEMPORARY TABLE t (a int) WITHOUT OIDS", true, 1, MUST_NOT_HAVE_OIDS,
         ONCOMMIT_NOOP, ""},
        {"CREATE GLOBAL TEMPORARY TABLE t (a int) ON COMMIT DROP", true, 1, DEFAULT_OIDS,
         ONCOMMIT_DROP, ""},
        {"CREATE TEMP TABLE t (a int) ON COMMIT PRESERVE ROWS", true, 1, DEFAULT_OIDS,
         ONCOMMIT_PRESERVE_ROWS, ""},
        {"CREATE TABLE t (LIKE u EXCLUDING DEFAULTS, LIKE v)", false, 2, DEFAULT_OIDS,
         ONCOMMIT_NOOP, ""},
        // OF names the table that plays the parent
        {"CREATE TABLE t OF u (a int) WITH OIDS", false, 1, MUST_HAVE_OIDS, ONCOMMIT_NOOP, "u"},
    };
    for (const auto &c : cases) {
        CreateStmt *s = PARSE_AS(CreateStmt, c.sql);
        ASSERT_NE(s, nullptr);
        // TEMP, TEMPORARY and GLOBAL TEMPORARY are expected to set the same flag. The SQL is
        // streamed into the message because a failure in the loop would otherwise not tell which
        // statement caused it.
        EXPECT_EQ(s->relation->istemp, c.temp) << c.sql;
        EXPECT_EQ(list_length(s->tableElts), c.elements) << c.sql;
        EXPECT_EQ(s->hasoids, c.oids) << c.sql;
        EXPECT_EQ(s->oncommit, c.oncommit) << c.sql;
        // names() of a null list is "", so tables without parents compare with an empty string.
        // The OF clause fills the same list as INHERITS.
        EXPECT_EQ(names(s->inhRelations), c.inherits) << c.sql;
    }
}

// Column attributes stay separate nodes in written order, and contradictions are not resolved
// here: NOT NULL NULL gives two entries. DEFERRABLE and INITIALLY DEFERRED likewise follow the
// foreign key as nodes of their own instead of setting its flags.
TEST(StmtCreateTable, ColumnConstraints)
{
    static const struct {
        const char *column;
        const char *expected;
    } cases[] = {
        {"a int NOT NULL NULL", "NOT_NULL; NULL"},
        {"a int DEFAULT NULL", "DEFAULT"},
        {"a int DEFAULT NULL::int", "DEFAULT (CAST NULL zq_catalog.int4)"},
        {"a int DEFAULT 1 + 2 NOT NULL", "DEFAULT (+ 1 2); NOT_NULL"},
        {"a int CONSTRAINT u UNIQUE USING INDEX TABLESPACE ts", "UNIQUE u TS ts"},
        {"a int PRIMARY KEY CHECK (a <> 0)", "PRIMARY; CHECK (<> a 0)"},
        {"a int REFERENCES r", "FK () r() uaa"},
        {"a int REFERENCES r (x) ON DELETE CASCADE", "FK () r(x) uac"},
        {"a int REFERENCES r ON DELETE SET NULL ON UPDATE RESTRICT", "FK () r() urn"},
        {"a int REFERENCES r MATCH FULL ON UPDATE SET DEFAULT ON DELETE NO ACTION",
         "FK () r() fda"},
        {"a int CONSTRAINT f REFERENCES r MATCH SIMPLE DEFERRABLE INITIALLY DEFERRED",
         "FK f () r() uaa; DEFERRABLE; DEFERRED"},
        {"a int UNIQUE NOT DEFERRABLE INITIALLY IMMEDIATE", "UNIQUE; NOT_DEFERRABLE; IMMEDIATE"},
    };
    for (const auto &c : cases) {
        // The fragment becomes the sole column of the table, so linitial below finds it.
        std::string sql = std::string("CREATE TABLE t (") + c.column + ")";
        CreateStmt *n = PARSE_AS(CreateStmt, sql.c_str());
        ASSERT_NE(n, nullptr);
        const ColumnDef *col = (const ColumnDef *)linitial(n->tableElts);
        EXPECT_EQ(constraints(col->constraints), c.expected) << c.column;
    }
}

// At table level the deferral words are folded into the foreign key node, unlike on a column. NOT
// DEFERRABLE and INITIALLY IMMEDIATE leave both flags clear and so print nothing.
TEST(StmtCreateTable, TableConstraints)
{
    static const struct {
        const char *element;
        const char *expected;
    } cases[] = {
        {"CONSTRAINT c CHECK (a > b)", "CHECK c (> a b)"},
        {"UNIQUE (a, b)", "UNIQUE (a,b)"},
        {"PRIMARY KEY (a) USING INDEX TABLESPACE ts", "PRIMARY (a) TS ts"},
        {"FOREIGN KEY (a, b) REFERENCES s.r (x, y)", "FK (a,b) s.r(x,y) uaa"},
        {"CONSTRAINT f FOREIGN KEY (a) REFERENCES r ON UPDATE CASCADE DEFERRABLE",
         "FK f (a) r() uca DEFERRABLE"},
        // INITIALLY DEFERRED alone implies DEFERRABLE; the order is free
        {"FOREIGN KEY (a) REFERENCES r INITIALLY DEFERRED", "FK (a) r() uaa DEFERRABLE DEFERRED"},
        {"FOREIGN KEY (a) REFERENCES r INITIALLY DEFERRED DEFERRABLE",
         "FK (a) r() uaa DEFERRABLE DEFERRED"},
        {"FOREIGN KEY (a) REFERENCES r NOT DEFERRABLE INITIALLY IMMEDIATE", "FK (a) r() uaa"},
        {"FOREIGN KEY (a) REFERENCES r INITIALLY IMMEDIATE", "FK (a) r() uaa"},
    };
    for (const auto &c : cases) {
        // The leading column a puts the constraint in second place, which is why lsecond reads it.
        std::string sql = std::string("CREATE TABLE t (a int, ") + c.element + ")";
        CreateStmt *n = PARSE_AS(CreateStmt, sql.c_str());
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(constraint((const Node *)lsecond(n->tableElts)), c.expected) << c.element;
    }
}

TEST(StmtCreateTable, Errors)
{
    // Expected texts start with the SQLSTATE: 42601 is a syntax error, 0A000 an unsupported
    // feature. The deferral conflict is tried in both word orders, and the ban on INTO both in a
    // plain SELECT and in the left arm of a UNION.
    static const stmt_test::ErrorCase cases[] = {
        {"CREATE TABLE t (a int, FOREIGN KEY (a) REFERENCES r NOT DEFERRABLE INITIALLY DEFERRED)",
         "42601 constraint declared INITIALLY DEFERRED must be DEFERRABLE"},
        {"CREATE TABLE t (a int, FOREIGN KEY (a) REFERENCES r INITIALLY DEFERRED NOT DEFERRABLE)",
         "42601 constraint declared INITIALLY DEFERRED must be DEFERRABLE"},
        {"CREATE TABLE t (a int REFERENCES r MATCH PARTIAL)",
         "0A000 MATCH PARTIAL not yet implemented"},
        // each referential action at most once
        {"CREATE TABLE t (a int REFERENCES r ON DELETE CASCADE ON DELETE RESTRICT)",
         "42601 syntax error at or near \"DELETE\""},
        {"CREATE TABLE a.b.c.d (x int)",
         "42601 improper qualified name (too many dotted names): a.b.c.d"},
        {"CREATE TABLE x AS SELECT 1 INTO y", "42601 CREATE TABLE AS may not specify INTO"},
        {"CREATE TABLE x AS (SELECT 1 INTO y) UNION SELECT 2",
         "42601 CREATE TABLE AS may not specify INTO"},
        {"CREATE TABLE x (a) AS EXECUTE p",
         "0A000 column name list not allowed in CREATE TABLE / AS EXECUTE"},
        {"CREATE TABLE x WITH OIDS AS EXECUTE p", "42601 syntax error at or near \"EXECUTE\""},
    };
    // std::size takes the count from the array, so a new case needs no second edit. The whole
    // message is compared, so a reworded error fails here.
    stmt_test::expect_failures(cases, std::size(cases));
}

TEST(StmtCreateTable, As)
{
    // CREATE TABLE AS comes back as the SelectStmt of its query, not as a CreateStmt. The new
    // table, its column names and the OIDS choice travel in the into fields.
    SelectStmt *s = PARSE_AS(SelectStmt, "CREATE TEMP TABLE x (a, b) WITHOUT OIDS AS "
                                         "SELECT 1, 2 UNION SELECT 3, 4");
    ASSERT_NE(s, nullptr);
    // the INTO target goes to the leftmost plain SELECT
    ASSERT_EQ(s->op, SETOP_UNION);
    SelectStmt *left = s->larg;
    EXPECT_EQ(show(left->into), "TEMP x");
    EXPECT_EQ(left->intoHasOids, MUST_NOT_HAVE_OIDS);
    ASSERT_EQ(list_length(left->intoColNames), 2);
    // A name in the column list becomes a ColumnDef without a type, because the statement gives
    // nothing but the name.
    const ColumnDef *b = (const ColumnDef *)lsecond(left->intoColNames);
    EXPECT_STREQ(b->colname, "b");
    EXPECT_EQ(b->typename_, nullptr);
    EXPECT_TRUE(b->is_local);
    // The right arm must stay without a target, so that the whole union has one destination.
    EXPECT_EQ(s->rarg->into, nullptr);

    s = PARSE_AS(SelectStmt, "CREATE TABLE x WITH OIDS AS SELECT 1");
    ASSERT_NE(s, nullptr);
    // Without a set operation the top node is itself the plain SELECT and carries the into fields
    // directly.
    EXPECT_EQ(s->intoHasOids, MUST_HAVE_OIDS);
    s = PARSE_AS(SelectStmt, "CREATE TABLE x AS SELECT 1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->intoHasOids, DEFAULT_OIDS);
    EXPECT_FALSE(s->into->istemp);

    // AS EXECUTE gives the same node type as a plain EXECUTE; the filled into field is what tells
    // them apart.
    ExecuteStmt *e = PARSE_AS(ExecuteStmt, "CREATE TEMP TABLE x AS EXECUTE p (1, 'a')");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "p");
    EXPECT_EQ(show(e->into), "TEMP x");
    EXPECT_EQ(names(e->paramValues), "1,'a'");
}

TEST(StmtIndex, Forms)
{
    IndexStmt *n = PARSE_AS(IndexStmt, "CREATE INDEX i ON t (a)");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->idxname, "i");
    EXPECT_EQ(show(n->relation), "t");
    // With no USING clause the parser supplies "btree" itself and does not leave the field null.
    EXPECT_STREQ(n->accessMethod, "btree");
    EXPECT_FALSE(n->unique);
    EXPECT_EQ(n->tableSpace, nullptr);
    EXPECT_EQ(n->whereClause, nullptr);

    // Three element shapes are covered: a column, a function call without extra parentheses and a
    // parenthesised expression. The operator class is accepted with or without USING in front.
    n = PARSE_AS(IndexStmt, "CREATE UNIQUE INDEX i ON s.t USING hash (a text_ops, lower(b), "
                            "(a + b) USING s.int_ops) TABLESPACE ts WHERE a > 0");
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->unique);
    EXPECT_STREQ(n->accessMethod, "hash");
    EXPECT_STREQ(n->tableSpace, "ts");
    EXPECT_EQ(show(n->whereClause), "(> a 0)");
    ASSERT_EQ(list_length(n->indexParams), 3);
    const IndexElem *e1 = (const IndexElem *)linitial(n->indexParams);
    const IndexElem *e2 = (const IndexElem *)lsecond(n->indexParams);
    const IndexElem *e3 = (const IndexElem *)lthird(n->indexParams);
    EXPECT_STREQ(e1->name, "a");
    // A plain column sets name and leaves expr null; the function call below does the reverse.
    EXPECT_EQ(e1->expr, nullptr);
    // opclass is a list of name parts, hence the "." separator, which turns the parts s and
    // int_ops into "s.int_ops".
    EXPECT_EQ(names(e1->opclass, "."), "text_ops");
    EXPECT_EQ(e2->name, nullptr);
    EXPECT_EQ(show(e2->expr), "lower(b)");
    EXPECT_EQ(e2->opclass, nullptr);
    EXPECT_EQ(show(e3->expr), "(+ a b)");
    EXPECT_EQ(names(e3->opclass, "."), "s.int_ops");
}

TEST(StmtSequence, Options)
{
    // Options are kept as written, repeats included: CYCLE NO CYCLE gives cycle=1 and then
    // cycle=0. NO MAXVALUE is the option name without a value. 9999999999 exceeds the 32-bit limit
    // of 2147483647, so it is expected as a float, with the same f suffix as 1.5.
    static const struct {
        const char *options;
        const char *expected;
    } cases[] = {
        {"", ""},
        {"START WITH -5", "start=-5"},
        {"INCREMENT BY 1.5", "increment=1.5f"},
        {"INCREMENT -2.5e3 START 7", "increment=-2.5e3f start=7"},
        {"CACHE 10 CYCLE NO CYCLE", "cache=10 cycle=1 cycle=0"},
        {"MAXVALUE 100 MINVALUE -100", "maxvalue=100 minvalue=-100"},
        {"NO MAXVALUE NO MINVALUE", "maxvalue minvalue"},
        {"RESTART WITH 3 RESTART 4", "restart=3 restart=4"},
        {"MAXVALUE 9999999999", "maxvalue=9999999999f"},
    };
    for (const auto &c : cases) {
        std::string sql = std::string("CREATE TEMP SEQUENCE s.q ") + c.options;
        CreateSeqStmt *n = PARSE_AS(CreateSeqStmt, sql.c_str());
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(show(n->sequenceName), "TEMP s.q");
        EXPECT_EQ(defs(n->options), c.expected) << c.options;
        // The same options go through ALTER SEQUENCE, so both statements must accept the same
        // list. That is why RESTART is also expected to parse in CREATE SEQUENCE.
        sql = std::string("ALTER SEQUENCE q ") + c.options;
        AlterSeqStmt *a = PARSE_AS(AlterSeqStmt, sql.c_str());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(defs(a->options), c.expected) << c.options;
    }
}

TEST(StmtAlterTable, Subcommands)
{
    // In the type case, numeric(10,2) shows both arguments packed in one number: 10 * 65536 + 2 +
    // 4 = 655366.
    static const struct {
        const char *cmd;
        AlterTableKind kind;
        const char *name;
        const char *definition;
        DropBehavior behavior;
    } cases[] = {
        {"ADD COLUMN c int", AT_AddColumn, nullptr, "c zq_catalog.int4", DROP_RESTRICT},
        {"ADD c text NOT NULL", AT_AddColumn, nullptr, "c text", DROP_RESTRICT},
        {"ALTER COLUMN c SET DEFAULT 5", AT_ColumnDefault, "c", "5", DROP_RESTRICT},
        {"ALTER c SET DEFAULT NULL", AT_ColumnDefault, "c", "<>", DROP_RESTRICT},
        {"ALTER c DROP DEFAULT", AT_ColumnDefault, "c", "<>", DROP_RESTRICT},
        {"ALTER c DROP NOT NULL", AT_DropNotNull, "c", "<>", DROP_RESTRICT},
        {"ALTER COLUMN c SET NOT NULL", AT_SetNotNull, "c", "<>", DROP_RESTRICT},
        {"ALTER c SET STATISTICS -1", AT_SetStatistics, "c", "-1", DROP_RESTRICT},
        {"ALTER c SET STORAGE plain", AT_SetStorage, "c", "'plain'", DROP_RESTRICT},
        {"DROP COLUMN c CASCADE", AT_DropColumn, "c", "<>", DROP_CASCADE},
        {"DROP c RESTRICT", AT_DropColumn, "c", "<>", DROP_RESTRICT},
        {"ALTER COLUMN c TYPE numeric(10,2)", AT_AlterColumnType, "c", "zq_catalog.numeric(655366)",
         DROP_RESTRICT},
        {"ADD CONSTRAINT k UNIQUE (a)", AT_AddConstraint, nullptr, "<constraint>", DROP_RESTRICT},
        {"DROP CONSTRAINT k CASCADE", AT_DropConstraint, "k", "<>", DROP_CASCADE},
        {"SET WITHOUT OIDS", AT_DropOids, nullptr, "<>", DROP_RESTRICT},
        {"CREATE TOAST TABLE", AT_ToastTable, nullptr, "<>", DROP_RESTRICT},
        {"CLUSTER ON i", AT_ClusterOn, "i", "<>", DROP_RESTRICT},
        {"SET WITHOUT CLUSTER", AT_DropCluster, nullptr, "<>", DROP_RESTRICT},
        {"ENABLE TRIGGER tr", AT_EnableTrig, "tr", "<>", DROP_RESTRICT},
        {"DISABLE TRIGGER tr", AT_DisableTrig, "tr", "<>", DROP_RESTRICT},
        {"ENABLE TRIGGER ALL", AT_EnableTrigAll, nullptr, "<>", DROP_RESTRICT},
        {"DISABLE TRIGGER ALL", AT_DisableTrigAll, nullptr, "<>", DROP_RESTRICT},
        {"ENABLE TRIGGER USER", AT_EnableTrigUser, nullptr, "<>", DROP_RESTRICT},
        {"DISABLE TRIGGER USER", AT_DisableTrigUser, nullptr, "<>", DROP_RESTRICT},
        {"OWNER TO joe", AT_ChangeOwner, "joe", "<>", DROP_RESTRICT},
        {"SET TABLESPACE ts", AT_SetTableSpace, "ts", "<>", DROP_RESTRICT},
    };
    for (const auto &c : cases) {
        std::string sql = std::string("ALTER TABLE ONLY t ") + c.cmd;
        AlterTableStmt *n = PARSE_AS(AlterTableStmt, sql.c_str());
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->objectKind, OBJECT_TABLE);
        // The ONLY in the common prefix is what turns inheritance off.
        EXPECT_EQ(n->relation->inhOpt, INH_NO);
        ASSERT_EQ(list_length(n->commands), 1) << c.cmd;
        const AlterTableCmd *cmd = (const AlterTableCmd *)linitial(n->commands);
        EXPECT_EQ(cmd->cmdKind, c.kind) << c.cmd;
        // EXPECT_STREQ accepts null and treats two nulls as equal, but null and "" as different,
        // so commands without a name must leave the field null.
        EXPECT_STREQ(cmd->name, c.name) << c.cmd;
        // The null test has to come first because IsA reads the tag through the pointer. A
        // constraint is reduced to a placeholder, so its name and columns are not compared here.
        std::string def = cmd->definition != nullptr && IsA(cmd->definition, Constraint)
                              ? "<constraint>"
                              : show(cmd->definition);
        // A null definition shows as "<>". SET DEFAULT NULL and DROP DEFAULT both end up that way
        // with the same command kind, so the tree does not distinguish them.
        EXPECT_EQ(def, c.definition) << c.cmd;
        // Commands without CASCADE are expected to hold DROP_RESTRICT, even those that drop
        // nothing.
        EXPECT_EQ(cmd->dropBehavior, c.behavior) << c.cmd;
    }

    AlterTableStmt *n = PARSE_AS(AlterTableStmt, "ALTER TABLE t ALTER a TYPE int USING a::int, "
                                                 "ADD b int, DROP c");
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(list_length(n->commands), 3);
    // The USING expression is stored in transformed, apart from the new type, which goes to
    // definition.
    EXPECT_EQ(show(((const AlterTableCmd *)linitial(n->commands))->transformed),
              "(CAST a zq_catalog.int4)");

    // ALTER INDEX reuses AlterTableStmt, with objectKind as the distinction, and also takes
    // several commands separated by commas.
    n = PARSE_AS(AlterTableStmt, "ALTER INDEX s.i OWNER TO joe, SET TABLESPACE ts");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->objectKind, OBJECT_INDEX);
    EXPECT_EQ(show(n->relation), "s.i");
    EXPECT_EQ(list_length(n->commands), 2);
}

TEST(StmtAlterTable, Errors)
{
    // ALTER INDEX accepts a smaller set of commands, so the column forms fail at their first
    // keyword, ALTER or ADD.
    static const stmt_test::ErrorCase cases[] = {
        {"ALTER INDEX i ALTER COLUMN a SET NOT NULL", "42601 syntax error at or near \"ALTER\""},
        {"ALTER INDEX i ADD COLUMN a int", "42601 syntax error at or near \"ADD\""},
        {"ALTER TABLE t", "42601 syntax error at end of input"},
        {"ALTER TABLE t ENABLE TRIGGER", "42601 syntax error at end of input"},
    };
    stmt_test::expect_failures(cases, std::size(cases));
}

TEST(StmtDrop, Kinds)
{
    // Leaving out the behaviour must give the same result as writing RESTRICT.
    static const struct {
        const char *sql;
        ObjectKind kind;
        const char *targets;
        DropBehavior behavior;
    } cases[] = {
        {"DROP TABLE a, s.b", OBJECT_TABLE, "a,s.b", DROP_RESTRICT},
        {"DROP SEQUENCE q CASCADE", OBJECT_SEQUENCE, "q", DROP_CASCADE},
        {"DROP VIEW v RESTRICT", OBJECT_VIEW, "v", DROP_RESTRICT},
        {"DROP INDEX c.s.i", OBJECT_INDEX, "c.s.i", DROP_RESTRICT},
        {"DROP TYPE ty", OBJECT_TYPE, "ty", DROP_RESTRICT},
        {"DROP DOMAIN d CASCADE", OBJECT_DOMAIN, "d", DROP_CASCADE},
        {"DROP CONVERSION cv", OBJECT_CONVERSION, "cv", DROP_RESTRICT},
        {"DROP SCHEMA sc, sd CASCADE", OBJECT_SCHEMA, "sc,sd", DROP_CASCADE},
    };
    for (const auto &c : cases) {
        DropStmt *n = PARSE_AS(DropStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->objectKind, c.kind) << c.sql;
        // Targets are joined with "," while the parts of one name keep their dots, so "a,s.b"
        // means two objects and "c.s.i" a single one.
        EXPECT_EQ(names(n->targets), c.targets) << c.sql;
        EXPECT_EQ(n->dropBehavior, c.behavior) << c.sql;
    }
}

} // namespace
