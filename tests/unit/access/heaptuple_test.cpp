// The heap tuple format: header layout, column values in both null-flag
// conventions, the offset cache, system columns, modifying, copying and the
// column access of slots.
#include <memory>

#include "server/types/name.h"

#include "server/nodes/execnodes.h"
#include "tests/unit/access/access_test_util.h"

namespace
{

// Builds heap tuples from column values and checks their exact layout, then reads the values back
// through heap_getattr, heap_deform_tuple and tuple slots. Rows come from form() over a descriptor
// from make_desc(), and each test frees the tuples and descriptors it made. The descriptor is more
// than input: reading a column can store offsets in its attcacheoff fields, and later reads of
// other rows through the same descriptor use them. The order of reads in a test therefore matters.
// Error cases are checked by both code and message text.
TEST(HeapTupleLayout, HeaderLengthBitmapAndFlags)
{
    // The lengths follow from a fixed part of 27 bytes, plus one bitmap byte per eight columns if
    // there is a null, plus 4 for an oid, rounded up to a multiple of 4. Nine columns with a null
    // and an oid give 27 + 2 + 4 = 33, hence 36; eight columns with a null give 27 + 1 = 28
    // exactly.
    const struct {
        int natts;
        int null_column; // -1: none
        bool hasoid;
        int hoff;
    } cases[] = {
        {3, -1, false, 28}, {3, -1, true, 32}, {9, 4, false, 32},
        {9, 4, true, 36},   {8, 7, false, 28}, {0, -1, false, 28},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.natts << " columns, null " << c.null_column << (c.hasoid ? ", oid" : ""));
        TupleDesc desc = make_desc(std::vector<Oid>(c.natts, INT4OID), c.hasoid);
        // Arbitrary marks, so that the checks below show the type and typmod in the header were
        // taken from this descriptor.
        desc->tdtypeid = 4711;
        desc->tdtypmod = 3;
        std::vector<Datum> values(c.natts);
        std::vector<bool> nulls(c.natts, false);
        for (int i = 0; i < c.natts; i++)
            values[i] = Int32GetDatum(i + 100);
        if (c.null_column >= 0)
            nulls[c.null_column] = true;
        HeapTuple tup = form(desc, values, nulls);
        HeapTupleHeader td = tup->t_data;

        EXPECT_EQ(td->t_hoff, c.hoff);
        int present = c.natts - (c.null_column >= 0 ? 1 : 0);
        // A null column takes no data bytes: nine int4 columns with one null have 32 + 4 * 8 = 64
        // bytes without an oid.
        EXPECT_EQ(tup->t_len, (uint32)c.hoff + 4 * present);
        EXPECT_EQ(HeapTupleHeaderGetDatumLength(td), (int32)tup->t_len);
        EXPECT_EQ(HeapTupleHeaderGetTypeId(td), 4711u);
        EXPECT_EQ(HeapTupleHeaderGetTypMod(td), 3);
        EXPECT_EQ(td->t_natts, c.natts);
        EXPECT_EQ((char *)td, (char *)tup + HEAPTUPLESIZE) << "one allocation";
        // A row just formed has no place in a table yet, so its own item pointer must be invalid.
        EXPECT_FALSE(ItemPointerIsValid(&tup->t_self));
        // Compared as a whole, so a stray flag fails too; int4 columns must not set
        // HEAP_HASVARWIDTH.
        EXPECT_EQ(td->t_infomask,
                  (c.null_column >= 0 ? HEAP_HASNULL : 0) | (c.hasoid ? HEAP_HASOID : 0));
        if (c.null_column >= 0) {
            // Bits of present columns set, the null one and those beyond
            // the column count (to the end of the bitmap) clear.
            for (int i = 0; i < (c.natts + 7) / 8 * 8; i++)
                EXPECT_EQ(att_isnull(i, td->t_bits), i == c.null_column || i >= c.natts) << i;
        }
        // Room for an oid does not give the row one: it reads as InvalidOid until HeapTupleSetOid
        // is called, the same as for a row without an oid.
        EXPECT_EQ(HeapTupleGetOid(tup), InvalidOid);
        heap_freetuple(tup);
        FreeTupleDesc(desc);
    }
}

TEST(HeapTupleLayout, ColumnLimit)
{
    // One column more than a row may have; the names do not matter, so none are given.
    TupleDesc wide = CreateTemplateTupleDesc(MaxTupleAttributeNumber + 1, false);
    for (int i = 1; i <= wide->natts; i++)
        TupleDescInitEntry(wide, (AttrNumber)i, nullptr, BOOLOID, -1, 0);
    std::vector<Datum> values(wide->natts, BoolGetDatum(true));
    EXPECT_ZQ_ERROR(form(wide, values), ERRCODE_TOO_MANY_COLUMNS,
                    "number of columns (1665) exceeds limit (1664)");
    // The same descriptor, shortened by one column, is now exactly at the limit. The values must
    // shrink with it so that both agree on the count.
    wide->natts--;
    values.pop_back();
    HeapTuple tup = form(wide, values);
    EXPECT_EQ(tup->t_data->t_natts, 1664);
    heap_freetuple(tup);
    FreeTupleDesc(wide);
}

// One column of every layout class: 1, 2, 4 bytes by value, 8 bytes by
// reference aligned 'd' (4 on disk), a name, varlenas and a C string.
struct MixedRow {
    // The position in this list is the contract: the null sets, the switch in expect_values and
    // the tests' literal indexes all count on it.
    TupleDesc desc = make_desc({BOOLOID, INT2OID, CHAROID, INT4OID, INT8OID, TEXTOID, FLOAT8OID,
                                NAMEOID, TEXTOID, 2275 /* cstring */});
    // The Datums of the name, int8 and float8 columns point at these members, so a row must stay
    // where it was built while its values are in use.
    NameData name;
    int64 big = -5000000000LL;
    float8 dbl = 2.5;
    std::vector<Datum> values;

    MixedRow()
    {
        namestrcpy(&name, "relname");
        // The int2 and the char have their top bit set, which shows whether a Datum is
        // zero-extended or sign-extended.
        values = {BoolGetDatum(true),     Int16GetDatum(-1),     CharGetDatum((char)0xC8),
                  Int32GetDatum(-7),      PointerGetDatum(&big), text_datum("hello"),
                  PointerGetDatum(&dbl),  NameGetDatum(&name),   text_datum(std::string(300, 'x')),
                  CStringGetDatum("tail")};
    }
    ~MixedRow() { FreeTupleDesc(desc); }

    // Compares what was read with the row's own values. By-reference columns are compared by
    // content, since a Datum read from a tuple points into the tuple and not at the source.
    void expect_values(const Datum *got, const bool *isnull, const std::vector<bool> &nulls)
    {
        for (int i = 0; i < desc->natts; i++) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(isnull[i], nulls[i]);
            // The Datum of a null column is not compared, only its flag.
            if (nulls[i])
                continue;
            switch (i) {
            case 4:
                EXPECT_EQ(DatumGetInt64(got[i]), big);
                break;
            case 5:
            case 8:
                EXPECT_EQ(text_of(got[i]), text_of(values[i]));
                break;
            case 6:
                EXPECT_EQ(DatumGetFloat8(got[i]), dbl);
                break;
            case 7:
                EXPECT_STREQ(NameStr(*DatumGetName(got[i])), "relname");
                break;
            case 9:
                EXPECT_STREQ(DatumGetCString(got[i]), "tail");
                break;
            default:
                // The first four columns are by value, so the whole Datum must match, upper bits
                // included.
                EXPECT_EQ(got[i], values[i]);
            }
        }
    }
};

TEST(HeapTupleValues, RoundTripInBothConventions)
{
    MixedRow row;
    // By-value columns are zero-extended in a Datum.
    EXPECT_EQ(row.values[1], (Datum)0x0000FFFF);
    EXPECT_EQ(row.values[2], (Datum)0xC8);

    // No nulls; then the int2, the int8 and the second text null; then the bool and the first
    // text. The last two shift the columns behind a null away from where they lie in the full row.
    const std::vector<std::vector<bool>> null_sets = {
        std::vector<bool>(10, false),
        {false, true, false, false, true, false, false, false, true, false},
        {true, false, false, false, false, true, false, false, false, false},
    };
    // All sets share row.desc, so offsets cached while reading the full row are still there when
    // the rows with nulls are read.
    for (const auto &nulls : null_sets) {
        HeapTuple tup = form(row.desc, row.values, nulls);
        // The C string counts as variable width like the two texts. It is present in all three
        // sets, so the flag is expected each time.
        bool hasvar = !nulls[5] || !nulls[8] || !nulls[9];
        EXPECT_EQ((tup->t_data->t_infomask & HEAP_HASVARWIDTH) != 0, hasvar);

        Datum got[10];
        bool isnull[10];
        heap_deform_tuple(tup, row.desc, got, isnull);
        row.expect_values(got, isnull, nulls);

        // Column by column, in an order that visits later columns before
        // the caches of the earlier ones are known.
        for (int attnum : {9, 3, 10, 1, 5, 2, 8, 4, 7, 6}) {
            // Attribute numbers start at 1 and the arrays at 0, hence the - 1.
            got[attnum - 1] = heap_getattr(tup, attnum, row.desc, &isnull[attnum - 1]);
            EXPECT_EQ(heap_attisnull(tup, attnum), (bool)nulls[attnum - 1]);
        }
        row.expect_values(got, isnull, nulls);

        // The char convention gives the same bytes and values.
        char cnulls[10];
        // In this convention 'n' marks a null and a blank a present value.
        for (int i = 0; i < 10; i++)
            cnulls[i] = nulls[i] ? 'n' : ' ';
        HeapTuple old = heap_formtuple(row.desc, row.values.data(), cnulls);
        // Must stop the test on a mismatch, because memcmp below reads tup->t_len bytes from both
        // rows.
        ASSERT_EQ(old->t_len, tup->t_len);
        EXPECT_EQ(memcmp(old->t_data, tup->t_data, tup->t_len), 0);
        char cgot[10];
        heap_deformtuple(old, row.desc, got, cgot);
        for (int i = 0; i < 10; i++)
            isnull[i] = cgot[i] == 'n';
        row.expect_values(got, isnull, nulls);
        // The computed size covers the column data only, so the header length is taken off the
        // tuple's total.
        EXPECT_EQ(ComputeDataSize(row.desc, row.values.data(), cnulls),
                  tup->t_len - tup->t_data->t_hoff);
        heap_freetuple(old);
        heap_freetuple(tup);
    }
}

// Forming in place (an insertion's row written straight onto its page)
// gives the bytes heap_form_tuple gives, padding zeroed whatever the place
// held, and the composite fields left zero; rows it cannot form without an
// allocation or an error get length 0.
TEST(HeapTupleValues, FormedInPlaceAsHeapFormTuple)
{
    MixedRow row;
    // The last set has every column null: such a row is a header with its bitmap and no data, yet
    // its length is not 0, which is kept for rows that cannot be formed in place.
    const std::vector<std::vector<bool>> null_sets = {
        std::vector<bool>(10, false),
        {false, true, false, false, true, false, false, false, true, false},
        {true, true, true, true, true, true, true, true, true, true},
    };
    for (const auto &nulls : null_sets) {
        HeapTuple tup = form(row.desc, row.values, nulls);
        bool isnull[10];
        for (int i = 0; i < 10; i++)
            isnull[i] = nulls[i];
        // The length comes first, since heap_form_tuple_at is given it along with the place to
        // write to.
        Size len = heap_form_tuple_length(row.desc, row.values.data(), isnull);
        ASSERT_EQ(len, tup->t_len);
        // Filled with a nonzero byte so that padding left unwritten shows up in the comparison,
        // with 8 bytes behind the row to catch an overrun.
        std::vector<char> place(len + 8, char(0x7f));
        auto *td = reinterpret_cast<HeapTupleHeader>(place.data());
        heap_form_tuple_at(row.desc, row.values.data(), isnull, td, len);
        // The bytes before t_ctid are checked apart: heap_form_tuple puts the length, type and
        // typmod of a composite value there, while the in-place form leaves them zero.
        size_t from = offsetof(HeapTupleHeaderData, t_ctid);
        EXPECT_EQ(memcmp(place.data() + from, (char *)tup->t_data + from, len - from), 0);
        EXPECT_EQ(std::string(place.data(), from), std::string(from, '\0'));
        EXPECT_EQ(place[len], char(0x7f)) << "nothing written beyond the row";
        heap_freetuple(tup);
    }

    // Columns that send a row the long way: by value of a width the row
    // format has no place for, an out-of-line value (the toaster), and a
    // varlena aligned 'd' that is no array (a composite value, maybe to be
    // flattened).  Null, they do not.
    struct varlena *external = text_from_bytes("abcd", 4);
    uint32 lenword;
    memcpy(&lenword, external, sizeof(lenword));
    // The top bit of the length word marks the value as out of line. The rest of the word and the
    // four data bytes stay as they were.
    lenword |= 0x80000000u;
    memcpy(external, &lenword, sizeof(lenword));
    const struct {
        const char *what;
        Oid type;
        Datum value;
        // Changes the second column's descriptor entry to make the case; the out-of-line case lies
        // in the value alone and needs no change.
        void (*adjust)(FormData_zq_attribute *);
    } cases[] = {
        {"by value, 8 bytes", INT4OID, Int32GetDatum(1),
         [](FormData_zq_attribute *att) { att->attlen = 8; }},
        {"out of line", TEXTOID, PointerGetDatum(external), [](FormData_zq_attribute *) {}},
        {"composite", TEXTOID, text_datum("x"),
         [](FormData_zq_attribute *att) { att->attalign = 'd'; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TupleDesc desc = make_desc({INT4OID, c.type});
        c.adjust(desc->attrs[1]);
        Datum values[2] = {Int32GetDatum(7), c.value};
        bool isnull[2] = {false, false};
        EXPECT_EQ(heap_form_tuple_length(desc, values, isnull), 0u);
        isnull[1] = true;
        // With the odd column null the row can be formed again: the header with a bitmap plus the
        // 4 bytes of the first int4, so 28 + 4 = 32.
        EXPECT_EQ(heap_form_tuple_length(desc, values, isnull),
                  heap_header_length(2, true, false) + 4);
        FreeTupleDesc(desc);
    }
}

TEST(HeapTupleValues, ColumnsAddedAfterTheRowReadAsNull)
{
    // Two descriptors of one table: the row is formed with the first and read with the second, as
    // after adding two columns.
    TupleDesc three = make_desc({INT4OID, INT4OID, INT4OID});
    TupleDesc five = make_desc({INT4OID, INT4OID, INT4OID, TEXTOID, INT4OID});
    HeapTuple tup = form(three, {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(3)});
    bool isnull = false;
    // The row's own column count, 3, decides here: attribute 5 lies beyond it, so the answer is
    // null without looking at the data.
    EXPECT_EQ(heap_getattr(tup, 5, five, &isnull), (Datum)0);
    EXPECT_TRUE(isnull);
    // heap_attisnull gets no descriptor, so it too can only go by the count in the row's header.
    EXPECT_TRUE(heap_attisnull(tup, 4));
    Datum values[5];
    bool nulls[5];
    // Deforming fills all five entries the descriptor names, so the arrays are sized by the
    // descriptor and not by the row.
    heap_deform_tuple(tup, five, values, nulls);
    EXPECT_EQ(values[2], (Datum)3);
    EXPECT_FALSE(nulls[2]);
    EXPECT_TRUE(nulls[3] && nulls[4]);
    heap_freetuple(tup);
    FreeTupleDesc(three);
    FreeTupleDesc(five);
}

TEST(HeapTupleValues, OffsetCacheLearntOnlyWhereItHolds)
{
    TupleDesc desc = make_desc({INT4OID, TEXTOID, INT4OID, INT2OID});
    HeapTuple var =
        form(desc, {Int32GetDatum(1), text_datum("abc"), Int32GetDatum(3), Int16GetDatum(4)});
    bool isnull;
    // Reading column 3 walks over the text. The text itself starts at a fixed offset, 4, but what
    // follows depends on its length, so column 3 must stay uncached at -1.
    EXPECT_EQ(heap_getattr(var, 3, desc, &isnull), (Datum)3);
    EXPECT_EQ(desc->attrs[0]->attcacheoff, 0);
    EXPECT_EQ(desc->attrs[1]->attcacheoff, 4);
    EXPECT_EQ(desc->attrs[2]->attcacheoff, -1) << "behind a varlena nothing is cached";
    EXPECT_EQ(heap_getattr(var, 4, desc, &isnull), (Datum)4);
    EXPECT_EQ(desc->attrs[3]->attcacheoff, -1);

    // A row of fixed columns learns every offset; the cache then misleads
    // no row that has a null before the column read.
    TupleDesc fixed = make_desc({INT2OID, INT4OID, CHAROID, INT4OID});
    HeapTuple full =
        form(fixed, {Int16GetDatum(1), Int32GetDatum(2), CharGetDatum('c'), Int32GetDatum(4)});
    // Asks for column 2 only, yet the offsets of all four columns are learnt. Alignment gives
    // them: the int2 at 0, the int4 moved from 2 to 4, the char at 8, the last int4 moved from 9
    // to 12.
    EXPECT_EQ(heap_getattr(full, 2, fixed, &isnull), (Datum)2);
    const int32 expected[] = {0, 4, 8, 12};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(fixed->attrs[i]->attcacheoff, expected[i]) << i;
    // Without the first column the data starts with the int4 at 0, then the char at 4 and the last
    // int4 at 8, while the cache still says 4, 8 and 12. Using it would read the wrong bytes.
    HeapTuple holey = form(fixed, {0, Int32GetDatum(2), CharGetDatum('c'), Int32GetDatum(4)},
                           {true, false, false, false});
    EXPECT_EQ(heap_getattr(holey, 2, fixed, &isnull), (Datum)2);
    EXPECT_EQ(heap_getattr(holey, 3, fixed, &isnull), (Datum)'c');
    EXPECT_EQ(heap_getattr(holey, 4, fixed, &isnull), (Datum)4);
    heap_freetuple(var);
    heap_freetuple(full);
    heap_freetuple(holey);
    FreeTupleDesc(desc);
    FreeTupleDesc(fixed);
}

TEST(HeapTupleValues, ByValueColumnOfUnsupportedLength)
{
    TupleDesc desc = make_desc({INT4OID});
    // The column stays by value but with a width the row format has no case for.
    // heap_form_tuple_length answers 0 to this, while forming the tuple raises an error.
    desc->attrs[0]->attlen = 8;
    EXPECT_ZQ_ERROR(form(desc, {Int32GetDatum(1)}), ERRCODE_INTERNAL_ERROR,
                    "unsupported byval length: 8");
    FreeTupleDesc(desc);
}

TEST(HeapTupleSystemColumns, ValuesAndErrors)
{
    TupleDesc desc = make_desc({INT4OID}, true);
    HeapTuple tup = form(desc, {Int32GetDatum(1)});
    HeapTupleSetOid(tup, 777);
    HeapTupleHeader td = tup->t_data;
    // Each field gets a number of its own, so that reading the wrong one cannot pass.
    HeapTupleHeaderSetXmin(td, 10);
    HeapTupleHeaderSetCmin(td, 11);
    HeapTupleHeaderSetXmax(td, 12);
    HeapTupleHeaderSetCmax(td, 13);
    // The item pointer and table oid belong to the HeapTupleData around the row, not to its
    // header.
    ItemPointerSet(&tup->t_self, 5, 6);
    tup->t_tableOid = 16384;

    const struct {
        int attnum;
        Datum value;
    } cases[] = {
        {ObjectIdAttributeNumber, 777},    {MinTransactionIdAttributeNumber, 10},
        {MinCommandIdAttributeNumber, 11}, {MaxTransactionIdAttributeNumber, 12},
        {MaxCommandIdAttributeNumber, 13}, {TableOidAttributeNumber, 16384},
    };
    for (const auto &c : cases) {
        // Starts as true so that the check below proves the call cleared it.
        bool isnull = true;
        EXPECT_EQ(heap_getattr(tup, c.attnum, desc, &isnull), c.value) << c.attnum;
        EXPECT_FALSE(isnull);
        EXPECT_FALSE(heap_attisnull(tup, c.attnum));
    }
    bool isnull;
    // This column comes back as a pointer to an item pointer and not as a value, so it is checked
    // outside the table above.
    ItemPointer ctid = (ItemPointer)DatumGetPointer(
        heap_getattr(tup, SelfItemPointerAttributeNumber, desc, &isnull));
    EXPECT_EQ(ItemPointerGetBlockNumber(ctid), 5u);
    EXPECT_EQ(ItemPointerGetOffsetNumber(ctid), 6);

    // Zero names no column, and -8 is the first number below the seven system columns read above.
    for (int bad : {0, -8, -100}) {
        std::string msg = "invalid attnum: " + std::to_string(bad);
        EXPECT_ZQ_ERROR(heap_attisnull(tup, bad), ERRCODE_INTERNAL_ERROR, msg.c_str());
        if (bad != 0)
            EXPECT_ZQ_ERROR(heap_getsysattr(tup, bad, desc, &isnull), ERRCODE_INTERNAL_ERROR,
                            msg.c_str());
    }
    heap_freetuple(tup);
    FreeTupleDesc(desc);
}

TEST(HeapTupleChanges, ModifyKeepsIdentity)
{
    TupleDesc desc = make_desc({INT4OID, TEXTOID, INT4OID}, true);
    HeapTuple tup = form(desc, {Int32GetDatum(1), text_datum("old"), Int32GetDatum(3)});
    HeapTupleSetOid(tup, 99);
    ItemPointerSet(&tup->t_self, 2, 3);
    // Set to something other than t_self, so a modified row that took one for the other is
    // noticed.
    ItemPointerSet(&tup->t_data->t_ctid, 7, 8);
    tup->t_tableOid = 1259;

    // The new value 10 for column 1 must be ignored, since doreplace is false there; column 3 is
    // replaced by a null.
    Datum repl[3] = {Int32GetDatum(10), text_datum("new"), 0};
    bool replnull[3] = {false, false, true};
    bool doreplace[3] = {false, true, true};
    HeapTuple mod = heap_modify_tuple(tup, desc, repl, replnull, doreplace);
    bool isnull;
    EXPECT_EQ(heap_getattr(mod, 1, desc, &isnull), (Datum)1);
    EXPECT_EQ(text_of(heap_getattr(mod, 2, desc, &isnull)), "new");
    EXPECT_TRUE(heap_attisnull(mod, 3));
    EXPECT_EQ(HeapTupleGetOid(mod), 99u);
    EXPECT_EQ(ItemPointerGetBlockNumber(&mod->t_self), 2u);
    EXPECT_EQ(ItemPointerGetBlockNumber(&mod->t_data->t_ctid), 7u);
    EXPECT_EQ(ItemPointerGetOffsetNumber(&mod->t_data->t_ctid), 8);
    EXPECT_EQ(mod->t_tableOid, 1259u);

    char cnulls[3] = {' ', ' ', ' '};
    // Here 'r' replaces a column and a blank keeps it. Any other flag is an error that gives the
    // character's code, 120 for 'x'.
    char actions[3] = {'r', ' ', 'x'};
    EXPECT_ZQ_ERROR(heap_modifytuple(tup, desc, repl, cnulls, actions), ERRCODE_INTERNAL_ERROR,
                    "unrecognized replace flag: 120");
    actions[2] = 'r';
    HeapTuple old = heap_modifytuple(tup, desc, repl, cnulls, actions);
    // The flags are the reverse of the first call for columns 1 and 2: now 10 is taken and "new"
    // ignored. That "old" is still found also shows that the first change left the source row
    // alone.
    EXPECT_EQ(heap_getattr(old, 1, desc, &isnull), (Datum)10);
    EXPECT_EQ(text_of(heap_getattr(old, 2, desc, &isnull)), "old");
    EXPECT_EQ(HeapTupleGetOid(old), 99u);
    heap_freetuple(old);
    heap_freetuple(mod);
    heap_freetuple(tup);
    FreeTupleDesc(desc);
}

TEST(HeapTupleChanges, CopiesAndCallerLaidOutData)
{
    TupleDesc desc = make_desc({INT4OID, TEXTOID});
    HeapTuple tup = form(desc, {Int32GetDatum(5), text_datum("copy me")});
    ItemPointerSet(&tup->t_self, 1, 2);
    tup->t_tableOid = 42;

    HeapTuple cp = heap_copytuple(tup);
    // The copy is a single allocation like a formed row, so heap_freetuple frees all of it.
    EXPECT_EQ((char *)cp->t_data, (char *)cp + HEAPTUPLESIZE);
    EXPECT_EQ(cp->t_tableOid, 42u);
    EXPECT_TRUE(ItemPointerEquals(&cp->t_self, &tup->t_self));
    EXPECT_EQ(memcmp(cp->t_data, tup->t_data, tup->t_len), 0);

    HeapTupleData dest;
    // Here the caller owns the tuple struct and only the row data is allocated, which is why pfree
    // is given t_data and not the struct.
    heap_copytuple_with_tuple(tup, &dest);
    EXPECT_EQ(dest.t_len, tup->t_len);
    EXPECT_EQ(memcmp(dest.t_data, tup->t_data, tup->t_len), 0);
    pfree(dest.t_data);

    // A tuple without data copies to nullptr, as a null tuple does; copying into a caller's struct
    // leaves its t_data null instead.
    HeapTupleData empty = {};
    EXPECT_EQ(heap_copytuple(&empty), nullptr);
    EXPECT_EQ(heap_copytuple(nullptr), nullptr);
    heap_copytuple_with_tuple(&empty, &dest);
    EXPECT_EQ(dest.t_data, nullptr);

    int32 data[2] = {7, 8};
    for (bool withoid : {false, true}) {
        // Puts a header in front of data the caller has already laid out: 28 + 8 = 36 bytes, or 40
        // with an oid. The data must follow the alignment rules itself, as two int4 do.
        HeapTuple h = heap_addheader(2, withoid, sizeof(data), data);
        EXPECT_EQ(h->t_data->t_hoff, withoid ? 32 : 28);
        EXPECT_EQ(h->t_data->t_infomask, withoid ? HEAP_HASOID : 0);
        EXPECT_EQ(h->t_len, (uint32)h->t_data->t_hoff + 8);
        TupleDesc two = make_desc({INT4OID, INT4OID}, withoid);
        bool isnull;
        EXPECT_EQ(heap_getattr(h, 2, two, &isnull), (Datum)8);
        heap_freetuple(h);
        FreeTupleDesc(two);
    }
    heap_freetuple(cp);
    heap_freetuple(tup);
    FreeTupleDesc(desc);
}

// A stand-alone slot over a row, laid out as the executor's slots are.
struct TestSlot {
    // Zeroed, so nvalid starts at 0: no column has been extracted yet.
    TupleTableSlot slot = {};
    std::unique_ptr<Datum[]> values;
    std::unique_ptr<bool[]> isnull;

    // Sizes the arrays by the descriptor and leaves them uninitialised; entries count only once
    // extraction has filled them. The slot borrows the descriptor and the tuple, which the test
    // frees itself.
    TestSlot(TupleDesc desc, HeapTuple tuple)
        : values(new Datum[desc->natts]), isnull(new bool[desc->natts])
    {
        slot.type = T_TupleTableSlot;
        slot.tupleDesc = desc;
        slot.tuple = tuple;
        slot.isEmpty = tuple == nullptr;
        slot.values = values.get();
        slot.isnull = isnull.get();
    }
};

TEST(SlotColumns, LazyResumableExtraction)
{
    TupleDesc stored = make_desc({INT4OID, TEXTOID, INT4OID, INT4OID});
    HeapTuple tup =
        form(stored, {Int32GetDatum(1), text_datum("v"), Int32GetDatum(0), Int32GetDatum(4)},
             {false, false, true, false});
    // The slot's descriptor has a dropped fourth column and a fifth the row
    // does not have.
    TupleDesc desc = make_desc({INT4OID, TEXTOID, INT4OID, INT4OID, INT4OID});
    desc->attrs[3]->attisdropped = true;
    TestSlot ts(desc, tup);
    TupleTableSlot *slot = &ts.slot;
    bool isnull;

    // The row holds 4 in this column, but the descriptor's dropped mark wins before any
    // extraction.
    EXPECT_EQ(slot_getattr(slot, 4, &isnull), (Datum)0);
    EXPECT_TRUE(isnull) << "a dropped column is null";
    EXPECT_EQ(slot->nvalid, 0) << "and extracts nothing";
    // Extracts up to the column asked for and no further, so columns 1 and 2 are valid afterwards.
    EXPECT_EQ(text_of(slot_getattr(slot, 2, &isnull)), "v");
    EXPECT_EQ(slot->nvalid, 2);
    EXPECT_TRUE(slot_attisnull(slot, 3));
    slot_getsomeattrs(slot, 3);
    EXPECT_EQ(slot->nvalid, 3);
    EXPECT_TRUE(slot->isnull[2]);
    // Goes on from column 3 to the end of the descriptor. The dropped column's stored 4 is put in
    // the array as it is; only slot_getattr hides it.
    slot_getallattrs(slot);
    EXPECT_EQ(slot->nvalid, 5);
    EXPECT_EQ(slot->values[3], (Datum)4) << "resumed behind the null column";
    EXPECT_TRUE(slot->isnull[4]);
    EXPECT_EQ(slot_getattr(slot, 1, &isnull), (Datum)1);
    // Beyond the descriptor slot_getattr answers null, whereas slot_getsomeattrs raises an error
    // for the same number.
    EXPECT_EQ(slot_getattr(slot, 6, &isnull), (Datum)0);
    EXPECT_TRUE(isnull);
    // System columns are read from the slot's tuple, whose table oid was never set and is 0.
    EXPECT_EQ(slot_getattr(slot, TableOidAttributeNumber, &isnull), (Datum)0);

    EXPECT_ZQ_ERROR(slot_getsomeattrs(slot, 6), ERRCODE_INTERNAL_ERROR,
                    "invalid attribute number 6");
    TestSlot empty(desc, nullptr);
    EXPECT_ZQ_ERROR(slot_getattr(&empty.slot, 1, &isnull), ERRCODE_INTERNAL_ERROR,
                    "cannot extract attribute from empty tuple slot");
    EXPECT_ZQ_ERROR(slot_getallattrs(&empty.slot), ERRCODE_INTERNAL_ERROR,
                    "cannot extract attribute from empty tuple slot");
    EXPECT_ZQ_ERROR(slot_attisnull(&empty.slot, 1), ERRCODE_INTERNAL_ERROR,
                    "cannot extract attribute from empty tuple slot");
    // A negative number fails with a different message than a user column does, as system columns
    // need a real tuple behind the slot.
    EXPECT_ZQ_ERROR(slot_getattr(&empty.slot, -1, &isnull), ERRCODE_INTERNAL_ERROR,
                    "cannot extract system attribute from virtual tuple");
    EXPECT_ZQ_ERROR(slot_attisnull(&empty.slot, -3), ERRCODE_INTERNAL_ERROR,
                    "cannot extract system attribute from virtual tuple");
    heap_freetuple(tup);
    FreeTupleDesc(stored);
    FreeTupleDesc(desc);
}

} // namespace
