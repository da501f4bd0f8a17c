// Full-page images: when insertion stores one and what it stores (compared
// with the record the fixture generator builds for the same parts), their
// restoring at replay, and the redo-time relation cache and page fetch.
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "server/storage/buffer/buf_internals.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/xlogutils.h"
#include "tests/support/wal_fixture.h"
#include "tests/unit/storage/storage_test_util.h"
#include "tests/unit/transam/transam_test_util.h"

namespace
{

using XLogBackupTest = StorageTest;

// The record at start, as the reader returns it (the log flushed first).
std::string ReadBackRecord(XLogRecPtr start)
{
    XLogFlush(ProcLastRecEnd);
    XLogReaderReset();
    expectedTLIs = list_make1_int(1);
    curFileTLI = lastPageTLI = 0;
    XLogRecordHeader *record = ReadRecord(&start, PANIC);
    std::string bytes(reinterpret_cast<char *>(record), record->totalLength);
    XLogReaderReset();
    return bytes;
}

// The page without the bytes [holeOffset, holeOffset + holeLength).
std::string Image(Page page, uint16 holeOffset, uint16 holeLength)
{
    std::string whole(page, BLCKSZ);
    return whole.erase(holeOffset, holeLength);
}

bool HoldsContentLock(Buffer buf)
{
    return LWLockHeldByMe(BufferDescriptors[buf - 1].content_lock);
}

TEST_F(XLogBackupTest, InsertionStoresImagesOfPagesLastChangedBeforeTheRedoPosition)
{
    CreateSharedMemory();
    RunBackend([] {
        TestRelation rel("t", 16384);
        rel.create();

        struct Case {
            const char *name;
            std::function<void(PageHeader)> shape; // page header changes, or null
            bool standard;                         // the pieces' bufferStd
            int namings;                           // pieces naming the buffer
            bool fullPageWrites;
            bool changedAfterRedo; // the page's LSN is past the redo position
            bool redoMoves;        // a checkpoint moved it since this process looked
            bool image;
            bool hole; // the image leaves out [lower, upper)
        };
        const Case cases[] = {
            {"first change after the redo position", nullptr, true, 1, true, false, false, true,
             true},
            {"page of no standard layout", nullptr, false, 1, true, false, false, true, false},
            {"lower inside the header", [](PageHeader h) { h->lower = 12; }, true, 1, true, false,
             false, true, false},
            {"upper not above lower", [](PageHeader h) { h->upper = h->lower; }, true, 1, true,
             false, false, true, false},
            {"upper beyond the page", [](PageHeader h) { h->upper = BLCKSZ + 4; }, true, 1, true,
             false, false, true, false},
            {"one buffer named twice", nullptr, true, 2, true, false, false, true, true},
            {"changed since the redo position", nullptr, true, 1, true, true, false, false, false},
            {"full_page_writes off", nullptr, true, 1, false, false, false, false, false},
            {"redo position moved before the insert lock", nullptr, true, 1, true, true, true, true,
             true},
        };
        const std::string base = Data(40, 1);
        char named[] = "xyz";
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            XLogRecPtr redo = XLogCtl->insertRedo;
            fullPageWrites = c.fullPageWrites;

            Buffer buf = ReadBuffer(rel.get(), P_NEW);
            LockBuffer(buf, BUF_EXCLUSIVE);
            Page page = BufferGetPage(buf);
            WriteMarkerPage(page, BufferGetBlockNumber(buf));
            if (c.shape)
                c.shape(PageGetHeader(page));
            if (c.changedAfterRedo)
                PageSetLSN(page, XLogCurrentInsertPosition());
            if (c.redoMoves) {
                /* This process still has the old one. */
                XLogCtl->insertRedo = XLogCurrentInsertPosition();
            }

            PageHeader hdr = PageGetHeader(page);
            uint16 holeOffset = c.hole ? hdr->lower : 0;
            uint16 holeLength = c.hole ? uint16(hdr->upper - hdr->lower) : 0;
            std::string image = Image(page, holeOffset, holeLength);

            XLogDataPiece pieces[3] = {
                {const_cast<char *>(base.data()), uint32(base.size()), InvalidBuffer, false,
                 nullptr},
                {named, 3, buf, c.standard, nullptr},
                {named, 3, buf, c.standard, nullptr},
            };
            for (int i = 0; i < c.namings; i++)
                pieces[i].next = &pieces[i + 1];
            XLogInsert(RM_HEAP_ID, 0x10, pieces);

            std::string stored = ReadBackRecord(ProcLastRecPtr);
            XLogRecordHeader h;
            memcpy(&h, stored.data(), SizeOfXLogRecord);
            std::string data = base;
            std::vector<ZqWalBackup> backups;
            if (c.image)
                backups.push_back(
                    {rel.node(), BufferGetBlockNumber(buf), holeOffset, holeLength, image});
            else
                for (int i = 0; i < c.namings; i++)
                    data += "xyz";
            EXPECT_EQ(stored,
                      ZqWalRecordBytes(RM_HEAP_ID, 0x10, data, h.xid, h.prevRecord, backups));

            LockBuffer(buf, BUF_UNLOCK);
            WriteBuffer(buf);
            XLogCtl->insertRedo = RedoRecPtr = redo;
        }
        fullPageWrites = true;
    });
}

TEST_F(XLogBackupTest, ReplayRestoresTheImagesOfValidRecordsOnly)
{
    CreateSharedMemory();
    RunBackend([] {
        XLogInitRelationCache();
        // A relation of two pages whose block 1 has bytes in its free
        // space, and two records with images of it; the second one's image
        // is damaged.  The log lies far from what the server writes.
        TestRelation rel("r", 16400);
        rel.create();
        RelFileNode node = rel.node();
        std::string page(BLCKSZ, '\0');
        WriteMarkerPage(page.data(), 1);
        PageHeader hdr = PageGetHeader(page.data());
        uint16 holeOffset = hdr->lower, holeLength = uint16(hdr->upper - hdr->lower);
        std::string before(BLCKSZ, '\0');
        WriteMarkerPage(before.data(), 9);
        memset(before.data() + holeOffset, 'q', holeLength);
        std::string empty(BLCKSZ, '\0');
        PageInit(empty.data(), BLCKSZ, 0);
        std::ofstream(rel.path(), std::ios::binary) << empty << before;

        ZqWalFiles files;
        ZqWalBuilder wal(files, {0, 5 * XLogSegSize});
        XLogRecPtr first = wal.Append(
            RM_HEAP_ID, 0x10, Data(10, 1), 0,
            {{node, 1, holeOffset, holeLength, Image(page.data(), holeOffset, holeLength)}});
        XLogRecPtr firstEnd = wal.Position();
        XLogRecPtr second = wal.Append(RM_HEAP_ID, 0x10, Data(10, 2), 0, {{node, 5, 0, 0, page}});
        files.FlipByte(XLogRecPtrAdvance(second, SizeOfXLogRecord + 10 + SizeOfBkpBlock + 100));

        // Replay as start-up does: images first, at the end of the record.
        XLogReaderReset();
        expectedTLIs = list_make1_int(1);
        curFileTLI = lastPageTLI = 0;
        log_min_messages = LOG; /* the end of the log is reported at LOG */
        int restored = 0;
        std::string log = zq_capture_stderr([&] {
            XLogRecPtr pos = first;
            for (XLogRecordHeader *rec = ReadRecord(&pos, LOG); rec != nullptr;
                 rec = ReadRecord(nullptr, LOG)) {
                RestoreBkpBlocks(rec, EndRecPtr);
                restored++;
            }
        });
        XLogReaderReset();
        EXPECT_EQ(restored, 1);
        EXPECT_NE(log.find("incorrect resource manager data checksum in record at " + Ptr(second)),
                  std::string::npos)
            << log;

        Relation reln = XLogOpenRelation(node);
        EXPECT_EQ(RelationGetNumberOfBlocks(reln), 2u); /* block 5 never written */
        Buffer buf = XLogReadBuffer(false, reln, 1);
        ASSERT_NE(buf, InvalidBuffer);
        Page got = BufferGetPage(buf);
        EXPECT_EQ(ReadMarker(got), "block 1");
        EXPECT_EQ(Ptr(PageGetLSN(got)), Ptr(firstEnd));
        EXPECT_EQ(PageGetTLI(got), 1u); /* ThisTimeLineID */
        // The hole comes back as zeros.
        EXPECT_EQ(std::string(got + holeOffset, holeLength), std::string(holeLength, '\0'));
        LockBuffer(buf, BUF_UNLOCK);
        ReleaseBuffer(buf);
        XLogCloseRelationCache();
    });
}

TEST_F(XLogBackupTest, ReplayFetchesAndExtendsRelationsByFileNode)
{
    CreateSharedMemory();
    RunBackend([] {
        XLogInitRelationCache();
        TestRelation three("three", 16500);
        three.create();
        for (BlockNumber b = 0; b < 3; b++) {
            Buffer buf = ReadBuffer(three.get(), P_NEW);
            WriteMarkerPage(BufferGetPage(buf), b);
            WriteBuffer(buf);
        }
        FlushRelationBuffers(three.get());

        Relation reln = XLogOpenRelation(three.node());
        EXPECT_STREQ(RelationGetRelationName(reln), "16500");
        EXPECT_EQ(XLogReadBuffer(false, reln, 10), InvalidBuffer);
        EXPECT_EQ(three.fileSize(), 3LL * BLCKSZ);

        Buffer buf = XLogReadBuffer(true, reln, 10);
        ASSERT_NE(buf, InvalidBuffer);
        EXPECT_EQ(BufferGetBlockNumber(buf), 10u);
        EXPECT_TRUE(HoldsContentLock(buf));
        EXPECT_EQ(three.fileSize(), 11LL * BLCKSZ);
        LockBuffer(buf, BUF_UNLOCK);
        ReleaseBuffer(buf);

        buf = XLogReadBuffer(false, reln, 2);
        EXPECT_EQ(ReadMarker(BufferGetPage(buf)), "block 2");
        EXPECT_TRUE(HoldsContentLock(buf));
        LockBuffer(buf, BUF_UNLOCK);
        ReleaseBuffer(buf);

        // A relation whose file is gone gets an empty one.
        TestRelation gone("gone", 16501);
        EXPECT_EQ(gone.fileSize(), -1);
        XLogOpenRelation(gone.node());
        EXPECT_EQ(gone.fileSize(), 0);

        // Closing keeps the descriptor; its storage is reopened on use.
        XLogCloseRelation(three.node());
        EXPECT_EQ(reln->smgr, nullptr);
        EXPECT_EQ(XLogOpenRelation(three.node()), reln);
        EXPECT_EQ(RelationGetNumberOfBlocks(reln), 11u);
        XLogCloseRelationCache();
    });
}

TEST_F(XLogBackupTest, TheLeastRecentlyUsedDescriptorIsReused)
{
    CreateSharedMemory();
    RunBackend([] {
        XLogInitRelationCache();
        auto node = [](Oid n) { return RelFileNode{DEFAULTTABLESPACE_OID, 1, 20000 + n}; };
        std::vector<Relation> first;
        for (Oid n = 0; n < XLOG_RELCACHE_SIZE - 1; n++)
            first.push_back(XLogOpenRelation(node(n)));
        // Relation 0 is used again, so relation 1 is the least recently
        // used when the cache is full.
        EXPECT_EQ(XLogOpenRelation(node(0)), first[0]);
        Relation next = XLogOpenRelation(node(XLOG_RELCACHE_SIZE - 1));
        EXPECT_EQ(next, first[1]);
        EXPECT_STREQ(RelationGetRelationName(next), "20511");
        EXPECT_EQ(XLogOpenRelation(node(0)), first[0]);

        // 600 relations, then the first ones again: every reuse closes the
        // old file and the descriptor serves the new node.
        for (Oid n = 0; n < 600; n++) {
            Relation reln = XLogOpenRelation(node(n));
            ASSERT_TRUE(RelFileNodeEquals(reln->node, node(n)));
            Buffer buf = XLogReadBuffer(true, reln, 0);
            ASSERT_NE(buf, InvalidBuffer);
            LockBuffer(buf, BUF_UNLOCK);
            ReleaseBuffer(buf);
        }
        XLogCloseRelationCache();
        XLogCloseRelationCache(); /* a closed cache is left alone */
    });
}

} // namespace
