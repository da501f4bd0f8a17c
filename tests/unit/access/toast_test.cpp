// Long values: which columns a too-long row compresses or moves out of
// line, the chunks a moved value takes, updates that keep or drop it,
// fetching whole values and slices, and damaged chunks.
#include <random>

#include "server/access/heap/tuptoaster.h"
#include "server/catalog/typcache.h"
#include "tests/unit/access/index_test_util.h"

namespace
{

constexpr Oid TOAST_NAMESPACE = 99;

std::string random_bytes(size_t n, uint32 seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = char(rng());
    return s;
}

/* How a stored value is kept. */
enum Form { PLAIN, COMPRESSED, EXTERNAL, EXTERNAL_COMPRESSED, NULLVALUE };

Form form_of(Datum value, bool isnull)
{
    if (isnull)
        return NULLVALUE;
    auto *attr = (struct varlena *)DatumGetPointer(value);
    if (VARATT_IS_EXTERNAL(attr))
        return VARATT_IS_COMPRESSED(attr) ? EXTERNAL_COMPRESSED : EXTERNAL;
    return VARATT_IS_COMPRESSED(attr) ? COMPRESSED : PLAIN;
}

class ToastTest : public IndexTest
{
  protected:
    /* Table t (id int4, then the given varlena columns with their storage)
     * and, unless withoutToast, its TOAST table with the unique index on
     * (chunk_id, chunk_seq); OIDs from base on. */
    void MakeTables(const std::vector<Oid> &types, const std::vector<char> &storage,
                    bool withoutToast = false, Oid base = 16384)
    {
        std::vector<Oid> all = {INT4OID};
        all.insert(all.end(), types.begin(), types.end());
        table_ = MakeTable("t", base, all);
        for (size_t i = 0; i < storage.size(); i++)
            RelationGetDescr(table_)->attrs[i + 1]->attstorage = storage[i];
        if (!withoutToast)
            MakeToastTable(base);
        /* The records survive a failed transaction of the test. */
        Commit();
        Begin();
    }

    void MakeToastTable(Oid base)
    {
        toast_ = RelationBuildLocalRelation("zq_toast", TOAST_NAMESPACE,
                                            make_desc({OIDOID, INT4OID, BYTEAOID}), base + 2,
                                            InvalidOid, false);
        RelationClose(toast_);
        toast_->classRow->relkind = 't';
        /* The chunks themselves are never compressed or moved. */
        for (int i = 0; i < 3; i++)
            RelationGetDescr(toast_)->attrs[i]->attstorage = 'p';
        CreateStorage(toast_);
        toastIndex_ = MakeIndex("zq_toast_index", base + 3, toast_, {1, 2},
                                {OID_BTREE_OPS, INT4_BTREE_OPS}, true);
        BuildIndex(toast_, toastIndex_);
        toast_->classRow->reltoastidxid = base + 3;
        table_->classRow->reltoastrelid = base + 2;
    }

    /* The chunks of the TOAST table visible to the snapshot: (value id,
     * chunk number) -> chunk length. */
    std::map<std::pair<Oid, int32>, int32> Chunks(Snapshot snapshot = SnapshotNow)
    {
        std::map<std::pair<Oid, int32>, int32> out;
        HeapScanDescriptor scan = heap_beginscan(toast_, snapshot, 0, nullptr);
        for (HeapTuple tup; (tup = heap_getnext(scan, ForwardScanDirection)) != nullptr;) {
            bool isnull;
            TupleDesc desc = RelationGetDescr(toast_);
            Oid id = DatumGetObjectId(heap_getattr(tup, 1, desc, &isnull));
            int32 seq = DatumGetInt32(heap_getattr(tup, 2, desc, &isnull));
            auto *data = (struct varlena *)DatumGetPointer(heap_getattr(tup, 3, desc, &isnull));
            out[{id, seq}] = int32(VARSIZE(data)) - VARHDRSZ;
        }
        heap_endscan(scan);
        return out;
    }

    /* The stored row at tid (its own copy). */
    HeapTuple Fetch(ItemPointerData tid)
    {
        HeapTupleData tuple;
        tuple.t_self = tid;
        Buffer buf;
        EXPECT_TRUE(heap_fetch(table_, SnapshotNow, &tuple, &buf, false, nullptr));
        HeapTuple copy = heap_copytuple(&tuple);
        ReleaseBuffer(buf);
        return copy;
    }

    Datum Column(HeapTuple tup, int attnum, bool *isnull)
    {
        return heap_getattr(tup, attnum, RelationGetDescr(table_), isnull);
    }

    ToastPointer PointerOf(HeapTuple tup, int attnum)
    {
        bool isnull;
        ToastPointer ptr;
        memcpy(&ptr, DatumGetPointer(Column(tup, attnum, &isnull)), sizeof(ptr));
        return ptr;
    }

    static std::string PlainText(Datum value)
    {
        struct varlena *plain = heap_tuple_untoast_attr((struct varlena *)DatumGetPointer(value));
        return text_of(PointerGetDatum(plain));
    }

    Relation table_ = nullptr;
    Relation toast_ = nullptr;
    Relation toastIndex_ = nullptr;
};

/* A moved value is cut into chunks of 1994 bytes, the last one holding the
 * rest, and reads back whole.  (A plain column of 100 bytes makes even a
 * 1994-byte value's row too long.) */
TEST_F(ToastTest, ChunksOfAMovedValue)
{
    MakeTables({BYTEAOID, BYTEAOID}, {'x', 'p'});
    struct Case {
        size_t bytes;
        std::vector<int32> chunks;
    };
    const Case cases[] = {{3000, {1994, 1006}}, {1994, {1994}}, {1995, {1994, 1}}};
    int32 id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string bytes = random_bytes(c.bytes, uint32(c.bytes));
        ItemPointerData tid =
            InsertRow(table_, {},
                      {Int32GetDatum(id++), text_datum(bytes), text_datum(std::string(100, 'p'))});
        NextCommand();
        HeapTuple row = Fetch(tid);
        bool isnull;
        EXPECT_EQ(form_of(Column(row, 2, &isnull), false), EXTERNAL);
        ToastPointer ptr = PointerOf(row, 2);
        EXPECT_EQ(ptr.va_header, 0x80000014u);
        EXPECT_EQ(ptr.va_extsize, int32(c.bytes));
        EXPECT_EQ(ptr.va_rawsize, int32(c.bytes) + VARHDRSZ);
        EXPECT_EQ(ptr.va_toastrelid, 16386u);
        std::vector<int32> sizes;
        for (auto &[key, len] : Chunks())
            if (key.first == ptr.va_valueid)
                sizes.push_back(len);
        EXPECT_EQ(sizes, c.chunks);
        EXPECT_EQ(PlainText(Column(row, 2, &isnull)), bytes);
        EXPECT_EQ(toast_raw_datum_size(Column(row, 2, &isnull)), c.bytes + VARHDRSZ);
        EXPECT_EQ(toast_datum_size(Column(row, 2, &isnull)), c.bytes);
    }
}

/* Which columns of a too-long row are compressed or moved, in which order. */
TEST_F(ToastTest, ColumnsChosenByStorageAndSize)
{
    std::string compressible(3000, 'a');
    std::string big = random_bytes(3000, 1);
    std::string small = random_bytes(1000, 2);
    std::string twenty = random_bytes(16, 3); /* 20 bytes with its length word */
    struct Case {
        const char *name;
        std::vector<char> storage;
        std::vector<std::string> values;
        std::vector<Form> forms;
        bool withoutToast = false;
    };
    const Case cases[] = {
        {"compressible extended: compressed in place",
         {'x', 'x'},
         {compressible, twenty},
         {COMPRESSED, PLAIN}},
        {"incompressible extended: moved without compressing",
         {'x', 'x'},
         {big, twenty},
         {EXTERNAL, PLAIN}},
        {"compressed but still too long: moved compressed",
         {'x', 'x'},
         {big + big, twenty},
         {EXTERNAL_COMPRESSED, PLAIN}},
        {"equal sizes: the lower column goes first", {'x', 'x'}, {small, small}, {EXTERNAL, PLAIN}},
        {"external: moved, never compressed",
         {'e', 'x'},
         {compressible, twenty},
         {EXTERNAL, PLAIN}},
        {"extended moves before a bigger main",
         {'m', 'x'},
         {big.substr(0, 1900), small},
         {PLAIN, EXTERNAL}},
        {"main moved as a last resort", {'m', 'p'}, {big, twenty}, {EXTERNAL, PLAIN}},
        {"plain, and values of 20 bytes: left alone", {'p', 'x'}, {big, twenty}, {PLAIN, PLAIN}},
        {"no TOAST table: stored as is", {'x', 'x'}, {big, twenty}, {PLAIN, PLAIN}, true},
    };
    Oid base = 16400;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeTables({BYTEAOID, BYTEAOID}, c.storage, c.withoutToast, base);
        base += 10;
        ItemPointerData tid = InsertRow(
            table_, {}, {Int32GetDatum(1), text_datum(c.values[0]), text_datum(c.values[1])});
        NextCommand();
        HeapTuple row = Fetch(tid);
        for (int i = 0; i < 2; i++) {
            bool isnull;
            Datum v = Column(row, i + 2, &isnull);
            EXPECT_EQ(form_of(v, isnull), c.forms[size_t(i)]) << "column " << i + 2;
            EXPECT_EQ(PlainText(v), c.values[size_t(i)]);
        }
        Commit();
        Begin();
    }
}

/* An update that keeps the long column keeps its value; setting it to
 * null deletes its chunks for new snapshots, not for older ones. */
TEST_F(ToastTest, UpdatesKeepOrDeleteTheValue)
{
    MakeTables({BYTEAOID}, {'x'});
    std::string bytes = random_bytes(3000, 5);
    ItemPointerData tid = InsertRow(table_, {}, {Int32GetDatum(1), text_datum(bytes)});
    NextCommand();
    HeapTuple row = Fetch(tid);
    ToastPointer before = PointerOf(row, 2);

    bool repl[2] = {true, false};
    bool nulls[2] = {false, false};
    Datum values[2] = {Int32GetDatum(2), 0};
    HeapTuple updated = heap_modify_tuple(row, RelationGetDescr(table_), values, nulls, repl);
    simple_heap_update(table_, &tid, updated);
    ItemPointerData tid2 = updated->t_self;
    NextCommand();
    EXPECT_EQ(PointerOf(Fetch(tid2), 2).va_valueid, before.va_valueid);
    EXPECT_EQ(Chunks().size(), 2u);

    Snapshot older = CopySnapshot(GetTransactionSnapshot());
    Commit();
    Begin();
    repl[0] = false;
    repl[1] = true;
    nulls[1] = true;
    HeapTuple cleared =
        heap_modify_tuple(Fetch(tid2), RelationGetDescr(table_), values, nulls, repl);
    simple_heap_update(table_, &tid2, cleared);
    Commit();
    Begin();
    EXPECT_TRUE(Chunks().empty());
    EXPECT_EQ(Chunks(older).size(), 2u);

    /* A deleted row deletes its values. */
    ItemPointerData tid3 = InsertRow(table_, {}, {Int32GetDatum(3), text_datum(bytes)});
    NextCommand();
    EXPECT_EQ(Chunks().size(), 2u);
    simple_heap_delete(table_, &tid3);
    NextCommand();
    EXPECT_TRUE(Chunks().empty());
}

/* A slice is cut from the chunks it covers only: with chunk 0 damaged,
 * slices of later chunks still read, and the whole value does not. */
TEST_F(ToastTest, SlicesAndDamagedChunks)
{
    MakeTables({BYTEAOID}, {'x'});
    std::string bytes = random_bytes(5000, 9);
    ItemPointerData tid = InsertRow(table_, {}, {Int32GetDatum(1), text_datum(bytes)});
    NextCommand();
    HeapTuple row = Fetch(tid);
    bool isnull;
    auto *ptr = (struct varlena *)DatumGetPointer(Column(row, 2, &isnull));
    Oid valueid = PointerOf(row, 2).va_valueid;

    auto slice = [&](int32 offset, int32 length) {
        return text_of(PointerGetDatum(heap_tuple_untoast_attr_slice(ptr, offset, length)));
    };
    struct Case {
        int32 offset, length;
        std::string want;
    };
    const Case cases[] = {
        {0, 10, bytes.substr(0, 10)},
        {1990, 10, bytes.substr(1990, 10)},
        {1994, 1994, bytes.substr(1994, 1994)},
        {4990, 100, bytes.substr(4990)},
        {4000, -1, bytes.substr(4000)},
        {5000, 10, ""},
        {7000, 10, ""},
        {10, 2147483647, bytes.substr(10)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(slice(c.offset, c.length), c.want) << c.offset << "+" << c.length;

    /* Chunk 0 shrinks to 1000 bytes in its page. */
    HeapScanDescriptor scan = heap_beginscan(toast_, SnapshotNow, 0, nullptr);
    for (HeapTuple tup; (tup = heap_getnext(scan, ForwardScanDirection)) != nullptr;) {
        if (DatumGetInt32(heap_getattr(tup, 2, RelationGetDescr(toast_), &isnull)) != 0)
            continue;
        auto *chunk = (struct varlena *)DatumGetPointer(
            heap_getattr(tup, 3, RelationGetDescr(toast_), &isnull));
        LockBuffer(scan->rs_cbuf, BUF_EXCLUSIVE);
        SET_VARSIZE(chunk, 1000 + VARHDRSZ);
        LockBuffer(scan->rs_cbuf, BUF_UNLOCK);
    }
    heap_endscan(scan);

    EXPECT_EQ(slice(2000, 3000), bytes.substr(2000));
    std::string message =
        "unexpected chunk size 1000 in chunk 0 for toast value " + std::to_string(valueid);
    EXPECT_ZQ_ERROR(slice(10, 10), ERRCODE_INTERNAL_ERROR, message.c_str());
    AbortAfterError();
    EXPECT_ZQ_ERROR(heap_tuple_untoast_attr(ptr), ERRCODE_INTERNAL_ERROR, message.c_str());
    AbortAfterError();
}

/* A composite value holding a field stored out of line is stored with
 * that field inline and plain. */
TEST_F(ToastTest, CompositeValuesHoldTheirFieldsInline)
{
    MakeTables({BYTEAOID, BYTEAOID}, {'x', 'p'});
    std::string bytes = random_bytes(3000, 4);
    ItemPointerData tid = InsertRow(
        table_, {}, {Int32GetDatum(1), text_datum(bytes), text_datum(std::string(100, 'p'))});
    NextCommand();
    bool isnull;
    Datum pointer = Column(Fetch(tid), 2, &isnull);
    ASSERT_EQ(form_of(pointer, false), EXTERNAL);

    /* A zq_proc row whose prosrc is the out-of-line value, as a
     * composite value, in a column of that row type. */
    TupleDesc procDesc = lookup_rowtype_tupdesc(ZQ_PROC_ROWTYPE_OID, -1);
    std::vector<Datum> fields(size_t(procDesc->natts), (Datum)0);
    std::vector<bool> fieldNulls(size_t(procDesc->natts), true);
    fields[Anum_zq_proc_prosrc - 1] = pointer;
    fieldNulls[Anum_zq_proc_prosrc - 1] = false;
    HeapTuple proc = form(procDesc, fields, fieldNulls);
    TupleDesc outer = make_desc({ZQ_PROC_ROWTYPE_OID});
    HeapTuple row = form(outer, {PointerGetDatum(proc->t_data)});

    auto *stored = (HeapTupleHeader)DatumGetPointer(heap_getattr(row, 1, outer, &isnull));
    HeapTupleData inner;
    inner.t_len = HeapTupleHeaderGetDatumLength(stored);
    inner.t_data = stored;
    Datum src = heap_getattr(&inner, Anum_zq_proc_prosrc, procDesc, &isnull);
    ASSERT_FALSE(isnull);
    EXPECT_EQ(form_of(src, false), PLAIN);
    EXPECT_EQ(text_of(src), bytes);
    FreeTupleDesc(outer);
}

} // namespace
