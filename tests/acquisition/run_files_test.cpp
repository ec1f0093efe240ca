/*
 * Exercises the acquisition run-file helpers: naming and creating run folders, copying start
 * files, parsing frame file names, choosing the next frame to process and building external
 * command lines. Folder tests work inside QTemporaryDir trees and check both the returned
 * RunFolder fields and what is left on disk. Error tests compare whole messages, which join a
 * fixed phrase, the full path and the strerror text of the expected errno.
 */
#include "app/acquisition/run_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace acquisition;

namespace {

// A failing ASSERT_TRUE here returns only from this helper, not from the calling test, so the test
// goes on and fails at its own checks.
void touch(const QString& path, const QByteArray& bytes = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty file read
// the same.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

TEST(AcquisitionFolder, NamesCarryStartMinuteAndCycleOffset) {
    const QDateTime start(QDate(2026, 3, 7), QTime(9, 5, 42));
    // The seconds of the start time are dropped, so two starts in the same minute get the same
    // base name.
    EXPECT_EQ(acquisitionFolderName(start, QStringLiteral("plate_A")), "20260307_0905_plate_A");
    EXPECT_EQ(cycleRunName(QStringLiteral("wt run"), 1, 30), "wt run [0m]");
    EXPECT_EQ(cycleRunName(QStringLiteral("wt run"), 2, 30), "wt run [30m]");
    // The offset is (cycle - 1) times the interval: cycle 13 at 30 minutes gives 12 × 30 = 360,
    // and cycle 3 at 7.5 gives 15.
    EXPECT_EQ(cycleRunName(QStringLiteral("wt"), 13, 30), "wt [360m]");
    EXPECT_EQ(cycleRunName(QStringLiteral("wt"), 3, 7.5), "wt [15m]");
    EXPECT_EQ(projectFolderName(QString()), "default");
    EXPECT_EQ(projectFolderName(QStringLiteral("proj")), "proj");
}

TEST(AcquisitionFolder, CreatesImgAndGivesASecondRunOfTheSameMinuteItsOwnFolder) {
    QTemporaryDir tmp;
    const QString project = tmp.filePath(QStringLiteral("default"));
    const RunFolder first = createAcquisitionFolder(project, QStringLiteral("20260101_1030_a"));
    ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    EXPECT_EQ(first.name, "20260101_1030_a");
    EXPECT_TRUE(QDir(first.path + "/img").exists());
    // Files written into the first run let the end of the test prove that making later folders
    // does not clear it.
    touch(first.path + "/img/c1_2_3_4f1.jpg");
    touch(first.path + "/xy_worms.bin", "blocks");

    const RunFolder second = createAcquisitionFolder(project, QStringLiteral("20260101_1030_a"));
    ASSERT_TRUE(second.error.isEmpty());
    // A taken name gets a numeric suffix starting at _2, and a third start of the same name gets
    // _3.
    EXPECT_EQ(second.name, "20260101_1030_a_2");
    EXPECT_TRUE(QDir(second.path + "/img").exists());
    const RunFolder third = createAcquisitionFolder(project, QStringLiteral("20260101_1030_a"));
    EXPECT_EQ(third.name, "20260101_1030_a_3");
    // The first run is untouched.
    EXPECT_EQ(readAll(first.path + "/xy_worms.bin"), "blocks");
    EXPECT_TRUE(QFile::exists(first.path + "/img/c1_2_3_4f1.jpg"));
}

TEST(AcquisitionFolder, AFolderThatCannotBeMadeSaysWhyAndLeavesNoEmptyRunFolder) {
    QTemporaryDir tmp;
    // A file where the run folder's parent should be.
    const QString project = tmp.filePath(QStringLiteral("default"));
    ASSERT_TRUE(QDir().mkpath(project));
    touch(project + "/in the way");
    // The name runs through a plain file, so making the folder fails with ENOTDIR.
    const RunFolder blocked = createAcquisitionFolder(project, "in the way/20260101_1030_a");
    EXPECT_EQ(blocked.error, "Cannot create the acquisition folder " + project +
                                 "/in the way/20260101_1030_a: " + std::strerror(ENOTDIR));
    // A project folder so deep that the run folder can be made but not its img folder: the
    // run folder this call made goes again.
    QString deep = tmp.path();
    // Adds 201-character segments until the path is at least 3840 characters, keeping it under the
    // 4096-byte path limit.
    while (deep.size() < 3840)
        deep += "/" + QString(200, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    // The length is chosen so that deep + "/" + name is exactly 4094 characters: the run folder
    // fits, but adding "/img" makes 4098 and fails with ENAMETOOLONG.
    const QString name(4094 - deep.size() - 1, QLatin1Char('r'));
    const RunFolder noImg = createAcquisitionFolder(deep, name);
    EXPECT_EQ(noImg.error, "Cannot create the acquisition folder " + deep + "/" + name + ": " +
                               std::strerror(ENAMETOOLONG));
    EXPECT_TRUE(noImg.path.isEmpty());
    // Shows that the run folder made before the img failure was removed again.
    EXPECT_TRUE(QDir(deep).isEmpty());
}

TEST(AcquisitionFolder, AProjectFolderThatCannotBeMadeSaysWhy) {
    QTemporaryDir tmp;
    // A file where the project folder, or a folder above it, should be.
    touch(tmp.filePath("default"));
    // A file named like the project folder makes creating it fail with EEXIST, while a path below
    // that file fails with ENOTDIR.
    EXPECT_EQ(createAcquisitionFolder(tmp.filePath("default"), "20260101_1030_a").error,
              "Cannot create the project folder " + tmp.filePath("default") + ": " +
                  std::strerror(EEXIST));
    EXPECT_EQ(createAcquisitionFolder(tmp.filePath("default/plates"), "20260101_1030_a").error,
              "Cannot create the project folder " + tmp.filePath("default/plates") + ": " +
                  std::strerror(ENOTDIR));
}

TEST(AcquisitionFolder, StartsRacingForOneNameEachGetAFolderOfTheirOwn) {
    QTemporaryDir tmp;
    const QString project = tmp.filePath(QStringLiteral("default"));
    constexpr int kStarts = 8;
    // Twenty rounds, each with a fresh name, give the race many chances to show up.
    for (int round = 0; round < 20; ++round) {
        const QString name = QStringLiteral("20260101_1030_r") + QString::number(round);
        std::atomic<int> ready{0};
        std::vector<RunFolder> folders(kStarts);
        std::vector<std::thread> starts;
        for (int i = 0; i < kStarts; ++i)
            starts.emplace_back([&, i] {
                // A spin barrier: no thread calls createAcquisitionFolder until all eight have
                // started, so the calls overlap as much as possible.
                ++ready;
                while (ready.load() < kStarts)
                    std::this_thread::yield();
                // Each thread writes only its own slot, and the vector is read only after every
                // join, so no lock is needed.
                folders[static_cast<std::size_t>(i)] = createAcquisitionFolder(project, name);
            });
        for (std::thread& start : starts)
            start.join();
        std::set<QString> paths;
        for (const RunFolder& folder : folders) {
            ASSERT_TRUE(folder.error.isEmpty()) << folder.error.toStdString();
            paths.insert(folder.path);
        }
        // Eight distinct paths mean no two racing starts were handed the same folder.
        ASSERT_EQ(paths.size(), static_cast<std::size_t>(kStarts)) << "round " << round;
    }
}

TEST(AcquisitionFolder, StartFilesAreCopiedAndFreshened) {
    QTemporaryDir program;
    QTemporaryDir run;
    touch(program.filePath("training.dat"), "xs 1\r\n");
    touch(program.filePath("descriptor.txt"), "Block[0]\r\n");
    EXPECT_TRUE(copyTrainingFiles(program.path(), run.path()).isEmpty());
    EXPECT_EQ(readAll(run.filePath("training.dat")), "xs 1\r\n");
    // descriptor.txt in the program folder arrives in the run folder as descriptor.dat, and no
    // .txt copy is left.
    EXPECT_EQ(readAll(run.filePath("descriptor.dat")), "Block[0]\r\n");
    EXPECT_FALSE(QFile::exists(run.filePath("descriptor.txt")));

    QTemporaryDir empty;
    QTemporaryDir run2;
    // A program folder without start files is not an error; it just copies nothing.
    EXPECT_TRUE(copyTrainingFiles(empty.path(), run2.path()).isEmpty());
    EXPECT_FALSE(QFile::exists(run2.filePath("training.dat")));

    touch(run.filePath("xy_shapes.txt"), "old content\r\n");
    // An existing shapes file is overwritten with only the header line.
    EXPECT_TRUE(createShapesFile(run.path()).isEmpty());
    EXPECT_EQ(readAll(run.filePath("xy_shapes.txt")), "#Frame\t#Prev_Frame\tX\tY\tShape\r\n");

    for (const char* name : {"xy_worms.bin", "xy_worms.txt", "xy_image.txt", "xy_image.bin"})
        touch(run.filePath(name));
    // Removes the worms files and xy_image.txt, but xy_image.bin must survive.
    removeStaleRunFiles(run.path());
    EXPECT_FALSE(QFile::exists(run.filePath("xy_worms.bin")));
    EXPECT_FALSE(QFile::exists(run.filePath("xy_worms.txt")));
    EXPECT_FALSE(QFile::exists(run.filePath("xy_image.txt")));
    EXPECT_TRUE(QFile::exists(run.filePath("xy_image.bin")));
}

TEST(FrameNames, NumberIsReadAfterThePrefixNotAfterTheFirstF) {
    const QString prefix = framePrefix(QStringLiteral("192.168.4.1"));
    // Dots in the host become underscores, and the host is wrapped in a leading c and a trailing
    // f.
    EXPECT_EQ(prefix, "c192_168_4_1f");
    EXPECT_EQ(frameNumberOfName("c192_168_4_1f17.jpg", prefix, "jpg"), 17);
    // A trailing letter after the digits, before the extension, still yields the frame number.
    EXPECT_EQ(frameNumberOfName("c192_168_4_1f17m.jpg", prefix, "jpg"), 17);
    EXPECT_EQ(frameNumberOfName("c192_168_4_1f17.pgm", prefix, "jpg"), std::nullopt);
    EXPECT_EQ(frameNumberOfName("c192_168_4_1f.jpg", prefix, "jpg"), std::nullopt);
    // A host with "f" in it.
    const QString fhost = framePrefix(QStringLiteral("cafe-feeder.local:8080"));
    EXPECT_EQ(fhost, "ccafe-feeder_local:8080f");
    // The number is read right after the whole prefix, so an f inside the host is not taken as the
    // start of the number.
    EXPECT_EQ(frameNumberOfName("ccafe-feeder_local:8080f905.jpg", fhost, "jpg"), 905);
    // Frames of long runs are 32-bit.
    EXPECT_EQ(frameNumberOfName("c192_168_4_1f86400.jpg", prefix, "jpg"), 86400);
    // A number too big for 32 bits yields no frame rather than a wrapped value.
    EXPECT_EQ(frameNumberOfName("c192_168_4_1f99999999999.jpg", prefix, "jpg"), std::nullopt);
    EXPECT_EQ(framePath("/r", "10.0.0.2", 40000, "pgm"), "/r/img/c10_0_0_2f40000.pgm");
}

TEST(FindNextFrameIndex, TakesTheNextFrameOrSkipsAheadToTheNewest) {
    const QString p = QStringLiteral("c1_1_1_1f");
    // Sorting the names alphabetically matches the order of a directory listing, where 10 sorts
    // before 2.
    auto names = [&](std::initializer_list<int> frames) {
        QStringList list;
        for (int f : frames)
            list << p + QString::number(f) + ".jpg";
        list.sort();
        return list;
    };
    // Frames 0, 1, 2 with cursor 0: the listing meets 1 before 2.
    EXPECT_EQ(nextFrameIndex(names({0, 1, 2}), p, 0, "jpg"), 1);
    // Frames 1 to 25 with cursor 1, alphabetical: 10 .. 19 come before 2, the newest wins.
    QStringList many;
    for (int f = 1; f <= 25; ++f)
        many << p + QString::number(f) + ".jpg";
    many.sort();
    // In the listing the frame after 1 is 10, not 2, so the expected result is the highest frame,
    // 25.
    EXPECT_EQ(nextFrameIndex(many, p, 1, "jpg"), 25);
    // No frame: 0, whatever the cursor.
    EXPECT_EQ(nextFrameIndex({}, p, 7, "jpg"), 0);
    EXPECT_EQ(nextFrameIndex({"other.jpg"}, p, 7, "jpg"), 0);
    // Nothing newer: the cursor itself.
    EXPECT_EQ(nextFrameIndex(names({3, 4, 5}), p, 5, "jpg"), 5);
    // Beyond 16 bits.
    EXPECT_EQ(nextFrameIndex(names({40000, 40001}), p, 39999, "jpg"), 40000);
    // Frame numbers above 65535 must not be cut to 16 bits.
    EXPECT_EQ(nextFrameIndex(names({86399, 86400}), p, 86398, "jpg"), 86399);
}

TEST(FindNextFrameIndex, ListsTheImgFolderByKind) {
    QTemporaryDir dir;
    const QString p = framePrefix(QStringLiteral("127.0.0.1:9000"));
    for (int f : {0, 1, 2, 3})
        touch(dir.filePath(p + QString::number(f) + ".jpg"));
    touch(dir.filePath(p + "2.pgm"));
    // A partial .pgm.part file must not count as a pgm frame.
    touch(dir.filePath(p + "3.pgm.part"));
    EXPECT_EQ(FindNextFrameIndex(dir.path(), p, 0, "jpg"), 1);
    EXPECT_EQ(FindNextFrameIndex(dir.path(), p, 1, "pgm"), 2);
    // Only 2.pgm exists, so with cursor 2 nothing is newer and the cursor comes back.
    EXPECT_EQ(FindNextFrameIndex(dir.path(), p, 2, "pgm"), 2);
    EXPECT_EQ(FindNextFrameIndex(dir.path(), p, 0, "bmp"), 0);

    // Returns the number of files deleted; only the pgm goes, while the jpgs and the partial file
    // stay.
    EXPECT_EQ(deleteConvertedFrames(dir.path(), p), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(p + "2.pgm")));
    for (int f : {0, 1, 2, 3})
        EXPECT_TRUE(QFile::exists(dir.filePath(p + QString::number(f) + ".jpg")));
    EXPECT_TRUE(QFile::exists(dir.filePath(p + "3.pgm.part")));
}

TEST(CommandLines, ConverterFinderAndLoggerArgumentLists) {
    // The program is resolved inside the program folder, and the output file is given before the
    // input.
    const CommandLine dravel = dravelCommand("/prog", "/r/img/cAf3.pgm", "/r/img/cAf3.jpg");
    EXPECT_EQ(dravel.program, "/prog/Dravel");
    EXPECT_EQ(dravel.arguments,
              QStringList({"-grayscale", "-outfile", "/r/img/cAf3.pgm", "/r/img/cAf3.jpg"}));

    const CommandLine sirrex =
        sirrexCommand("/prog", "/r/img/cAf3.pgm", " -xs335 -xe1170 -mt31.25", false, 3);
    EXPECT_EQ(sirrex.program, "/prog/Sirrex");
    EXPECT_EQ(sirrex.arguments,
              QStringList({"/r/img/cAf3.pgm", "-xs335", "-xe1170", "-mt31.25", "-ti3"}));
    const CommandLine round = sirrexCommand("/prog", "/a.pgm", " -xs335", true, 86400);
    // With the flag set, a fixed -cp option is placed between the split options and -ti.
    EXPECT_EQ(round.arguments, QStringList({"/a.pgm", "-xs335", "-cp28662", "-ti86400"}));

    const CommandLine pendrel = pendrelCommand("/prog", "/prog/default/20260101_1030_a b");
    EXPECT_EQ(pendrel.program, "/prog/Pendrel");
    // A run path containing a space stays one argument rather than being split.
    EXPECT_EQ(pendrel.arguments, QStringList({"/prog/default/20260101_1030_a b"}));
}
