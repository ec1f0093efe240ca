// Pendrel as a program: started with an acquisition folder, against the device simulator.
#include "formats/frame_names.h"
#include "formats/run_data_file.h"
#include "tests/platform/tiny_http_server.h"
#include "tools/devicesim/sim_process.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Gives an empty array for a file that cannot be opened, so a missing file compares as empty.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on after a
// failed open.
void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A program folder of its own (a copy of Pendrel, since the program folder is the folder of the
// executable) and an acquisition folder with its `img` subfolder.
class PendrelTest : public ::testing::Test {
protected:
    // The executable copy is given owner read, write and execute so that it can be started. The
    // acquisition folder gets its img subfolder ahead of time.
    void SetUp() override {
        QDir(root.path()).mkpath("prog");
        QDir(root.path()).mkpath("project/20260115_1030_run one/img");
        ASSERT_TRUE(QFile::copy(QString(VX_BIN_DIR) + "/Pendrel", prog() + "/Pendrel"));
        QFile::setPermissions(prog() + "/Pendrel",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Kills and reaps a child that is still running so it never outlives its test. waitExit sets
    // m_pid to -1 once it has reaped the child, so an ended program is not signalled.
    void TearDown() override {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    QString prog() const { return root.path() + "/prog"; }
    QString acq() const { return root.path() + "/project/20260115_1030_run one"; }
    QString img() const { return acq() + "/img"; }

    // Writes the same rundata.dat into both the program folder and the acquisition folder, plus a
    // one-line training.dat. minutes is the run length as text, for example "0.1".
    void writeRunData(const std::string& address, const std::string& minutes) {
        formats::RunData d;
        d.deviceAddress = address;
        d.acquisitionFolder = acq().toStdString();
        d.startTime = "2026/01/15 10:30:00";
        d.runLength = minutes;
        const QByteArray text = QByteArray::fromStdString(formats::runDataText(d));
        writeFile(prog() + "/rundata.dat", text);
        writeFile(acq() + "/rundata.dat", text);
        writeFile(acq() + "/training.dat", "xs 100\r\n");
    }

    // All strings are built before fork, so the child only sets its environment, redirects its
    // stderr to stderr.txt and execs. _exit(127) ends a child whose exec failed without running
    // the test's own exit code.
    void start(const QString& argument) {
        const std::string program = (prog() + "/Pendrel").toStdString();
        const std::string arg = argument.toStdString();
        const std::string errPath = (root.path() + "/stderr.txt").toStdString();
        const std::string suppressions =
            std::string("suppressions=") + VX_SOURCE_DIR + "/tests/lsan.supp:print_suppressions=0";
        m_pid = ::fork();
        ASSERT_GE(m_pid, 0);
        if (m_pid == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("LSAN_OPTIONS", suppressions.c_str(), 0);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // If stderr.txt cannot be opened, the child keeps the test's stderr.
            if (err >= 0)
                ::dup2(err, 2);
            ::execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_started = std::chrono::steady_clock::now();
    }

    // The exit status once the program ended, or nothing after ms.
    std::optional<int> waitExit(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            // Polls with WNOHANG every 20 ms. The raw status is returned, and callers decode it
            // with WIFEXITED and WEXITSTATUS.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // At least `count` whole frames stand in the frame folder (whichever seconds they are of).
    bool waitForFrames(int count, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            // Counts only .jpg names, so a temporary file does not count as a frame.
            if (QDir(img()).entryList({"*.jpg"}, QDir::Files).size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // A fetch has begun: its temporary file stands in the frame folder.
    bool waitForFetch(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            // Any file counts, hidden ones included, because a fetch's temporary name starts with
            // "." (as the killed-fetch test checks).
            if (!imgFiles().isEmpty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    QStringList imgFiles() const {
        return QDir(img()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QStringList logLines() const {
        // The log's lines end in CRLF, and empty pieces are dropped.
        return QString::fromLatin1(readAll(acq() + "/speed_test.csv"))
            .split("\r\n", Qt::SkipEmptyParts);
    }
    QString frameName(const std::string& address, int n) const {
        return QString::fromStdString(formats::frameImageFile(address, n));
    }

    QTemporaryDir root;
    pid_t m_pid = -1;
    std::chrono::steady_clock::time_point m_started;
};

// Group 1 is the second mark of the line. Group 2 is the optional ",FETCH_FAILED", which marks a
// failed capture.
const QRegularExpression
    kLogLine("^(\\d+):,INIT,\\d+,CacheDeleted,\\d+,JPG_Downloaded,\\d+,D,\\d+(,FETCH_FAILED)?$");

TEST_F(PendrelTest, ShortRunCapturesEverySecondAndEndsByItself) {
    devicesim::SimProcess sim(VX_BIN_DIR, {"--worms", "3"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    writeRunData(sim.address(), "0.1"); // 6 s
    start(acq());
    const auto status = waitExit(30000);
    ASSERT_TRUE(status.has_value()) << "Pendrel did not end by itself";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // One frame at second 0 and one in each new second of the logger's clock (a machine
    // too busy to wake the logger within a second makes it miss that second, never take one
    // twice), the last one in the first second past the 6 s.
    const QStringList lines = logLines();
    // At least the frame at second 0 and one past the run's end.
    ASSERT_GE(lines.size(), 2);
    std::vector<int> marks;
    for (const QString& line : lines) {
        const auto m = kLogLine.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        // An empty group 2 means that this capture did not fail.
        EXPECT_FALSE(m.captured(2).size()) << line.toStdString();
        const int mark = m.captured(1).toInt();
        if (marks.empty())
            EXPECT_EQ(mark, 0) << line.toStdString();
        else
            EXPECT_GT(mark, marks.back()) << line.toStdString();
        marks.push_back(mark);
        const QByteArray frame = readAll(img() + "/" + frameName(sim.address(), mark));
        // Each logged frame file must start with the JPEG start-of-image marker FF D8.
        EXPECT_EQ(frame.left(2), QByteArray("\xFF\xD8", 2)) << mark;
    }
    // Together with the next check, exactly one frame lies past the 6 s: the last mark is above 6
    // and the one before it is not.
    EXPECT_GT(marks.back(), 6);
    EXPECT_LE(marks[marks.size() - 2], 6);
    // One file per log line means every frame was kept and no temporary file was left.
    EXPECT_EQ(imgFiles().size(), lines.size());
    // speed_test.txt in the program folder holds a single CRLF-ended line of the shape given by
    // this pattern.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\.\\d\\d\\r\\n$")
                    .match(QString::fromLatin1(readAll(prog() + "/speed_test.txt")))
                    .hasMatch());
}

TEST_F(PendrelTest, DeadDeviceKeepsLoggingAndLeavesNoFrame) {
    devicesim::SimProcess sim(VX_BIN_DIR, {"--fault", "short"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    writeRunData(sim.address(), "0.05"); // 3 s
    start(acq());
    const auto status = waitExit(30000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // A failed fetch in each second the logger woke in, on to the first past the 3 s.
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 2);
    for (const QString& line : lines) {
        const auto m = kLogLine.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_EQ(m.captured(2), ",FETCH_FAILED");
    }
    // The failing device did not end the run early: the log goes on past the 3 s.
    EXPECT_GT(kLogLine.match(lines.last()).captured(1).toInt(), 3);
    EXPECT_TRUE(imgFiles().isEmpty()) << imgFiles().join(" ").toStdString();
}

TEST_F(PendrelTest, StalledDeviceIsAbandonedOnTerm) {
    devicesim::SimProcess sim(VX_BIN_DIR, {"--fault", "stall"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    writeRunData(sim.address(), "10");
    start(acq());
    // The first fetch has begun once its temporary file stands in the frame folder.
    ASSERT_TRUE(waitForFetch(30000));
    ::kill(m_pid, SIGTERM);
    const auto t0 = std::chrono::steady_clock::now();
    const auto status = waitExit(30000);
    ASSERT_TRUE(status.has_value()) << "Pendrel did not end on SIGTERM";
    // Well before the fetch's 10 s limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(8000));
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // Ending on SIGTERM removed the stalled fetch's temporary file.
    EXPECT_TRUE(imgFiles().isEmpty()) << imgFiles().join(" ").toStdString();
}

// Vermalux's Stop: SIGTERM, SIGKILL when the logger has not ended 500 ms later. A slow device
// keeps a fetch waiting; the logger drops it at once, with its temporary file, and leaves no
// failed line for it: the run was stopped, no frame was lost.
TEST_F(PendrelTest, StopDuringASlowFetchLeavesNoPartialFrameBeforeTheKill) {
    devicesim::SimProcess sim(VX_BIN_DIR, {"--fault", "delay:1500"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    writeRunData(sim.address(), "10");
    start(acq());
    // Waiting for a whole frame first means that the temporary file found next belongs to a later
    // fetch.
    ASSERT_TRUE(waitForFrames(1, 30000));
    // Names starting with "." are the fetches' temporary files.
    const auto hidden = [this] {
        QStringList names;
        for (const QString& name : imgFiles())
            if (name.startsWith("."))
                names << name;
        return names;
    };
    const auto fetching = [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end && hidden().isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !hidden().isEmpty();
    };
    ASSERT_TRUE(fetching());
    ::kill(m_pid, SIGTERM);
    // The same 500 ms grace as Stop. If the logger is still running it is killed, and the checks
    // below then show what it had cleaned before the kill.
    const auto status = waitExit(500);
    if (!status) {
        ::kill(m_pid, SIGKILL);
        ASSERT_TRUE(waitExit(30000).has_value());
    }
    EXPECT_TRUE(hidden().isEmpty()) << hidden().join(" ").toStdString();
    // A fetch dropped by the stop is not logged as a failure.
    for (const QString& line : logLines())
        EXPECT_FALSE(line.endsWith(",FETCH_FAILED")) << line.toStdString();
}

TEST_F(PendrelTest, TermBetweenCapturesEndsCleanly) {
    devicesim::SimProcess sim(VX_BIN_DIR, {"--worms", "3"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    writeRunData(sim.address(), "10");
    start(acq());
    ASSERT_TRUE(waitForFrames(3, 30000)); // after a few captures
    ::kill(m_pid, SIGTERM);
    const auto status = waitExit(30000);
    ASSERT_TRUE(status.has_value()) << "Pendrel did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // Ending between captures leaves no temporary file.
    for (const QString& name : imgFiles())
        EXPECT_FALSE(name.startsWith(".")) << name.toStdString();
    for (const QString& line : logLines())
        EXPECT_TRUE(kLogLine.match(line).hasMatch()) << line.toStdString();
}

// A device that answers without a length and breaks off half-way: every capture fails.
TEST_F(PendrelTest, FrameThatBrokeOffIsLoggedAsFailedAndLeavesNoFile) {
    testhttp::TinyHttpServer device;
    // A JPEG-marked body of 20006 bytes. Half of it, 10003 bytes, lacks the end marker FF D9 and
    // is sent without a length.
    const std::string whole =
        std::string("\xFF\xD8\xFF\xE0", 4) + std::string(20000, 'j') + std::string("\xFF\xD9", 2);
    testhttp::Answer half{200, whole.substr(0, whole.size() / 2)};
    half.sendLength = false;
    device.set("/capture", half);
    // The device is the local test server on the port it took.
    writeRunData("127.0.0.1:" + std::to_string(device.port()), "0.05"); // 3 s
    start(acq());
    const auto status = waitExit(30000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 2);
    for (const QString& line : lines) {
        const auto m = kLogLine.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_EQ(m.captured(2), ",FETCH_FAILED") << line.toStdString();
    }
    EXPECT_GT(kLogLine.match(lines.last()).captured(1).toInt(), 3); // on to the run's end
    EXPECT_TRUE(imgFiles().isEmpty()) << imgFiles().join(" ").toStdString();
}

// A fetch killed outright leaves its one temporary file; the next start removes it.
TEST_F(PendrelTest, KilledFetchLeavesOneTemporaryFileThatTheNextStartRemoves) {
    {
        devicesim::SimProcess stalled(VX_BIN_DIR, {"--fault", "stall"});
        ASSERT_TRUE(stalled.ok()) << stalled.error();
        writeRunData(stalled.address(), "10");
        start(acq());
        // Kept because waitExit sets m_pid to -1, and the temporary name carries the pid of the
        // process that made it.
        const pid_t killed = m_pid;
        ASSERT_TRUE(waitForFetch(30000));
        ::kill(m_pid, SIGKILL);
        ASSERT_TRUE(waitExit(30000).has_value());
        const QStringList left = imgFiles();
        ASSERT_EQ(left.size(), 1) << left.join(" ").toStdString();
        const QString frame = QRegularExpression::escape(frameName(stalled.address(), 0));
        // Expected: ".", the frame name for second 0, ".part", the killed pid, "_" and digits.
        EXPECT_TRUE(QRegularExpression(QString("^\\.%1\\.part%2_\\d+$").arg(frame).arg(killed))
                        .match(left[0])
                        .hasMatch())
            << left[0].toStdString();
    }
    // A second start against a working device must remove the leftover file.
    devicesim::SimProcess sim(VX_BIN_DIR, {"--worms", "3"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    writeRunData(sim.address(), "10");
    start(acq());
    ASSERT_TRUE(waitForFrames(1, 30000));
    ::kill(m_pid, SIGTERM);
    ASSERT_TRUE(waitExit(30000).has_value());
    for (const QString& name : imgFiles())
        EXPECT_FALSE(name.startsWith(".")) << name.toStdString();
}

// No writeRunData here, so the acquisition folder has no rundata.dat.
TEST_F(PendrelTest, MissingRunDataEndsWithAMessageAndAFailureStatus) {
    start(acq());
    const auto status = waitExit(15000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << *status;
    const QString err = QString::fromLocal8Bit(readAll(root.path() + "/stderr.txt"));
    EXPECT_TRUE(err.contains("Pendrel: no rundata.dat in " + acq())) << err.toStdString();
    // speed_test.txt is written even when the run fails, but no log is started in the acquisition
    // folder.
    EXPECT_TRUE(QFile::exists(prog() + "/speed_test.txt"));
    EXPECT_FALSE(QFile::exists(acq() + "/speed_test.csv"));
}

TEST_F(PendrelTest, MissingTrainingEndsWithAMessageAndAFailureStatus) {
    writeRunData("127.0.0.1:9", "1");
    // writeRunData wrote training.dat, so it is removed afterwards to leave only it missing.
    QFile::remove(acq() + "/training.dat");
    start(acq());
    const auto status = waitExit(15000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << *status;
    const QString err = QString::fromLocal8Bit(readAll(root.path() + "/stderr.txt"));
    EXPECT_TRUE(err.contains("training.dat")) << err.toStdString();
    // The program ends before any fetch, so it leaves neither a frame nor a temporary file.
    EXPECT_TRUE(imgFiles().isEmpty());
}

} // namespace
