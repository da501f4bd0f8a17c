// The client's row sender and the stand-alone printer: row descriptions
// and data rows in the forms of protocols 3, 2 and 1, byte for byte.
#include <cstdio>
#include <string>
#include <vector>

#include "server/access/common/heaptuple.h"
#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_oids.h"
#include "server/executor/executor.h"
#include "server/process/portal.h"
#include "server/nodes/execnodes.h"
#include "server/process/printtup.h"
#include "server/types/name.h"
#include "tests/support/zq_test.h"
#include "tests/unit/process/wire_pair.h"

namespace
{

// Runs the row sender against a real socket pair and gathers the bytes that reach the client end.
// SetUp prepares the connection and an empty portal, Int4Columns builds the descriptor, and Send
// drives a receiver through its whole life and returns what was written. Tests pick the protocol
// through FrontendProtocol before calling Send; the inherited TearDown puts the old value back.
class RowSender : public WirePair
{
  protected:
    void SetUp() override
    {
        WirePair::SetUp();
        // Zeroing also clears formats, so without an array set by the test the columns go out in
        // format 0, as the protocol 3 case expects.
        memset(&portal_, 0, sizeof(portal_));
        portal_.name = "";
        portal_.strategy = PortalMultiQuery; /* no target list */
    }

    /* A descriptor of int4 columns named c1..cn. */
    static TupleDesc Int4Columns(int n)
    {
        TupleDesc desc = CreateTemplateTupleDesc(n, false);
        for (int i = 1; i <= n; i++)
            TupleDescInitEntry(desc, (AttrNumber)i, ("c" + std::to_string(i)).c_str(), INT4OID, -1,
                               0);
        return desc;
    }

    /* What the sender writes for one start-up and the rows (values as
     * ints; -1 stands for null). */
    std::string Send(TupleDesc desc, const std::vector<std::vector<int>> &rows)
    {
        // The callbacks must run in this order: startup gets the descriptor, receiveSlot runs once
        // per row, then shutdown and destroy.
        DestReceiver *dr = printtup_create_DR(DestRemote, &portal_);
        (*dr->rStartup)(dr, 1 /* SELECT */, desc);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        for (const auto &row : rows) {
            std::vector<Datum> values(row.size());
            std::string nulls(row.size(), ' ');
            for (size_t i = 0; i < row.size(); i++) {
                values[i] = Int32GetDatum(row[i]);
                // Since -1 marks a null, a row can't carry a real -1; the Datum stored for it is
                // just a placeholder.
                if (row[i] == -1)
                    nulls[i] = 'n';
            }
            ExecStoreTuple(heap_formtuple(desc, values.data(), nulls.data()), slot, InvalidBuffer,
                           true);
            (*dr->receiveSlot)(slot, dr);
        }
        (*dr->rShutdown)(dr);
        (*dr->rDestroy)(dr);
        ExecDropSingleTupleTableSlot(slot);
        // Output may still sit in the backend's buffer, so it is flushed before the client end is
        // read.
        EXPECT_EQ(wz_flush(), 0);
        std::string out;
        char buf[4096];
        ssize_t r;
        // The backend end stays open, so a plain recv would block once the data is drained;
        // MSG_DONTWAIT makes it fail instead and ends the loop.
        while ((r = recv(sv_[1], buf, sizeof(buf), MSG_DONTWAIT)) > 0)
            out.append(buf, (size_t)r);
        return out;
    }

    static std::string I16(int v) { return std::string{(char)(v >> 8), (char)v}; }
    // I32(-1) gives four 0xFF bytes, which serve both as a typmod of -1 and as protocol 3's length
    // of a null value.
    static std::string I32(int v) { return Length((uint32)v); }

    PortalData portal_;
};

TEST_F(RowSender, DescriptionAndRowsOfEachProtocol)
{
    TupleDesc desc = Int4Columns(2);
    const std::string int4Column = I32(23) + I16(4);
    // In protocol 3 each column description takes 21 bytes, so the T length is 4 + 2 + 42 = 48,
    // and the row's is 16. The older forms have no message length, and their value lengths count
    // their own four bytes: "42" gives 6. Protocol 1 also omits the typmod.
    struct Case {
        ProtocolVersion protocol;
        std::string expected;
    } cases[] = {
        {ZQ_PROTOCOL(3, 0), "T" + I32(4 + 2 + 2 * (3 + 4 + 2 + 6 + 4 + 2)) + I16(2) + "c1" + '\0' +
                                I32(0) + I16(0) + int4Column + I32(-1) + I16(0) + "c2" + '\0' +
                                I32(0) + I16(0) + int4Column + I32(-1) + I16(0) + "D" +
                                I32(4 + 2 + 4 + 2 + 4) + I16(2) + I32(2) + "42" + I32(-1)},
        {ZQ_PROTOCOL(2, 0), std::string("P") + "blank" + '\0' + "T" + I16(2) + "c1" + '\0' +
                                int4Column + I32(-1) + "c2" + '\0' + int4Column + I32(-1) + "D" +
                                "\x80" + I32(6) + "42"},
        {ZQ_PROTOCOL(1, 0), std::string("P") + "blank" + '\0' + "T" + I16(2) + "c1" + '\0' +
                                int4Column + "c2" + '\0' + int4Column + "D" + "\x80" + I32(6) +
                                "42"},
    };
    for (const Case &c : cases) {
        FrontendProtocol = c.protocol;
        EXPECT_EQ(Send(desc, {{42, -1}}), c.expected) << ZQ_PROTOCOL_MAJOR(c.protocol);
    }
}

TEST_F(RowSender, OldProtocolNullBitmap)
{
    FrontendProtocol = ZQ_PROTOCOL(2, 0);
    struct Case {
        int ncolumns;
        std::vector<int> row;
        // The first column is the highest bit and a set bit means not null: columns 1 and 8 give
        // 0x81, while a ninth column starts a second byte with 0x80. Strings with zero bytes need
        // an explicit length.
        std::string bitmapAndValues;
    } cases[] = {
        {8, {1, -1, -1, -1, -1, -1, -1, 8}, std::string("\x81") + I32(5) + "1" + I32(5) + "8"},
        {9, {-1, -1, -1, -1, -1, -1, -1, -1, 9}, std::string("\x00\x80", 2) + I32(5) + "9"},
        {9, std::vector<int>(9, -1), std::string("\x00\x00", 2)},
    };
    for (const Case &c : cases) {
        std::string out = Send(Int4Columns(c.ncolumns), {c.row});
        // The last 'D' is the row's type byte, as no expected bitmap, length or value contains
        // 0x44.
        size_t at = out.rfind('D');
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(out.substr(at + 1), c.bitmapAndValues) << c.ncolumns;
    }
}

TEST_F(RowSender, UnsupportedFormatCode)
{
    TupleDesc desc = Int4Columns(1);
    int16 formats[1] = {2};
    // The portal only points at this local array, which must outlive the Send call.
    portal_.formats = formats;
    EXPECT_ZQ_ERROR(Send(desc, {{1}}), ERRCODE_INVALID_PARAMETER_VALUE,
                    "unsupported format code: 2");
}

TEST(DebugPrinter, ColumnLinesThenValueLines)
{
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "relname", NAMEOID, -1, 0);
    TupleDescInitEntry(desc, 2, "n", INT4OID, -1, 0);
    // A name is passed by reference, so relname must stay alive until heap_formtuple has built the
    // tuple.
    NameData relname;
    namestrcpy(&relname, "zq_type");
    Datum values[2] = {PointerGetDatum(&relname), Int32GetDatum(0)};
    char nulls[2] = {' ', 'n'};
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
    ExecStoreTuple(heap_formtuple(desc, values, nulls), slot, InvalidBuffer, true);

    testing::internal::CaptureStdout();
    debugStartup(nullptr, 1, desc);
    debugtup(slot, nullptr);
    fflush(stdout);
    // The null column n appears in the header but gets no value line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\t 1: relname\t(typeid = 19, len = 64, typmod = -1, byval = f)\n"
              "\t 2: n\t(typeid = 23, len = 4, typmod = -1, byval = t)\n"
              "\t----\n"
              "\t 1: relname = \"zq_type\"\t(typeid = 19, len = 64, typmod = -1, byval = f)\n"
              "\t----\n");
    ExecDropSingleTupleTableSlot(slot);
}

} // namespace
