/*
 * Tests the formats file writers against a real temporary folder, with fsync replaced by a
 * counting wrapper so that a test can make the disk fail on a chosen sync. saveFileAtomic is
 * checked to replace a file whole, to leave no temporary file, to name a missing folder in its
 * message, to sync the file before its rename and the folder after it, and to open nothing already
 * standing under a temporary name it picks. saveFileNoReplace, syncFolder and appendToFile are
 * checked alongside. The two counters are shared by all tests, so the test that limits syncs puts
 * g_syncsAllowed back to -1 before its later checks.
 */
#include "formats/save_file.h"

#include "tests/formats/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using testing_support::TempFolder;

namespace {
// The disk of these tests: once the syncs allowed are used up, the next one fails (-1: none).
std::atomic<int> g_syncsAllowed{-1};
// Counts every call to the wrapper, failed ones included, so a test can take the difference across
// one save.
std::atomic<int> g_syncs{0};
} // namespace

// Stands in for fsync for the code under test. It counts the call, takes one from the allowance by
// compare-and-swap so two callers never both take the last one, and fails with EIO once the
// allowance is 0. Otherwise it does the real sync through the raw system call, because calling
// fsync here would call itself.
extern "C" int fsync(int fd) {
    ++g_syncs;
    int allowed = g_syncsAllowed.load();
    // On failure compare_exchange_weak reloads allowed and the loop retries with the current
    // value. A negative allowance is never decremented, so -1 means no limit. Example: with an
    // allowance of 1, this call takes it to 0 and syncs, and the next call fails.
    while (allowed > 0 && !g_syncsAllowed.compare_exchange_weak(allowed, allowed - 1)) {
    }
    if (allowed == 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

// The new content is shorter than the old, so leftover old bytes would show if the file were
// written over in place. One entry left means no temporary file remains.
TEST(SaveFileAtomic, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    TempFolder dir;
    dir.write("a.txt", "old content that is longer");
    // An empty message means the save succeeded.
    EXPECT_EQ(formats::saveFileAtomic(dir.file("a.txt"), "new\r\n"), "");
    EXPECT_EQ(dir.read("a.txt"), "new\r\n");
    EXPECT_EQ(dir.entryCount(), 1u);
}

TEST(SaveFileAtomic, ReportsAFolderThatDoesNotExist) {
    TempFolder dir;
    const std::string message = formats::saveFileAtomic(dir.file("missing/a.txt"), "x");
    EXPECT_NE(message.find("missing/a.txt"), std::string::npos);
}

TEST(SaveFileAtomic, TheFileIsSyncedBeforeItsRenameAndTheFolderAfterAndEitherFailureIsReported) {
    TempFolder dir;
    dir.write("a.txt", "earlier");
    const std::string failed = "Cannot write " + dir.file("a.txt") + ": Input/output error";
    // The new file's own sync fails: the earlier file stays, and nothing beside it.
    g_syncsAllowed = 0;
    // With no syncs allowed, the first sync, which is the new file's own, fails.
    EXPECT_EQ(formats::saveFileAtomic(dir.file("a.txt"), "new"), failed);
    EXPECT_EQ(dir.read("a.txt"), "earlier");
    EXPECT_EQ(dir.entryCount(), 1u);
    g_syncsAllowed = 0;
    EXPECT_EQ(formats::saveFileNoReplace(dir.file("b.txt"), "new"),
              "Cannot write " + dir.file("b.txt") + ": Input/output error");
    EXPECT_EQ(dir.entryCount(), 1u);
    // The folder's sync after the rename fails: the write is not reported as done.
    g_syncsAllowed = 1;
    EXPECT_EQ(formats::saveFileAtomic(dir.file("a.txt"), "new"), failed);
    g_syncsAllowed = 1;
    EXPECT_EQ(formats::saveFileNoReplace(dir.file("b.txt"), "new"),
              "Cannot write " + dir.file("b.txt") + ": Input/output error");
    g_syncsAllowed = -1;
    const int before = g_syncs;
    EXPECT_EQ(formats::saveFileAtomic(dir.file("a.txt"), "newer"), "");
    // A successful save makes exactly two syncs: the file's and its folder's.
    EXPECT_EQ(g_syncs - before, 2);
    EXPECT_EQ(dir.read("a.txt"), "newer");
    EXPECT_EQ(formats::syncFolder(dir.path()), "");
    EXPECT_EQ(formats::syncFolder(dir.file("a.txt")),
              "Cannot write " + dir.file("a.txt") + ": Not a directory");
}

TEST(SaveFileAtomic, NothingStandingUnderATemporaryNameIsOpened) {
    TempFolder outside;
    outside.write("elsewhere.txt", "kept");
    TempFolder dir;
    dir.write("a.txt", "earlier");
    // The names the next writes would take: a link, then a named pipe stands under each.
    const std::string probe = formats::temporaryNameFor(dir.file("a.txt"));
    // The stem keeps everything through the last underscore. The probe used up one number, so the
    // next save tries the number after it; for example, a probe ending "_5" gives next = 6.
    const std::string stem = probe.substr(0, probe.rfind('_') + 1);
    const int next = std::stoi(probe.substr(stem.size())) + 1;
    std::filesystem::create_symlink(outside.file("elsewhere.txt"), stem + std::to_string(next));
    EXPECT_EQ(formats::saveFileAtomic(dir.file("a.txt"), "new"), "");
    ASSERT_EQ(outside.read("elsewhere.txt"), "kept");
    EXPECT_EQ(dir.read("a.txt"), "new");
    // The save above found the link under next and wrote under next+1, so the next save would try
    // next+2, where the pipe now stands.
    ASSERT_EQ(::mkfifo((stem + std::to_string(next + 2)).c_str(), 0644), 0);
    EXPECT_EQ(formats::saveFileNoReplace(dir.file("b.txt"), "new"), "");
    EXPECT_EQ(dir.read("b.txt"), "new");
    EXPECT_EQ(dir.entryCount(), 4u); // a.txt, b.txt, the link and the pipe
}

// A second, long piece must land after the first in full.
TEST(AppendToFile, AppendsEveryByteAndCreatesOnlyWhenAsked) {
    TempFolder dir;
    EXPECT_EQ(formats::appendToFile(dir.file("log.csv"), "1;2\r\n"), "");
    EXPECT_EQ(formats::appendToFile(dir.file("log.csv"), std::string(100000, 'x')), "");
    EXPECT_EQ(dir.read("log.csv"), "1;2\r\n" + std::string(100000, 'x'));

    // With false as the third argument the file is not created: the message is non-empty, and the
    // entry count shows that absent.csv was not made.
    EXPECT_NE(formats::appendToFile(dir.file("absent.csv"), "row\r\n", false), "");
    EXPECT_EQ(dir.entryCount(), 1u);
}
