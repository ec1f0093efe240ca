/*
 * Tests the Mirrant tool, which merges an 8-bit PGM frame into a PGM accumulator by per-pixel
 * minimum, or, given two arguments, writes an accumulator out as an 8-bit gray BMP. Most tests
 * call mirrant::runMirrant in the test process through `run`; the last one starts the built
 * program with the command lines a batch would give it. Inputs are made with `pgm`, and expected
 * BMP bytes with `expectedBmpHeader` and `le32`. The counting fsync below lets a test tell which
 * writes were synced.
 */
#include "tests/tools/tool_test_util.h"
#include "tools/mirrant/mirrant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// The syncs of these tests, counted (the disk is the real one).
std::atomic<int> g_syncs{0};
} // namespace

// Defined with C linkage in the test program, so fsync calls made in this process come here; the
// real sync is made by system call, since calling fsync by name would come back here.
extern "C" int fsync(int fd) {
    ++g_syncs;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

using tooltest::readFile;
using tooltest::runProgram;
using tooltest::ScratchDir;
using tooltest::writeFile;

// Binary P5 with maximum 255; the pixel count is not checked against the size, so a test can build
// one that is too short.
std::string pgm(int width, int height, const std::string& pixels) {
    return "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + pixels;
}

// Runs the tool in this process and gives its exit status, with what it wrote to its error stream
// in `message` when asked.
int run(const std::vector<std::string>& args, std::string* message = nullptr) {
    std::ostringstream err;
    const int status = mirrant::runMirrant(args, err);
    if (message)
        *message = err.str();
    return status;
}

TEST(Mirrant, MergesAFrameIntoTheAccumulatorByPerPixelMinimum) {
    ScratchDir dir;
    writeFile(dir.file("f.pgm"), pgm(3, 2, std::string("\x10\x80\xFF\x00\x7F\x40", 6)));
    writeFile(dir.file("z.pgm"), pgm(3, 2, std::string("\x20\x70\xFE\x05\x7F\x41", 6)));
    // The z-stack step reads and writes the same accumulator.
    ASSERT_EQ(run({dir.file("f.pgm"), dir.file("z.pgm"), dir.file("z.pgm")}), 0);
    // Per-pixel minimum, byte by byte: 10/20 gives 10, 80/70 gives 70, FF/FE gives FE, 00/05 gives
    // 00, 7F/7F gives 7F, 40/41 gives 40.
    EXPECT_EQ(readFile(dir.file("z.pgm")), pgm(3, 2, std::string("\x10\x70\xFE\x00\x7F\x40", 6)));
    // No temporary file is left beside the accumulator.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f.pgm", "z.pgm"}));
}

TEST(Mirrant, AMissingAccumulatorStartsFromTheFrame) {
    ScratchDir dir;
    // A header with a comment and a lower maximum is still an 8-bit PGM.
    writeFile(dir.file("f.pgm"), "P5\n# frame\n2 2\n200\n\x01\x02\x03\x04");
    ASSERT_EQ(run({dir.file("f.pgm"), dir.file("z.pgm"), dir.file("out.pgm")}), 0);
    // The output is written with a plain header and maximum 255, while the pixel bytes stay as
    // they were.
    EXPECT_EQ(readFile(dir.file("out.pgm")), pgm(2, 2, "\x01\x02\x03\x04"));
    // The missing accumulator is only read, never made.
    EXPECT_FALSE(std::filesystem::exists(dir.file("z.pgm")));
}

TEST(Mirrant, SizesThatDisagreeChangeNothing) {
    ScratchDir dir;
    writeFile(dir.file("f.pgm"), pgm(3, 2, "abcdef"));
    writeFile(dir.file("z.pgm"), pgm(2, 3, "ABCDEF"));
    std::string message;
    EXPECT_EQ(run({dir.file("f.pgm"), dir.file("z.pgm"), dir.file("z.pgm")}, &message), 1);
    EXPECT_NE(message.find("3 x 2"), std::string::npos) << message;
    EXPECT_EQ(readFile(dir.file("z.pgm")), pgm(2, 3, "ABCDEF"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f.pgm", "z.pgm"}));
}

TEST(Mirrant, DamagedInputsFailAndKeepTheAccumulator) {
    ScratchDir dir;
    writeFile(dir.file("good.pgm"), pgm(2, 1, "ab"));
    writeFile(dir.file("z.pgm"), pgm(2, 1, "AB"));
    // Too few pixels, a colour P6, a 16-bit maximum, a missing height, an empty file and a zero
    // width.
    const std::vector<std::string> bad = {
        pgm(2, 2, "abc"), "P6\n2 1\n255\nabcdef", "P5\n2 1\n65535\nabcd", "P5\n2\n", "",
        "P5\n0 1\n255\n"};
    for (std::size_t i = 0; i < bad.size(); ++i) {
        writeFile(dir.file("bad.pgm"), bad[i]);
        EXPECT_EQ(run({dir.file("bad.pgm"), dir.file("z.pgm"), dir.file("z.pgm")}), 1) << i;
        // A bad file fails as the accumulator too, and the failed merge leaves it as it was.
        EXPECT_EQ(run({dir.file("good.pgm"), dir.file("bad.pgm"), dir.file("bad.pgm")}), 1) << i;
        EXPECT_EQ(readFile(dir.file("bad.pgm")), bad[i]) << i;
        EXPECT_EQ(run({dir.file("bad.pgm"), dir.file("out.bmp")}), 1) << i;
    }
    EXPECT_EQ(readFile(dir.file("z.pgm")), pgm(2, 1, "AB"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp")));
    EXPECT_EQ(run({dir.file("missing.pgm"), dir.file("z.pgm"), dir.file("z.pgm")}), 1);
}

// Little-endian: the least significant byte first.
std::string le32(std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

std::string expectedBmpHeader(int width, int height, std::uint32_t pixelBytes) {
    // The pixels start at 1078, after a 14-byte file header, a 40-byte info header and 256
    // four-byte palette entries.
    std::string h = "BM" + le32(1078 + pixelBytes) + le32(0) + le32(1078);
    h += le32(40) + le32(width) + le32(height) + std::string("\x01\x00\x08\x00", 4) + le32(0) +
         le32(pixelBytes) + le32(2835) + le32(2835) + le32(256) + le32(0);
    for (int i = 0; i < 256; ++i)
        h += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), '\0'};
    return h;
}

TEST(Mirrant, WritesAnEightBitGrayBmpBottomUpWithPaddedRows) {
    ScratchDir dir;
    writeFile(dir.file("z.pgm"), pgm(3, 2, "\x01\x02\x03\x04\x05\x06"));
    ASSERT_EQ(run({dir.file("z.pgm"), dir.file("zstack.bmp")}), 0);
    const std::string expected =
        expectedBmpHeader(3, 2, 8) + std::string("\x04\x05\x06\x00\x01\x02\x03\x00", 8);
    const std::string got = readFile(dir.file("zstack.bmp"));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "first difference at byte " << i;

    // A width that is a multiple of four needs no padding.
    writeFile(dir.file("w4.pgm"), pgm(4, 1, "wxyz"));
    ASSERT_EQ(run({dir.file("w4.pgm"), dir.file("w4.bmp")}), 0);
    EXPECT_EQ(readFile(dir.file("w4.bmp")), expectedBmpHeader(4, 1, 4) + "wxyz");
}

TEST(Mirrant, OnlyTheZStackImageIsSyncedNotTheAccumulatorOfEachMerge) {
    ScratchDir dir;
    writeFile(dir.file("f.pgm"), pgm(2, 1, "ab"));
    // Merges into the accumulator must sync nothing.
    int before = g_syncs;
    ASSERT_EQ(run({dir.file("f.pgm"), dir.file("z.pgm"), dir.file("z.pgm")}), 0);
    ASSERT_EQ(run({dir.file("f.pgm"), dir.file("z.pgm"), dir.file("z.pgm")}), 0);
    EXPECT_EQ(g_syncs - before, 0);
    before = g_syncs;
    ASSERT_EQ(run({dir.file("z.pgm"), dir.file("zstack.bmp")}), 0);
    EXPECT_EQ(g_syncs - before, 2); // the image before its rename, the folder after
}

TEST(Mirrant, TheProgramTakesTheBatchCommandLines) {
    ScratchDir dir;
    writeFile(dir.file("f1.pgm"), pgm(2, 1, "\x50\x10"));
    writeFile(dir.file("f2.pgm"), pgm(2, 1, "\x20\x30"));
    const std::string z = dir.file("zstack");
    for (const char* f : {"f1.pgm", "f2.pgm"}) {
        const auto r =
            runProgram("Mirrant", {dir.file(f), z + ".pgm", z + ".pgm"}, dir.path().string());
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const auto r = runProgram("Mirrant", {z + ".pgm", z + ".bmp"}, dir.path().string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The minimum of 50/20 and of 10/30 is 20 10, padded to a 4-byte row.
    EXPECT_EQ(readFile(z + ".bmp"), expectedBmpHeader(2, 1, 4) + std::string("\x20\x10\0\0", 4));

    const auto usage = runProgram("Mirrant", {z + ".pgm"}, dir.path().string());
    // A wrong argument count gives exit code 2, apart from the 1 of a failed merge.
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: Mirrant"), std::string::npos);
    // A 3 x 1 frame does not fit the 2 x 1 accumulator.
    writeFile(dir.file("big.pgm"), pgm(3, 1, "abc"));
    EXPECT_NE(
        runProgram("Mirrant", {dir.file("big.pgm"), z + ".pgm", z + ".pgm"}, dir.path().string())
            .exitCode,
        0);
}

} // namespace
