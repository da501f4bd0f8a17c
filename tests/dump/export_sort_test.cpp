/*
 * zq_export's ordering on synthetic objects: the pre-sort by kind, schema
 * and name, the dependency sort that keeps it where it can, the repair of
 * each kind of dependency loop, and the registry helpers the sort uses.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "clients/dump/dumpobjects.h"

namespace
{

/* The registry is process-wide and DumpIds only grow: every test makes
 * fresh objects and looks only at those. */
struct Objects {
    SchemaObject schema{};
    std::vector<DumpableObject *> all;

    Objects()
    {
        // The expected messages below begin with this program name.
        progname = "zq_export";
        schema.dobj.objType = OBJ_SCHEMA;
        AssignDumpId(&schema.dobj);
        schema.dobj.name = dumpStrdup("s");
        schema.dump = true;
    }

    // Makes a zeroed object of type T and enters it in the registry, so fields a test does not set
    // are null, 0 or false. The casts need the DumpableObject to be the first member of T, or T to
    // be DumpableObject itself. The fixed tableoid of 1 is the catalog half of the key that the
    // lookup test searches by.
    template <typename T> T *make(DumpableObjectType kind, const char *name, Oid oid)
    {
        T *obj = (T *)dumpCalloc(1, sizeof(T));
        DumpableObject *dobj = (DumpableObject *)obj;
        dobj->objType = kind;
        dobj->catId.tableoid = 1;
        dobj->catId.oid = oid;
        AssignDumpId(dobj);
        dobj->name = dumpStrdup(name);
        dobj->schema = &schema;
        all.push_back(dobj);
        return obj;
    }

    FunctionObject *function(const char *name, Oid oid)
    {
        return make<FunctionObject>(OBJ_FUNCTION, name, oid);
    }
    TableObject *table(const char *name, Oid oid, char relkind = 'r')
    {
        TableObject *t = make<TableObject>(OBJ_TABLE, name, oid);
        t->relkind = relkind;
        return t;
    }

    /* Names in the order the dependency sort gives. */
    std::vector<std::string> sorted(std::vector<DumpableObject *> objs)
    {
        // The sort rearranges the pointers in place. The vector is a copy, so the caller's list
        // keeps its order, but repairs made to the objects themselves remain visible to the test.
        sortDumpableObjects(objs.data(), (int)objs.size());
        std::vector<std::string> names;
        for (DumpableObject *o : objs)
            names.push_back(o->name);
        return names;
    }
};

// Records that obj needs on, which should then come first. Taking void pointers lets tests pass
// any object type, as long as its DumpableObject lies at the start.
void depends(void *obj, void *on)
{
    addObjectDependency((DumpableObject *)obj, ((DumpableObject *)on)->dumpId);
}

// Searches the object's current dependency list, so after a sort it shows which links the loop
// repair kept, dropped or added.
bool dependsOn(void *obj, void *on)
{
    DumpableObject *o = (DumpableObject *)obj;
    for (int i = 0; i < o->nDeps; i++)
        if (o->dependencies[i] == ((DumpableObject *)on)->dumpId)
            return true;
    return false;
}

using Names = std::vector<std::string>;

TEST(ExportSort, DependenciesMoveOnlyWhatTheyMust)
{
    Objects o;
    auto *a = o.function("A", 100);
    auto *x = o.function("X", 101);
    auto *b = o.function("B", 102);
    EXPECT_EQ(o.sorted({&a->dobj, &x->dobj, &b->dobj}), (Names{"A", "X", "B"}));
    // A now needs B, the last of the three. B moves to just before A, while X, which has no
    // dependencies, keeps its place after A.
    depends(a, b);
    EXPECT_EQ(o.sorted({&a->dobj, &x->dobj, &b->dobj}), (Names{"B", "A", "X"}));
}

TEST(ExportSort, PreSortByKindSchemaNameThenOid)
{
    Objects o;
    SchemaObject other{};
    other.dobj.objType = OBJ_SCHEMA;
    AssignDumpId(&other.dobj);
    other.dobj.name = dumpStrdup("S"); /* "S" before "s": bytes, not the locale */
    auto *t = o.table("a", 200);
    auto *f2 = o.function("f", 302);
    auto *f1 = o.function("f", 301);
    auto *upper = o.function("G", 303);
    auto *lower = o.function("e", 304);
    auto *elsewhere = o.function("z", 305);
    elsewhere->dobj.schema = &other;
    auto *sch = o.make<SchemaObject>(OBJ_SCHEMA, "zz", 306);
    // A schema lies in no schema itself, so the one that make filled in is taken away.
    sch->dobj.schema = nullptr;
    std::vector<DumpableObject *> objs = {&t->dobj,     &f2->dobj,        &f1->dobj, &upper->dobj,
                                          &lower->dobj, &elsewhere->dobj, &sch->dobj};
    sortDumpableObjectsByTypeName(objs.data(), (int)objs.size());
    Names names;
    for (auto *d : objs)
        names.push_back(std::string(d->name) + "/" + std::to_string(d->catId.oid));
    // The kind decides first: the schema, then the functions, then the table, although the table
    // is named "a". Among the functions schema "S" precedes "s", then "G" precedes "e" by byte
    // value, and the two named "f" are settled by OID, 301 before 302.
    EXPECT_EQ(names, (Names{"zz/306", "z/305", "G/303", "e/304", "f/301", "f/302", "a/200"}));

    /* Servers without schemas: kind, then OID. */
    sortDumpableObjectsByTypeOid(objs.data(), (int)objs.size());
    names.clear();
    for (auto *d : objs)
        names.push_back(d->name);
    // The kind still comes first, so the table stays last with the lowest OID, 200. The functions
    // now run from 301 to 305 whatever their names and schemas.
    EXPECT_EQ(names, (Names{"zz", "f", "f", "G", "e", "z", "a"}));
}

TEST(ExportSort, TypeAndItsInputFunction)
{
    Objects o;
    auto *in = o.function("complex_in", 400);
    auto *out = o.function("complex_out", 401);
    auto *type = o.make<TypeObject>(OBJ_TYPE, "complex", 402);
    // Must equal the OID of complex_in, since that is how the input function is told from the
    // output function.
    type->typinput = 400;
    /* Each function returns or takes the type; the type uses both. */
    depends(type, in);
    // With the links below, the type forms a loop of two with each function.
    depends(type, out);
    depends(in, type);
    depends(out, type);
    /* The repair finds the input function by OID in the function array. */
    setFuncArray(in, 1);
    Names order = o.sorted({&type->dobj, &in->dobj, &out->dobj});
    EXPECT_EQ(order, (Names{"complex_in", "complex_out", "complex"}));
    // Both loops are opened on the function's side, and the type still comes after its functions.
    EXPECT_FALSE(dependsOn(in, type));
    EXPECT_FALSE(dependsOn(out, type));
    EXPECT_TRUE(dependsOn(out, in)) << "the output function follows the input function";
    // The array is shared by the whole process, so it is cleared to keep later sorts from looking
    // at this test's function.
    setFuncArray(nullptr, 0);
}

// Three objects in the loop: the function stands between the rule and the view, so the two cannot
// simply be kept together. The view has to be created first without its rule, then the function
// that needs it, then the rule that needs the function.
TEST(ExportSort, ViewInALongerLoopBecomesTableAndRule)
{
    Objects o;
    auto *view = o.table("v", 500, 'v');
    auto *rule = o.make<RuleObject>(OBJ_RULE, "_RETURN", 501);
    rule->ruletable = view;
    rule->ev_type = '1';
    rule->is_instead = true;
    auto *fn = o.function("f", 502);
    /* view -> rule -> function -> view */
    depends(view, rule);
    depends(rule, fn);
    depends(fn, view);
    Names order = o.sorted({&fn->dobj, &view->dobj, &rule->dobj});
    EXPECT_EQ(view->relkind, 'r') << "written as a table";
    EXPECT_TRUE(rule->separate) << "its rule written as a RULE entry";
    EXPECT_EQ(order, (Names{"v", "f", "_RETURN"}));
}

// The same view and rule with no third object between them. Here the rule's link back to the view
// gives way, so the rule sorts before the view and neither object is changed into a separate
// entry.
TEST(ExportSort, ViewAndItsRuleAloneStayOneView)
{
    Objects o;
    auto *view = o.table("v", 510, 'v');
    auto *rule = o.make<RuleObject>(OBJ_RULE, "_RETURN", 511);
    rule->ruletable = view;
    rule->ev_type = '1';
    rule->is_instead = true;
    depends(view, rule);
    depends(rule, view);
    Names order = o.sorted({&view->dobj, &rule->dobj});
    EXPECT_EQ(view->relkind, 'v');
    EXPECT_FALSE(rule->separate);
    EXPECT_EQ(order, (Names{"_RETURN", "v"}));
}

TEST(ExportSort, CheckConstraintInALongerLoopIsSplitOff)
{
    Objects o;
    auto *table = o.table("t", 600);
    auto *check = o.make<ConstraintObject>(OBJ_CONSTRAINT, "t_check", 601);
    check->contable = table;
    check->contype = 'c';
    auto *fn = o.function("f", 602);
    /* The table holds its check, which calls a function taking the
     * table's row type. */
    depends(table, check);
    depends(check, fn);
    depends(fn, table);
    Names order = o.sorted({&table->dobj, &check->dobj, &fn->dobj});
    // The link between table and check is turned round: the table no longer waits for its check,
    // and the check waits for the table. That leaves the order table, function, check.
    EXPECT_TRUE(check->separate);
    EXPECT_TRUE(dependsOn(check, table));
    EXPECT_FALSE(dependsOn(table, check));
    EXPECT_EQ(order, (Names{"t", "f", "t_check"}));
}

// Three separate loops of an owner and its part, sorted in one call: table and check, table and
// column default, domain and check. In each the part's link back to its owner is dropped and the
// part is not split off.
TEST(ExportSort, LoopsOfTwoThatNeedNoSplit)
{
    Objects o;
    auto *table = o.table("t", 700);
    auto *check = o.make<ConstraintObject>(OBJ_CONSTRAINT, "t_check", 701);
    check->contable = table;
    check->contype = 'c';
    depends(table, check);
    depends(check, table);
    auto *table2 = o.table("u", 702);
    auto *def = o.make<ColumnDefaultObject>(OBJ_ATTRDEF, "u", 703);
    def->adtable = table2;
    def->adnum = 1;
    depends(table2, def);
    depends(def, table2);
    auto *domain = o.make<TypeObject>(OBJ_TYPE, "d", 704);
    auto *dcheck = o.make<ConstraintObject>(OBJ_CONSTRAINT, "d_check", 705);
    dcheck->condomain = domain;
    dcheck->contype = 'c';
    depends(domain, dcheck);
    depends(dcheck, domain);
    // The returned order is not looked at; the test checks what the repair did to the objects.
    o.sorted({&table->dobj, &check->dobj, &table2->dobj, &def->dobj, &domain->dobj, &dcheck->dobj});
    EXPECT_FALSE(check->separate);
    EXPECT_FALSE(def->separate);
    EXPECT_FALSE(dcheck->separate);
    EXPECT_FALSE(dependsOn(check, table));
    EXPECT_FALSE(dependsOn(def, table2));
    EXPECT_FALSE(dependsOn(dcheck, domain));
}

// The same kinds of part as above, but now a function closes each loop: table, default, function
// and domain, check, function. The part must then be split off and made to depend on its owner.
TEST(ExportSort, DefaultAndDomainCheckInLongerLoops)
{
    Objects o;
    auto *table = o.table("t", 800);
    auto *def = o.make<ColumnDefaultObject>(OBJ_ATTRDEF, "t", 801);
    def->adtable = table;
    auto *fn = o.function("f", 802);
    depends(table, def);
    depends(def, fn);
    depends(fn, table);
    auto *domain = o.make<TypeObject>(OBJ_TYPE, "d", 803);
    auto *dcheck = o.make<ConstraintObject>(OBJ_CONSTRAINT, "d_check", 804);
    dcheck->condomain = domain;
    dcheck->contype = 'c';
    auto *fn2 = o.function("g", 805);
    depends(domain, dcheck);
    depends(dcheck, fn2);
    depends(fn2, domain);
    o.sorted({&table->dobj, &def->dobj, &fn->dobj, &domain->dobj, &dcheck->dobj, &fn2->dobj});
    EXPECT_TRUE(def->separate);
    EXPECT_TRUE(dependsOn(def, table));
    EXPECT_TRUE(dcheck->separate);
    EXPECT_TRUE(dependsOn(dcheck, domain));
}

// Two functions that need each other have no part to split off, so the sort warns and cuts a link.
// Here f loses its need of g and comes first, while g still follows f.
TEST(ExportSort, UnresolvableLoopWarnsAndCutsOneDependency)
{
    Objects o;
    auto *f = o.function("f", 16390);
    auto *g = o.function("g", 16391);
    depends(f, g);
    depends(g, f);
    testing::internal::CaptureStderr();
    Names order = o.sorted({&f->dobj, &g->dobj});
    std::string err = testing::internal::GetCapturedStderr();
    // The IDs are read from the objects because they depend on how many objects earlier tests in
    // the same process have registered.
    std::string expected =
        "zq_export: [sorter] WARNING: could not resolve dependency loop among these items:\n"
        "zq_export: [sorter]   FUNCTION f  (ID " +
        std::to_string(f->dobj.dumpId) +
        " OID 16390)\n"
        "zq_export: [sorter]   FUNCTION g  (ID " +
        std::to_string(g->dobj.dumpId) + " OID 16391)\n";
    EXPECT_EQ(err, expected);
    EXPECT_FALSE(dependsOn(f, g));
    EXPECT_EQ(order, (Names{"f", "g"}));
}

TEST(ExportSort, Descriptions)
{
    Objects o;
    char buf[1024];
    auto *cast = o.make<CastObject>(OBJ_CAST, "", 900);
    cast->castsource = 23;
    cast->casttarget = 25;
    describeDumpableObject(&cast->dobj, buf, sizeof(buf));
    EXPECT_EQ(std::string(buf),
              "CAST 23 to 25  (ID " + std::to_string(cast->dobj.dumpId) + " OID 900)");
    auto *t = o.table("tab", 901);
    t->numatts = 1;
    // The table points at this local array, so it must live until the description has been made.
    char *names[] = {(char *)"col"};
    t->attnames = names;
    auto *def = o.make<ColumnDefaultObject>(OBJ_ATTRDEF, "tab", 902);
    def->adtable = t;
    // Column numbers start at 1, so 1 picks the first name in the array and gives "tab.col".
    def->adnum = 1;
    describeDumpableObject(&def->dobj, buf, sizeof(buf));
    EXPECT_EQ(std::string(buf),
              "ATTRDEF tab.col  (ID " + std::to_string(def->dobj.dumpId) + " OID 902)");
    auto *blobs = o.make<DumpableObject>(OBJ_BLOBS, "BLOBS", 0);
    // Twelve bytes leave room for 11 characters and the terminator: 5 for the name, 2 spaces and 4
    // for "(ID ".
    describeDumpableObject(blobs, buf, 12);
    EXPECT_EQ(std::string(buf), "BLOBS  (ID ") << "cut to the buffer";
}

TEST(ExportRegistry, DependencyListsAndNumberArrays)
{
    Objects o;
    auto *a = o.function("a", 1000);
    auto *b = o.function("b", 1001);
    auto *c = o.function("c", 1002);
    depends(a, b);
    depends(a, c);
    depends(a, b);
    // The list is b, c, b at this point. One call takes out both entries for b and leaves c alone.
    removeObjectDependency(&a->dobj, b->dobj.dumpId);
    ASSERT_EQ(a->dobj.nDeps, 1);
    EXPECT_EQ(a->dobj.dependencies[0], c->dobj.dumpId);
    for (int i = 0; i < 40; i++) /* past the first allocation */
        depends(a, b);
    // Repeated dependencies are not merged: the 40 additions join the c that was left, which makes
    // 41.
    EXPECT_EQ(a->dobj.nDeps, 41);

    EXPECT_EQ(findObjectByDumpId(b->dobj.dumpId), &b->dobj);
    EXPECT_EQ(findObjectByCatalogId(CatalogId{1, 1001}), &b->dobj);
    // The OID alone is not enough for a match: the same 1001 under another catalog finds nothing.
    EXPECT_EQ(findObjectByCatalogId(CatalogId{2, 1001}), nullptr);
    // Numbers outside the assigned range, at either end, give a null pointer.
    EXPECT_EQ(findObjectByDumpId(0), nullptr);
    EXPECT_EQ(findObjectByDumpId(getMaxDumpId() + 1), nullptr);

    Oid oids[5];
    parseOidArray("23 0 25", oids, 5);
    // Slots beyond the numbers in the text are set to 0, and a 0 within the text is kept in its
    // place.
    EXPECT_EQ(std::vector<Oid>(oids, oids + 5), (std::vector<Oid>{23, 0, 25, 0, 0}));
    // The parser ends the program on bad input, so these calls run in a child process. Here three
    // numbers meet an array of two.
    EXPECT_EXIT(parseOidArray("1 2 3", oids, 2), testing::ExitedWithCode(1),
                "could not parse numeric array: too many numbers");
    // Two fields fit the array of two, so it is the letter that is refused and not the count.
    EXPECT_EXIT(parseOidArray("1 x", oids, 2), testing::ExitedWithCode(1),
                "could not parse numeric array: invalid character in number");
}

TEST(ExportSort, BadDependencyIsFatal)
{
    Objects o;
    auto *a = o.function("a", 1100);
    // Adding a dependency does not check that the ID exists. This one lies past the highest ID
    // assigned, and only the sort notices it.
    addObjectDependency(&a->dobj, getMaxDumpId() + 5);
    std::vector<DumpableObject *> objs = {&a->dobj};
    // The expected text is a regular expression, so the brackets have to be escaped.
    EXPECT_EXIT(sortDumpableObjects(objs.data(), 1), testing::ExitedWithCode(1),
                "zq_export: \\[sorter\\] invalid dependency");
}

} // namespace
