// Row descriptors: filling columns from their types, copies with and
// without constraints, comparison, and a new table's descriptor built from
// column definitions.
#include "server/nodes/makefuncs.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"
#include "tests/unit/access/access_test_util.h"

namespace
{

// Three columns of one descriptor are filled in, then compared field by field with a table of what
// each type should give; name, typmod and dimensions come from the call instead. The name checks,
// an unknown type and a descriptor without columns follow.
TEST(TupleDescriptor, InitEntryFromTheType)
{
    TupleDesc desc = CreateTemplateTupleDesc(3, false);
    EXPECT_EQ(desc->tdtypeid, 2249u);
    EXPECT_EQ(desc->tdtypmod, -1);
    EXPECT_EQ(desc->constr, nullptr);
    // At 70 characters the name is too long for its field; the check below expects the first 63 to
    // be kept.
    std::string longname(70, 'n');
    TupleDescInitEntry(desc, 1, longname.c_str(), TEXTOID, 12, 0);
    // A null name is accepted and leaves the name field all zero.
    TupleDescInitEntry(desc, 2, nullptr, INT8OID, -1, 0);
    TupleDescInitEntry(desc, 3, "arr", INT4ARRAYOID, -1, 2);

    // Here i is the zero-based index into attrs, while attnum counts from 1, so the entry with i =
    // 2 must have attnum 3. The typmod 12 and the 2 dimensions are the arguments passed above.
    const struct {
        int i;
        Oid type;
        int16 len;
        bool byval;
        char align, storage;
        int32 typmod;
        int ndims;
    } cases[] = {
        {0, TEXTOID, -1, false, 'i', 'x', 12, 0},
        {1, INT8OID, 8, false, 'd', 'p', -1, 0},
        {2, INT4ARRAYOID, -1, false, 'i', 'x', -1, 2},
    };
    for (const auto &c : cases) {
        Form_zq_attribute att = desc->attrs[c.i];
        SCOPED_TRACE(c.i);
        EXPECT_EQ(att->atttypid, c.type);
        EXPECT_EQ(att->attlen, c.len);
        EXPECT_EQ(att->attbyval, c.byval);
        EXPECT_EQ(att->attalign, c.align);
        EXPECT_EQ(att->attstorage, c.storage);
        EXPECT_EQ(att->atttypmod, c.typmod);
        EXPECT_EQ(att->attndims, c.ndims);
        EXPECT_EQ(att->attnum, c.i + 1);
        // An offset of -1 means not yet known; a stale offset here would make later column fetches
        // read from the wrong place.
        EXPECT_EQ(att->attcacheoff, -1);
        EXPECT_EQ(att->attstattarget, -1);
        EXPECT_TRUE(att->attislocal);
        EXPECT_FALSE(att->attnotnull || att->atthasdef || att->attisdropped);
    }
    EXPECT_EQ(std::string(NameStr(desc->attrs[0]->attname)), longname.substr(0, 63));
    // Looks at the whole field, not just the first byte, so bytes left behind after a terminator
    // would fail too.
    for (int b = 0; b < NAMEDATALEN; b++)
        EXPECT_EQ(NameStr(desc->attrs[1]->attname)[b], 0);

    // Reuses column 1 of the filled descriptor, which must still be fit to free after the error.
    EXPECT_ZQ_ERROR(TupleDescInitEntry(desc, 1, "x", 999999, -1, 0), ERRCODE_INTERNAL_ERROR,
                    "cache lookup failed for type 999999");
    FreeTupleDesc(desc);

    // No columns: no attribute array, and rows with an empty data area.
    TupleDesc none = CreateTemplateTupleDesc(0, false);
    EXPECT_EQ(none->attrs, nullptr);
    HeapTuple tup = heap_form_tuple(none, nullptr, nullptr);
    // With no data area, the 28 bytes are the row header alone.
    EXPECT_EQ(tup->t_len, 28u);
    heap_freetuple(tup);
    FreeTupleDesc(none);
}

// A descriptor of (int4 NOT NULL, text) with a default on the chosen column
// and the given check constraints.
TupleDesc constrained(int default_column, std::vector<std::pair<const char *, const char *>> checks)
{
    TupleDesc desc = make_desc({INT4OID, TEXTOID});
    desc->attrs[0]->attnotnull = true;
    // default_column counts from 1, as attribute numbers do, hence the - 1 for the array index;
    // the AttrDefault entry below keeps the number as given.
    desc->attrs[default_column - 1]->atthasdef = true;
    auto *constr = palloc0_object(TupleConstr);
    constr->has_not_null = true;
    constr->num_defval = 1;
    constr->defval = palloc_object(AttrDefault);
    constr->defval[0] = {(AttrNumber)default_column, pstrdup("{CONST 1}")};
    constr->num_check = (uint16)checks.size();
    // One entry more than needed, so an empty list of checks still allocates something; num_check
    // does not count the spare one.
    constr->check = palloc_array(ConstrCheck, checks.size() + 1);
    // The texts must be writable copies, because cases of the equality test overwrite single
    // characters in them.
    for (size_t i = 0; i < checks.size(); i++)
        constr->check[i] = {pstrdup(checks[i].first), pstrdup(checks[i].second)};
    desc->constr = constr;
    return desc;
}

// Each case builds two identical descriptors afresh, changes only the second and compares them in
// both directions, so cases can't affect one another and a one-sided comparison would show.
TEST(TupleDescriptor, Equality)
{
    using Change = void (*)(TupleDesc);
    // The descriptor's own typmod, learnt offsets, attrelid and attnum must not count, but a
    // column's typmod must. Swapped checks still have to match, so checks can't be compared by
    // position alone.
    const struct {
        const char *what;
        Change change;
        bool equal;
    } cases[] = {
        {"typmod", [](TupleDesc d) { d->tdtypmod = 7; }, true},
        {"learnt offsets", [](TupleDesc d) { d->attrs[1]->attcacheoff = 4; }, true},
        {"attrelid and attnum",
         [](TupleDesc d) {
             d->attrs[0]->attrelid = 1;
             d->attrs[0]->attnum = 9;
         },
         true},
        {"row type", [](TupleDesc d) { d->tdtypeid = 71; }, false},
        {"oid flag", [](TupleDesc d) { d->tdhasoid = true; }, false},
        {"column name", [](TupleDesc d) { NameStr(d->attrs[1]->attname)[0] = 'x'; }, false},
        {"column typmod", [](TupleDesc d) { d->attrs[1]->atttypmod = 5; }, false},
        {"dropped", [](TupleDesc d) { d->attrs[1]->attisdropped = true; }, false},
        {"inherited", [](TupleDesc d) { d->attrs[0]->attinhcount = 1; }, false},
        {"not-null flag", [](TupleDesc d) { d->constr->has_not_null = false; }, false},
        {"check order", [](TupleDesc d) { std::swap(d->constr->check[0], d->constr->check[1]); },
         true},
        {"check text", [](TupleDesc d) { d->constr->check[1].ccbin[0] = '('; }, false},
        {"default text", [](TupleDesc d) { d->constr->defval[0].adbin[1] = 'X'; }, false},
        {"no constraints", [](TupleDesc d) { d->constr = nullptr; }, false},
    };
    for (const auto &c : cases) {
        TupleDesc a = constrained(2, {{"c1", "{OPEXPR a}"}, {"c2", "{OPEXPR b}"}});
        TupleDesc b = constrained(2, {{"c1", "{OPEXPR a}"}, {"c2", "{OPEXPR b}"}});
        // One case sets constr to null; putting the pointer back before freeing keeps those
        // constraints from leaking.
        TupleConstr *saved = b->constr;
        c.change(b);
        EXPECT_EQ(equalTupleDescs(a, b), c.equal) << c.what;
        EXPECT_EQ(equalTupleDescs(b, a), c.equal) << c.what;
        b->constr = saved;
        FreeTupleDesc(a);
        FreeTupleDesc(b);
    }
    // The same default text for another column is another descriptor.
    TupleDesc a = constrained(2, {});
    TupleDesc b = constrained(1, {});
    // Moves the flag from column 1 to column 2, so the columns of both descriptors agree and only
    // the column number in the default entry differs, 2 in a and 1 in b. Otherwise the flags alone
    // would make them unequal.
    b->attrs[0]->atthasdef = false;
    b->attrs[1]->atthasdef = true;
    EXPECT_FALSE(equalTupleDescs(a, b));
    FreeTupleDesc(a);
    FreeTupleDesc(b);
}

TEST(TupleDescriptor, CopiesWithAndWithoutConstraints)
{
    TupleDesc orig = constrained(2, {{"positive", "{OPEXPR >}"}});
    orig->tdtypeid = 83;
    orig->tdtypmod = 4;

    TupleDesc plain = CreateTupleDescCopy(orig);
    EXPECT_EQ(plain->constr, nullptr);
    // The flags have to go together with the constraints: a column marked as having a default,
    // with no entry to find it in, would contradict its descriptor.
    EXPECT_FALSE(plain->attrs[0]->attnotnull);
    EXPECT_FALSE(plain->attrs[1]->atthasdef);
    EXPECT_EQ(plain->tdtypeid, 83u);
    EXPECT_EQ(plain->tdtypmod, 4);
    EXPECT_NE(plain->attrs[0], orig->attrs[0]);

    TupleDesc full = CreateTupleDescCopyConstr(orig);
    EXPECT_TRUE(equalTupleDescs(orig, full));
    ASSERT_NE(full->constr, nullptr);
    EXPECT_NE(full->constr->check[0].ccbin, orig->constr->check[0].ccbin) << "deep copy";
    // The original is freed before the copy's texts are read, so a copy still sharing them would
    // be reading freed memory.
    FreeTupleDesc(orig);
    EXPECT_STREQ(full->constr->check[0].ccname, "positive");
    EXPECT_STREQ(full->constr->defval[0].adbin, "{CONST 1}");
    EXPECT_TRUE(full->attrs[0]->attnotnull);
    FreeTupleDesc(full);
    FreeTupleDesc(plain);

    // A descriptor around the caller's records does not copy them.
    FormData_zq_attribute rec = {};
    Form_zq_attribute recs[1] = {&rec};
    TupleDesc wrapped = CreateTupleDesc(1, true, recs);
    EXPECT_EQ(wrapped->attrs, recs);
    EXPECT_TRUE(wrapped->tdhasoid);
    // The record and the pointer array are local variables of the test, so only the descriptor
    // itself is freed.
    pfree(wrapped);
}

// Builds the definition of a local column whose type is given by a bare name without a modifier. A
// null cooked stays null, which stands for no default.
ColumnDef *column(const char *name, const char *type, bool notnull = false,
                  const char *cooked = nullptr)
{
    ColumnDef *def = makeNode(ColumnDef);
    def->colname = pstrdup(name);
    def->typename_ = makeNode(TypeName);
    def->typename_->names = list_make1(makeString(pstrdup(type)));
    def->typename_->typmod = -1;
    def->is_local = true;
    def->is_not_null = notnull;
    def->cooked_default = cooked != nullptr ? pstrdup(cooked) : nullptr;
    return def;
}

TEST(TupleDescriptor, BuildForRelation)
{
    // With neither a not-null column nor a default, no constraint record is made at all.
    TupleDesc plain = BuildDescForRelation(list_make2(column("a", "int4"), column("b", "text")));
    EXPECT_EQ(plain->natts, 2);
    EXPECT_FALSE(plain->tdhasoid);
    EXPECT_EQ(plain->constr, nullptr);
    EXPECT_EQ(plain->attrs[1]->atttypid, (Oid)TEXTOID);
    FreeTupleDesc(plain);

    ColumnDef *arr = column("c", "int4");
    // One entry in the bounds list, with -1 for an unspecified size, turns int4 into its array
    // type with one dimension.
    arr->typename_->arrayBounds = list_make1(makeInteger(-1));
    arr->inhcount = 2;
    arr->is_local = false;
    TupleDesc desc = BuildDescForRelation(
        list_make3(column("a", "int4", true), column("b", "text", false, "{CONST}"), arr));
    ASSERT_NE(desc->constr, nullptr);
    EXPECT_TRUE(desc->constr->has_not_null);
    EXPECT_TRUE(desc->attrs[0]->attnotnull);
    // Only one of the three columns has a default, so there is a single entry, and its adnum 2
    // ties it to column b.
    ASSERT_EQ(desc->constr->num_defval, 1);
    EXPECT_EQ(desc->constr->defval[0].adnum, 2);
    EXPECT_STREQ(desc->constr->defval[0].adbin, "{CONST}");
    EXPECT_TRUE(desc->attrs[1]->atthasdef);
    EXPECT_EQ(desc->constr->num_check, 0);
    EXPECT_EQ(desc->attrs[2]->atttypid, (Oid)INT4ARRAYOID);
    EXPECT_EQ(desc->attrs[2]->attndims, 1);
    EXPECT_EQ(desc->attrs[2]->attinhcount, 2);
    EXPECT_FALSE(desc->attrs[2]->attislocal);
    FreeTupleDesc(desc);

    ColumnDef *setof = column("s", "int4");
    setof->typename_->setof = true;
    EXPECT_ZQ_ERROR(BuildDescForRelation(list_make1(setof)), ERRCODE_INVALID_TABLE_DEFINITION,
                    "column \"s\" cannot be declared SETOF");
    EXPECT_ZQ_ERROR(BuildDescForRelation(list_make1(column("x", "nosuchtype"))),
                    ERRCODE_UNDEFINED_OBJECT, "type \"nosuchtype\" does not exist");
}

} // namespace
