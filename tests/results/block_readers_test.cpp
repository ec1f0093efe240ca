/*
 * Tests the readers of a position file of detection blocks. The live reader follows the file with
 * a LiveReaderState whose positionCursor is the one-based position of the next unread byte,
 * starting at 1, and reads the current layout only. The stored reader picks one of four layouts
 * from the first byte and keeps its place in a StoredReaderState. Each test writes bytes into a
 * temporary folder, built by hand or through formats::encodeBlock, then calls ReadWormBlock once
 * per block and checks the returned DetectionBlock's status, its data and how far the state moved.
 * The last test checks lastPositionBlockTimeMark against formats::lastBlockTimeMark.
 */
#include "app/results/last_position_block.h"
#include "app/results/live_block_reader.h"
#include "app/results/stored_block_reader.h"

#include "formats/position_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <vector>

#include <sys/stat.h>

using namespace results;
using namespace results_test;
using Bytes = std::vector<std::uint8_t>;
using Status = DetectionBlock::Status;

namespace {

// Appends v as two bytes, high byte first, keeping only its low 16 bits; for example 336 becomes
// 0x01 then 0x50.
void put16(Bytes& b, int v) {
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// A record of the current layout (14 bytes) or of layouts 1 and 2 (13 bytes).
Bytes record(int number, int x, int y, int pixels, int xSize, int ySize, int shape,
             bool withGray = true) {
    // The number keeps only its low 8 bits, and each later field goes through put16, so values
    // above 65535 wrap.
    Bytes b{static_cast<std::uint8_t>(number)};
    for (int v : {x, y, pixels, xSize, ySize, shape})
        put16(b, v);
    if (withGray)
        b.push_back(110);
    return b;
}

// Six bytes: byte0, the time mark's low 16 bits high byte first, the count cut to one byte, then
// two fixed bytes. Passing 0x80 as byte0 makes a flagged footer, as f2 below does.
Bytes header(int byte0, int timeMark, int count) {
    return {static_cast<std::uint8_t>(byte0),
            static_cast<std::uint8_t>((timeMark >> 8) & 0xFF),
            static_cast<std::uint8_t>(timeMark & 0xFF),
            static_cast<std::uint8_t>(count),
            0x05,
            0x51};
}

// A block of the current layout through the shared encoder.
Bytes block(int timeMark, const std::vector<formats::WormRecord>& records, bool first) {
    // With first set the block opens the file, so its leading byte is the layout byte. The tests
    // below show that a first or later block of n records spans 12 + 14n bytes, for example 40
    // bytes for two records and 12 for none.
    return formats::encodeBlock(timeMark, records, first);
}

// Fixed pixels, sizes and gray let the tests vary only number, position and shape; the default
// shape 3855 comes back from the readers as the text "3855".
formats::WormRecord rec(int n, int x, int y, int shape = 3855) {
    formats::WormRecord r;
    r.number = static_cast<std::uint8_t>(n);
    r.x = static_cast<std::uint16_t>(x);
    r.y = static_cast<std::uint16_t>(y);
    r.pixels = 80;
    r.xSize = 12;
    r.ySize = 9;
    r.shape = static_cast<std::uint16_t>(shape);
    r.meanGray = 110;
    return r;
}

// A layout-0 record: marker, 32-bit time mark, six 16-bit fields.
Bytes runRecord(std::uint32_t time, int x, int y, int shape = 7, std::uint8_t marker = 255) {
    // After the marker come the time mark in four bytes, high byte first, then x, y, 40, 5, 6 and
    // shape, so each record is 17 bytes. A marker other than 255 makes the record unmarked in the
    // tests below.
    Bytes b{marker, static_cast<std::uint8_t>(time >> 24), static_cast<std::uint8_t>(time >> 16),
            static_cast<std::uint8_t>(time >> 8), static_cast<std::uint8_t>(time)};
    for (int v : {x, y, 40, 5, 6, shape})
        put16(b, v);
    return b;
}

// Joins the parts, in the order given, into one buffer.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

// ---- live reader -------------------------------------------------------------------------------

TEST(LiveBlockReader, WorkedExampleBlockIsReadByteForByte) {
    TempFolder dir;
    // Time mark 5, one record, as the first block of a new file.
    writeBytes(dir.file("xy_worms.bin"),
               {0x02, 0x00, 0x05, 0x01, 0x05, 0x38, 0x01, 0x02, 0x00, 0x01, 0x50, 0x00, 0x50,
                0x00, 0x0C, 0x00, 0x09, 0x0F, 0x0F, 0x6E, 0x80, 0x00, 0x05, 0x01, 0x05, 0x38});
    // After one call the cursor is 27, one past the 26 bytes written, and the values below are the
    // ones the reader takes from them.
    LiveReaderState s;
    const DetectionBlock b = ReadWormBlock(dir.path(), s);
    ASSERT_EQ(b.status, Status::Block) << b.error;
    EXPECT_EQ(b.timeMark, 5);
    EXPECT_EQ(b.count, 1);
    // The detection arrays hold count + 1 entries. The entry after the last kept detection is zero
    // with an empty shape, as x[1] and shape[1] show.
    ASSERT_EQ(b.x.size(), 2u);
    EXPECT_EQ(b.x[0], 512);
    EXPECT_EQ(b.y[0], 336);
    EXPECT_EQ(b.pixels[0], 80);
    EXPECT_EQ(b.xSize[0], 12);
    EXPECT_EQ(b.ySize[0], 9);
    EXPECT_EQ(b.shape[0], "3855");
    EXPECT_EQ(b.x[1], 0);
    EXPECT_EQ(b.shape[1], "");
    EXPECT_EQ(s.positionCursor, 27);
}

TEST(LiveBlockReader, TwoRecordBlockAtCursorOneThenOneBlockPerCall) {
    TempFolder dir;
    const std::string path = dir.file("xy_worms.bin");
    writeBytes(path, cat({block(300, {rec(1, 100, 200), rec(2, 300, 400, 65535)}, true),
                          block(301, {}, false), block(302, {rec(1, 5, 6)}, false)}));
    LiveReaderState s;
    DetectionBlock b = ReadWormBlock(dir.path(), s);
    ASSERT_EQ(b.status, Status::Block);
    EXPECT_EQ(b.timeMark, 300); // byte 0 (the layout byte 2) is not part of it
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.shape[1], "65535");
    // 41 is 1 + 40 bytes for a first block with two 14-byte records. blockNumber counts blocks
    // read from 1 upward, and ringSlot is 1 after one block.
    EXPECT_EQ(s.positionCursor, 41);
    EXPECT_EQ(s.blockNumber, 2);
    EXPECT_EQ(s.ringSlot, 1);
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.timeMark, 301);
    EXPECT_EQ(b.count, 0);
    // An empty block still yields one zeroed entry. The cursor reaches 53 = 41 + 12, the size of
    // an empty later block.
    EXPECT_EQ(b.x.size(), 1u);
    EXPECT_EQ(s.positionCursor, 53);
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.timeMark, 302);
    EXPECT_EQ(s.blockNumber, 4);
    // File length reached: nothing new, nothing changes.
    b = ReadWormBlock(dir.path(), s);
    // At the end of the file the result is NothingNew with time mark -1 and a single zeroed entry,
    // and the state is left as it was.
    EXPECT_EQ(b.status, Status::NothingNew);
    EXPECT_EQ(b.timeMark, -1);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.x.size(), 1u);
    EXPECT_EQ(s.positionCursor, 53 + 26);
    EXPECT_EQ(s.blockNumber, 4);
}

TEST(LiveBlockReader, KeptDetectionsArePackedInRecordNumberOrder) {
    TempFolder dir;
    // Records out of order, one at X = 0, one at Y = 0, one number given twice.
    writeBytes(dir.file("xy_worms.bin"), block(7,
                                               {rec(3, 30, 33), rec(1, 10, 11), rec(2, 0, 22),
                                                rec(4, 40, 0), rec(5, 99, 99), rec(5, 50, 55)},
                                               true));
    LiveReaderState s;
    const DetectionBlock b = ReadWormBlock(dir.path(), s);
    ASSERT_EQ(b.status, Status::Block);
    // count keeps the header's 6 although only records 1, 3 and 5 are kept. Record 2 has X = 0 and
    // record 4 has Y = 0, and of the two records numbered 5 the later one, at (50, 55), wins over
    // (99, 99).
    EXPECT_EQ(b.count, 6);
    // The kept entries are packed by record number 1, 3, 5 and padded with zeros up to count + 1 =
    // 7.
    EXPECT_EQ(b.x, (std::vector<std::int16_t>{10, 30, 50, 0, 0, 0, 0}));
    EXPECT_EQ(b.y, (std::vector<std::int16_t>{11, 33, 55, 0, 0, 0, 0}));
    EXPECT_EQ(b.shape[2], "3855");
    EXPECT_EQ(b.shape[3], "");
}

TEST(LiveBlockReader, TimeMarksBeyond16BitsOfLongRuns) {
    TempFolder dir;
    // The time marks 70000 and 86400 exceed 16 bits. Read in order, one per call, they must come
    // back whole.
    writeBytes(dir.file("xy_worms.bin"),
               cat({block(1, {}, true), block(70000, {}, false), block(86400, {}, false)}));
    LiveReaderState s;
    EXPECT_EQ(ReadWormBlock(dir.path(), s).timeMark, 1);
    EXPECT_EQ(ReadWormBlock(dir.path(), s).timeMark, 70000);
    EXPECT_EQ(ReadWormBlock(dir.path(), s).timeMark, 86400);
}

TEST(LiveBlockReader, RingSlotWrapsAfterSixty) {
    TempFolder dir;
    Bytes all = block(0, {}, true);
    // 62 blocks in all: time 0 as the first block, then 1 to 61 after it. That is one more block
    // than the reads below, so the file never runs out.
    for (int t = 1; t <= 61; ++t) {
        const Bytes b = block(t, {}, false);
        all.insert(all.end(), b.begin(), b.end());
    }
    writeBytes(dir.file("xy_worms.bin"), all);
    LiveReaderState s;
    for (int i = 0; i < 60; ++i)
        ReadWormBlock(dir.path(), s);
    // After 60 reads ringSlot is 60, and the 61st read wraps it to 0, so it stays within 0 to 60.
    // blockNumber keeps counting and reaches 62.
    EXPECT_EQ(s.ringSlot, 60);
    ReadWormBlock(dir.path(), s);
    EXPECT_EQ(s.ringSlot, 0);
    EXPECT_EQ(s.blockNumber, 62);
}

TEST(LiveBlockReader, IncompleteBlockIsNothingNewUntilItIsWhole) {
    TempFolder dir;
    const std::string path = dir.file("xy_worms.bin");
    const Bytes whole = block(9, {rec(1, 100, 100), rec(2, 200, 200)}, true);
    LiveReaderState s;
    // A missing position file gives NothingNew, not Error.
    EXPECT_EQ(ReadWormBlock(dir.path(), s).status, Status::NothingNew); // no file
    // The cuts fall inside the header (1, 5), just after it (6), inside a record (19) and one byte
    // before the footer ends. Each one leaves the cursor and blockNumber at their starting values,
    // so nothing half-read is kept.
    for (std::size_t cut :
         {std::size_t{1}, std::size_t{5}, std::size_t{6}, std::size_t{19}, whole.size() - 1}) {
        writeBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        const DetectionBlock b = ReadWormBlock(dir.path(), s);
        EXPECT_EQ(b.status, Status::NothingNew) << cut;
        EXPECT_EQ(b.timeMark, -1);
        EXPECT_EQ(s.positionCursor, 1);
        EXPECT_EQ(s.blockNumber, 1);
    }
    // Once the rest of the bytes are present, the same state reads the block.
    writeBytes(path, whole);
    EXPECT_EQ(ReadWormBlock(dir.path(), s).timeMark, 9);
}

TEST(LiveBlockReader, OutOfRangeBlockIsPassedOverOnce) {
    TempFolder dir;
    writeBytes(dir.file("xy_worms.bin"),
               cat({block(1, {rec(0, 100, 100)}, true), block(2, {rec(1, 40000, 100)}, false),
                    block(3, {rec(1, 10, 10)}, false)}));
    LiveReaderState s;
    DetectionBlock b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.status, Status::Skipped);
    EXPECT_EQ(b.timeMark, -1);
    // A record number of 0 passes over the whole block. The status is Skipped, the time mark -1,
    // an error text names the block, the cursor moves past its 26 bytes to 27 and blockNumber is
    // unchanged.
    EXPECT_EQ(b.error, "xy_worms.bin: block of time mark 1 passed over (record number 0)");
    EXPECT_EQ(s.positionCursor, 27);
    EXPECT_EQ(s.blockNumber, 1);
    // The second block is passed over because X = 40000 does not fit a signed 16-bit field; the
    // cursor goes on to 53.
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.status, Status::Skipped);
    EXPECT_EQ(s.positionCursor, 53);
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.status, Status::Block);
    EXPECT_EQ(b.timeMark, 3);
    // blockNumber counts only blocks that are returned, so after two skips and one block it is 2.
    EXPECT_EQ(s.blockNumber, 2);
}

TEST(LiveBlockReader, BytesThatAreNoBlockAreAnErrorAndTheCursorStays) {
    TempFolder dir;
    const std::string path = dir.file("xy_worms.bin");
    LiveReaderState s;
    // A later block that starts with a footer byte.
    Bytes bad = block(1, {}, true);
    // The last six bytes of an empty block are its footer. Appending two copies puts a footer, not
    // a header, at position 13.
    const Bytes footer(bad.end() - 6, bad.end());
    bad.insert(bad.end(), footer.begin(), footer.end());
    bad.insert(bad.end(), footer.begin(), footer.end());
    writeBytes(path, bad);
    ReadWormBlock(dir.path(), s);
    // The first call reads the 12-byte empty block. The second finds the copied footer at 13,
    // returns Error and leaves the cursor there, so the next call meets the same bytes again.
    DetectionBlock b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.status, Status::Error);
    EXPECT_EQ(b.error, "xy_worms.bin: no block header at byte 13");
    EXPECT_EQ(s.positionCursor, 13);
    LiveReaderState t;
    // No run folder: an error, never a file of the working folder.
    EXPECT_EQ(ReadWormBlock("", t).status, Status::Error);
    // The position file is a folder.
    TempFolder other;
    // A folder in place of the position file cannot be read as one and gives Error.
    std::filesystem::create_directories(other.file("xy_worms.bin"));
    EXPECT_EQ(ReadWormBlock(other.path(), t).status, Status::Error);
}

TEST(LiveBlockReader, FirstByteOfTheFileIsNotLookedAt) {
    TempFolder dir;
    const std::string path = dir.file("xy_worms.bin");
    // The live reader reads the current layout whatever this byte is, whereas positionLayoutOf,
    // used for stored files, maps 0, 1 and 2 to different layouts.
    for (std::uint8_t first : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{3},
                               std::uint8_t{0x85}, std::uint8_t{0xFF}}) {
        Bytes bytes = cat({block(300, {rec(1, 100, 200)}, true), block(301, {}, false)});
        bytes[0] = first;
        writeBytes(path, bytes);
        LiveReaderState s;
        DetectionBlock b = ReadWormBlock(dir.path(), s);
        ASSERT_EQ(b.status, Status::Block) << int(first) << " " << b.error;
        EXPECT_EQ(b.timeMark, 300);
        EXPECT_EQ(b.x[0], 100);
        EXPECT_EQ(s.positionCursor, 27);
        b = ReadWormBlock(dir.path(), s);
        EXPECT_EQ(b.timeMark, 301);
    }
}

TEST(LiveBlockReader, FooterThatDoesNotMatchIsReadByTheHeaderCountAndToldOnce) {
    TempFolder dir;
    Bytes second = block(2, {rec(1, 20, 21), rec(2, 30, 31)}, false);
    // Each of the first three blocks has one footer byte altered in a different way; the fourth
    // block is intact.
    second[second.size() - 4] ^= 0xFF; // footer count byte
    Bytes third = block(3, {rec(1, 40, 41)}, false);
    third[third.size() - 6] = 0x00; // footer flag missing
    Bytes first = block(1, {rec(1, 5, 5)}, true);
    first[first.size() - 1] ^= 0x01; // footer check value
    writeBytes(dir.file("xy_worms.bin"),
               cat({first, second, third, block(4, {rec(1, 50, 51)}, false)}));
    LiveReaderState s;
    DetectionBlock b = ReadWormBlock(dir.path(), s);
    // The block is still returned with its data and footerMismatch set. notice is filled only on
    // the first mismatch a state sees, while footerMismatches counts every one.
    ASSERT_EQ(b.status, Status::Block) << b.error;
    EXPECT_EQ(b.timeMark, 1);
    EXPECT_TRUE(b.footerMismatch);
    EXPECT_EQ(b.notice, "xy_worms.bin: the footer of the block at byte 1 does not match its "
                        "header; blocks are read by their header's count");
    EXPECT_EQ(s.footerMismatches, 1);
    EXPECT_EQ(s.positionCursor, 27);
    b = ReadWormBlock(dir.path(), s);
    ASSERT_EQ(b.status, Status::Block);
    EXPECT_EQ(b.timeMark, 2);
    EXPECT_EQ(b.count, 2);
    // Reading by the header's count of 2 gives both records plus a third, zeroed entry.
    EXPECT_EQ(b.x, (std::vector<std::int16_t>{20, 30, 0}));
    EXPECT_TRUE(b.footerMismatch);
    EXPECT_EQ(b.notice, ""); // told once per run
    EXPECT_EQ(s.footerMismatches, 2);
    b = ReadWormBlock(dir.path(), s);
    ASSERT_EQ(b.status, Status::Block);
    EXPECT_EQ(b.timeMark, 3);
    EXPECT_EQ(s.footerMismatches, 3);
    b = ReadWormBlock(dir.path(), s);
    ASSERT_EQ(b.status, Status::Block);
    EXPECT_EQ(b.timeMark, 4);
    // An intact footer leaves footerMismatch false while the count stays at 3; blockNumber is 5
    // after four blocks.
    EXPECT_FALSE(b.footerMismatch);
    EXPECT_EQ(b.x[0], 50);
    EXPECT_EQ(s.footerMismatches, 3);
    EXPECT_EQ(s.blockNumber, 5);
    // A new run starts with fresh state and tells it again.
    LiveReaderState again;
    EXPECT_FALSE(ReadWormBlock(dir.path(), again).notice.empty());
}

// ---- stored reader -----------------------------------------------------------------------------

TEST(StoredBlockReader, LayoutCodeFromTheFirstByte) {
    // First byte 255 selects layout 0, the run layout whose records start with marker 255, and 0,
    // 1 and 2 give layouts 1, 2 and 3. Other bytes such as 7 give 0, as do a second argument of 1
    // and an empty input.
    EXPECT_EQ(positionLayoutOf({255}, 20), 0);
    EXPECT_EQ(positionLayoutOf({0}, 20), 1);
    EXPECT_EQ(positionLayoutOf({1}, 20), 2);
    EXPECT_EQ(positionLayoutOf({2}, 20), 3);
    EXPECT_EQ(positionLayoutOf({7}, 20), 0);
    EXPECT_EQ(positionLayoutOf({2}, 1), 0);
    EXPECT_EQ(positionLayoutOf({}, 0), 0);
}

TEST(StoredBlockReader, CurrentLayoutBlocks) {
    TempFolder dir;
    writeBytes(dir.file("xy_worms.bin"),
               cat({block(0x1234, {rec(1, 100, 100), rec(2, 0, 5), rec(3, 300, 301)}, true),
                    block(2, {}, false)}));
    StoredReaderState s;
    DetectionBlock b = ReadWormBlock(dir.path(), s);
    ASSERT_EQ(b.status, Status::Block) << b.error;
    EXPECT_EQ(b.timeMark, 0x1234);
    EXPECT_EQ(b.count, 3);
    // Record 2 at X = 0 is dropped, so the four entries (count 3 plus one) hold 100, 300 and two
    // zeros.
    EXPECT_EQ(b.x, (std::vector<std::int16_t>{100, 300, 0, 0}));
    EXPECT_EQ(b.shape, (std::vector<std::string>{"3855", "3855", "", ""}));
    // 55 = 1 + 12 header and footer bytes + 42 for three 14-byte records.
    EXPECT_EQ(s.readerCursor, 1 + 12 + 42);
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.timeMark, 2);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(s.readerCursor, 1 + 54 + 12);
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.status, Status::NothingNew);
    // Unlike the live reader, which gives -1, the stored reader's NothingNew result carries time
    // mark 0.
    EXPECT_EQ(b.timeMark, 0);
}

TEST(StoredBlockReader, AFlaggedLaterHeaderIsAnErrorNotTheEndOfTheFile) {
    // A later header with the footer flag that claims more records than the file holds: the
    // file does not end there, it is damaged, and both readers say so.
    TempFolder dir;
    Bytes bytes = block(0x11, {rec(1, 100, 100)}, true);
    // Six bytes with the flag 0x80, time mark 0x12 and a count of 5, but no records follow them.
    const Bytes flagged = {0x80, 0x00, 0x12, 0x05, 0x00, 0x00};
    bytes.insert(bytes.end(), flagged.begin(), flagged.end());
    writeBytes(dir.file("xy_worms.bin"), bytes);
    StoredReaderState stored;
    ASSERT_EQ(ReadWormBlock(dir.path(), stored).status, Status::Block);
    const DetectionBlock b = ReadWormBlock(dir.path(), stored);
    // A torn block gives NothingNew, as a later test shows, but this flagged header with too few
    // bytes after it gives Error.
    EXPECT_EQ(b.status, Status::Error);
    EXPECT_FALSE(b.error.empty());
    LiveReaderState live;
    ASSERT_EQ(ReadWormBlock(dir.path(), live).status, Status::Block);
    EXPECT_EQ(ReadWormBlock(dir.path(), live).status, Status::Error);
}

TEST(StoredBlockReader, OlderLayoutsWithThirteenByteRecords) {
    TempFolder dir;
    const std::string path = dir.file("xy_worms.bin");
    // Layout 1: header and records, no footer.
    writeBytes(path, cat({header(0, 17, 2), record(1, 10, 11, 5, 1, 2, 9, false),
                          record(2, 20, 21, 5, 1, 2, 8, false), header(1, 18, 1),
                          record(1, 30, 31, 5, 1, 2, 7, false)}));
    StoredReaderState s;
    DetectionBlock b = ReadWormBlock(dir.path(), s);
    ASSERT_EQ(b.status, Status::Block) << b.error;
    EXPECT_EQ(b.timeMark, 17);
    EXPECT_EQ(b.x, (std::vector<std::int16_t>{10, 20, 0}));
    // Layout 1 records have no gray byte: 33 = 1 + 6 header bytes + 2 × 13.
    EXPECT_EQ(s.readerCursor, 1 + 6 + 26);
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.timeMark, 65536 + 18); // later header byte 0 is bits 16 to 23
    EXPECT_EQ(b.shape[0], "7");
    // 52 = 33 + 6 + 13. The second header's byte0 of 1 adds 65536 to its time mark.
    EXPECT_EQ(s.readerCursor, 1 + 32 + 19);

    // Layout 2: the same with a footer.
    const Bytes f2 = header(0x80, 17, 2);
    writeBytes(path, cat({header(1, 17, 2), record(1, 10, 11, 5, 1, 2, 9, false),
                          record(2, 20, 21, 5, 1, 2, 8, false), f2, header(0, 40000, 0), f2}));
    StoredReaderState t;
    b = ReadWormBlock(dir.path(), t);
    EXPECT_EQ(b.timeMark, 17);
    // 39 = 1 + 6 + 26 + 6: header, two 13-byte records and footer.
    EXPECT_EQ(t.readerCursor, 1 + 12 + 26);
    b = ReadWormBlock(dir.path(), t);
    EXPECT_EQ(b.status, Status::Block);
    EXPECT_EQ(b.timeMark, 40000); // a low byte 1 of 128 or more is no overflow
    // 51 = 39 + 12 for an empty block with header and footer.
    EXPECT_EQ(t.readerCursor, 1 + 38 + 12);
}

TEST(StoredBlockReader, RunLayoutSplitsAtOneThousandAndAtANewTimeMark) {
    TempFolder dir;
    Bytes all;
    for (int i = 0; i < 1200; ++i) {
        // All 1200 records share time mark 70000 and are 17 bytes each, with X cycling from 100 to
        // 599.
        const Bytes r = runRecord(70000, 100 + i % 500, 200);
        all.insert(all.end(), r.begin(), r.end());
    }
    const Bytes next = runRecord(70001, 5, 6, 1234);
    all.insert(all.end(), next.begin(), next.end());
    writeBytes(dir.file("xy_worms.bin"), all);
    StoredReaderState s;
    DetectionBlock b = ReadWormBlock(dir.path(), s);
    ASSERT_EQ(b.status, Status::Block) << b.error;
    EXPECT_EQ(b.timeMark, 70000);
    EXPECT_EQ(b.count, 1000);
    // A block holds at most 1000 run records: 17001 = 1 + 1000 × 17.
    EXPECT_EQ(s.readerCursor, 1 + 17000);
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.timeMark, 70000);
    EXPECT_EQ(b.count, 200);
    // The second block starts at record 1000, whose X is 100 + 1000 mod 500 = 100.
    EXPECT_EQ(b.x[0], 100 + 1000 % 500);
    b = ReadWormBlock(dir.path(), s);
    // A new time mark starts a new block even though the block before it had only 200 records.
    EXPECT_EQ(b.timeMark, 70001);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.shape[0], "1234");
    EXPECT_EQ(ReadWormBlock(dir.path(), s).status, Status::NothingNew);
}

TEST(StoredBlockReader, RunRecordWithoutMarkerIsPassedOverNotReadForever) {
    TempFolder dir;
    writeBytes(dir.file("xy_worms.bin"),
               cat({runRecord(3, 10, 10), runRecord(3, 11, 11, 7, 0x44), runRecord(4, 12, 12),
                    runRecord(0x80000000u, 1, 1), runRecord(5, 13, 13)}));
    StoredReaderState s;
    DetectionBlock b = ReadWormBlock(dir.path(), s);
    // The second record's marker is 0x44, not 255, so the first block ends after one record.
    EXPECT_EQ(b.count, 1); // the unmarked record ends the block
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.status, Status::Skipped);
    // The unmarked record is passed over in a Skipped call of its own. The cursor moves past it to
    // 35 = 1 + 2 × 17, so it is not met again.
    EXPECT_EQ(s.readerCursor, 1 + 34);
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.timeMark, 4);
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.status, Status::Skipped); // a time mark beyond 32 bits
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.timeMark, 5);
}

TEST(StoredBlockReader, TornBlocksOfEveryLayoutAreNothingNew) {
    TempFolder dir;
    const std::string path = dir.file("xy_worms.bin");
    // One file for each layout, all with time mark 5: layout 1 without a footer, layout 2 with a
    // flagged footer, a block from the current encoder, and a single run record.
    const std::vector<Bytes> files = {
        cat({header(0, 5, 2), record(1, 10, 11, 5, 1, 2, 9, false),
             record(2, 20, 21, 5, 1, 2, 8, false)}),
        cat({header(1, 5, 2), record(1, 10, 11, 5, 1, 2, 9, false),
             record(2, 20, 21, 5, 1, 2, 8, false), header(0x80, 5, 2)}),
        block(5, {rec(1, 10, 11), rec(2, 20, 21)}, true), runRecord(5, 10, 11)};
    for (const Bytes& whole : files) {
        // The cuts fall at 2, 5, 8 and so on, up to one byte short of the whole file. Each fresh
        // state gets NothingNew, and its cursor stays at 1.
        for (std::size_t cut = 2; cut < whole.size(); cut += 3) {
            writeBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
            StoredReaderState s;
            const DetectionBlock b = ReadWormBlock(dir.path(), s);
            EXPECT_EQ(b.status, Status::NothingNew) << "cut " << cut;
            EXPECT_EQ(s.readerCursor, 1);
        }
        writeBytes(path, whole);
        StoredReaderState s;
        const DetectionBlock b = ReadWormBlock(dir.path(), s);
        EXPECT_EQ(b.status, Status::Block);
        EXPECT_EQ(b.timeMark, 5);
        // Each whole file is one block, so the cursor ends one past its last byte.
        EXPECT_EQ(s.readerCursor, 1 + static_cast<std::int32_t>(whole.size()));
    }
}

TEST(StoredBlockReader, OutOfRangeBlocksArePassedOver) {
    TempFolder dir;
    const std::string path = dir.file("xy_worms.bin");
    // 0x8000 = 32768 does not fit a signed 16-bit Y.
    writeBytes(path, cat({block(1, {rec(0, 10, 10)}, true), block(2, {rec(1, 10, 0x8000)}, false),
                          block(3, {rec(1, 10, 10)}, false)}));
    StoredReaderState s;
    DetectionBlock b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.status, Status::Skipped);
    EXPECT_EQ(b.error, "xy_worms.bin: block at byte 1 passed over (detection number 0)");
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.status, Status::Skipped);
    // A passed-over block reports count 0.
    EXPECT_EQ(b.count, 0);
    b = ReadWormBlock(dir.path(), s);
    EXPECT_EQ(b.status, Status::Block);
    EXPECT_EQ(b.timeMark, 3);
    // An empty run folder gives Error for the stored reader too, even with a state that has
    // already read blocks.
    EXPECT_EQ(ReadWormBlock("", s).status, Status::Error);
}

TEST(StoredBlockReader, FooterIsNotCheckedAndTheFileIsReadOnceAlike) {
    // Block 2's footer is damaged (its count byte and its flag): it is read by its header's
    // count like any other, tells so, and the blocks after it follow, as the live reader
    // reads them.
    TempFolder dir;
    Bytes second = block(2, {rec(1, 20, 21), rec(2, 22, 23)}, false);
    // Two footer bytes of block 2 are changed, and one of block 3; block 1 is intact.
    second[second.size() - 3] ^= 0xFF;
    second[second.size() - 6] = 0x00;
    Bytes third = block(3, {rec(1, 30, 31)}, false);
    third[third.size() - 1] ^= 0x01; // footer check value
    const Bytes all = cat({block(1, {rec(1, 10, 11)}, true), second, third});
    writeBytes(dir.file("xy_worms.bin"), all);
    // The file is loaded once. ReadWormBlock on the loaded file, with its own state, must give the
    // same blocks, flags and cursor as reading from the folder on every call.
    const StoredPositionFile file = loadStoredPositionFile(dir.path());
    ASSERT_TRUE(file.ok);
    StoredReaderState s, once;
    LiveReaderState live;
    const std::vector<std::pair<int, bool>> expected = {{1, false}, {2, true}, {3, true}};
    for (const auto& [time, damaged] : expected) {
        const DetectionBlock b = ReadWormBlock(dir.path(), s);
        ASSERT_EQ(b.status, Status::Block) << b.error;
        EXPECT_EQ(b.timeMark, time);
        // Block t holds one record at X = 10t, so the data shows that each block is read at its
        // header's count.
        EXPECT_EQ(b.x[0], 10 * time);
        EXPECT_EQ(b.footerMismatch, damaged);
        const DetectionBlock c = ReadWormBlock(file, once);
        EXPECT_EQ(c.timeMark, b.timeMark);
        EXPECT_EQ(c.x, b.x);
        EXPECT_EQ(c.footerMismatch, damaged);
        EXPECT_EQ(once.readerCursor, s.readerCursor);
        // The live reader, given the same file, returns the same X values.
        EXPECT_EQ(ReadWormBlock(dir.path(), live).x, b.x);
        if (time == 2) {
            // Byte 27 is where block 2 starts: 1 + the 26 bytes of block 1.
            EXPECT_EQ(b.notice, "xy_worms.bin: the footer of the block at byte 27 does not match "
                                "its header; blocks are read by their header's count");
        }
    }
    EXPECT_EQ(s.readerCursor, 1 + static_cast<std::int32_t>(all.size()));
    EXPECT_EQ(ReadWormBlock(dir.path(), s).status, Status::NothingNew);
    EXPECT_EQ(ReadWormBlock(file, once).status, Status::NothingNew);
}

TEST(StoredBlockReader, ReadingAFileAgainAndAgainKeepsNoDescriptorOpen) {
    // A window steps through a position file one block at a time for hours: every read closes
    // what it opened.
    TempFolder dir;
    writeBytes(dir.file("xy_worms.bin"), block(7, {rec(1, 10, 11)}, true));
    // Counts the entries in /proc/self/fd, the process's open descriptors on Linux. The iterator
    // holds one open while it counts, and it does so in both counts alike.
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openDescriptors();
    for (int i = 0; i < 200; ++i) {
        // A fresh state on each pass makes every call open the file again.
        StoredReaderState state;
        EXPECT_EQ(ReadWormBlock(dir.path(), state).timeMark, 7);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(StoredBlockReader, LastBlockOfALargeFileIsFoundThroughOneSmallBuffer) {
    // The load's judgement of partial results: the same time mark as a walk over the file's
    // whole bytes, with a buffer far smaller than the file (a block across its edge included),
    // on a torn last block, a damaged last footer, a file of another layout and a named pipe.
    TempFolder dir;
    const std::string path = dir.file("xy_worms.bin");
    Bytes whole;
    // 400 blocks with time t × 3 and t mod 7 records each, so block sizes vary from 12 to 96 bytes
    // and the last time mark is 1197.
    for (int t = 0; t < 400; ++t) {
        std::vector<formats::WormRecord> records;
        for (int k = 1; k <= t % 7; ++k)
            records.push_back(rec(k, 10 * k, t));
        const Bytes b = block(t * 3, records, t == 0);
        whole.insert(whole.end(), b.begin(), b.end());
    }
    ASSERT_EQ(formats::lastBlockTimeMark(whole), 399 * 3);
    Bytes damaged = whole;
    // Clears the high bit of the last footer's first byte, the bit that 0x80 sets in a flagged
    // header.
    damaged[damaged.size() - 6] &= 0x7F;
    // Dropping the last 5 bytes tears the last block.
    const Bytes torn(whole.begin(), whole.end() - 5);
    Bytes otherLayout = whole;
    // A first byte of 1 makes positionLayoutOf see a layout-2 file. The last input in the list is
    // only 4 bytes, shorter than one header.
    otherLayout[0] = 1;
    for (const Bytes& bytes :
         {whole, torn, damaged, otherLayout, Bytes(whole.begin(), whole.begin() + 4)}) {
        writeBytes(path, bytes);
        const auto expected = formats::lastBlockTimeMark(bytes);
        // Pieces of 1, 7 and 100 bytes force many reads, with blocks crossing piece edges, while 1
        // << 18 is larger than the whole file. Each result must match formats::lastBlockTimeMark
        // over the full bytes and leave error empty.
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{1} << 18}) {
            std::string error;
            EXPECT_EQ(lastPositionBlockTimeMark(path, &error, piece), expected) << piece;
            EXPECT_EQ(error, "");
        }
    }
    // A path that does not exist gives nullopt when called without an error string.
    EXPECT_EQ(lastPositionBlockTimeMark(path + "x"), std::nullopt);
    std::filesystem::remove(path);
    // A named pipe takes the file's place. It is refused with nullopt and an error saying it is
    // not a regular file, instead of being read.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string error;
    EXPECT_EQ(lastPositionBlockTimeMark(path, &error), std::nullopt);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}
