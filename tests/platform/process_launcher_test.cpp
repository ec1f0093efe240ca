/*
 * Tests ProcessLauncher on real programs (/bin/sh, /bin/sleep and the like). run waits for a
 * program and gives its exit status or nothing on failure or time-out; start returns a process id
 * at once and places the program in its own process group. stop and stopThen end that group,
 * moving on to a kill when TERM is ignored, and reap it. The launcher also keeps which of its
 * starts still run, how each one ended with its first error line, and a lock passed to a started
 * program. alive and waitUntil are the polling helpers; some tests need a QCoreApplication for
 * events.
 */
#include "platform/process_launcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

using platform::ProcessLauncher;

namespace {

// Signal 0 only checks that the process exists; EPERM means it exists but belongs to someone else.
// A zombie still counts as alive, which lets tests show that the launcher reaped its child.
bool alive(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Polls every 10 ms until the deadline, then checks once more so a condition that turns true right
// at the end still counts.
bool waitUntil(const std::function<bool()>& condition, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

TEST(ProcessLauncher, RunGivesTheExitStatusAndUsesTheWorkingFolder) {
    QTemporaryDir dir;
    ProcessLauncher launcher;
    // The exit status 3 comes back as the result, and pwd written inside the working folder shows
    // the program ran there.
    EXPECT_EQ(launcher.run("/bin/sh", {"-c", "pwd > where.txt; exit 3"}, dir.path()), 3);
    QFile where(dir.path() + "/where.txt");
    ASSERT_TRUE(where.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(where.readAll()).trimmed(), dir.path());
}

TEST(ProcessLauncher, ArgumentsAreNeverReadByAShell) {
    QTemporaryDir dir;
    ProcessLauncher launcher;
    // The whole string, with its space and semicolon, must reach echo as one argument; had a shell
    // read it, the touch would create the file.
    const QString odd = "a b; touch " + dir.path() + "/injected";
    EXPECT_EQ(launcher.run("/bin/echo", {odd}), 0);
    EXPECT_FALSE(QFile::exists(dir.path() + "/injected"));
}

TEST(ProcessLauncher, StartedProgramInheritsOnlyItsStandardStreams) {
    QTemporaryDir dir;
    // Opened without close-on-exec, so this descriptor would pass to the child unless the launcher
    // closes it.
    const int fd = ::open((dir.path() + "/open.txt").toLocal8Bit().constData(), O_WRONLY | O_CREAT,
                          0644); // no close-on-exec
    ASSERT_GT(fd, 2);
    ProcessLauncher launcher;
    // The probe exits 9 if the same descriptor number is open in the child; 0 means only the
    // standard streams came across.
    const QString probe = QString("[ -e /proc/self/fd/%1 ] && exit 9; exit 0").arg(fd);
    EXPECT_EQ(launcher.run("/bin/sh", {"-c", probe}), 0);
    ::close(fd);
}

TEST(ProcessLauncher, MissingProgramIsNotStarted) {
    ProcessLauncher launcher;
    EXPECT_FALSE(launcher.start("/no/such/program", {}).has_value());
    EXPECT_FALSE(launcher.run("/no/such/program", {}).has_value());
    // A working folder that does not exist also stops the start.
    EXPECT_FALSE(launcher.start("/bin/true", {}, "/no/such/folder").has_value());
}

TEST(ProcessLauncher, RunThatOutlastsItsTimeOutIsStopped) {
    ProcessLauncher launcher;
    const auto t0 = std::chrono::steady_clock::now();
    // The fourth argument is a 200 ms time-out; the 30 s sleep is stopped and run gives no status.
    EXPECT_FALSE(launcher.run("/bin/sleep", {"30"}, QString(), 200).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15)); // not the 30 s
}

TEST(ProcessLauncher, StartedProcessRunsDetachedUntilStopped) {
    ProcessLauncher launcher;
    const auto pid = launcher.start("/bin/sleep", {"30"});
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(launcher.isRunning(*pid));
    // The process id equals its group id, so the child leads a group of its own.
    EXPECT_EQ(::getpgid(static_cast<pid_t>(*pid)), static_cast<pid_t>(*pid));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(launcher.stop(*pid));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15)); // not the 30 s
    EXPECT_FALSE(launcher.isRunning(*pid));
    // A zombie would still answer kill, so false here shows stop also reaped it.
    EXPECT_FALSE(alive(*pid)); // reaped, not a zombie
}

TEST(ProcessLauncher, StopEscalatesToKillForAProgramThatIgnoresTerm) {
    QTemporaryDir dir;
    ProcessLauncher launcher;
    // The shell says when it ignores TERM.
    const auto pid = launcher.start(
        "/bin/sh", {"-c", "trap '' TERM; : > ready; sleep 30 & wait; sleep 30"}, dir.path());
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath("ready")); }, 30000));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(launcher.stop(*pid));
    const auto took = std::chrono::steady_clock::now() - t0;
    // At least 450 ms passes before the stubborn program is gone, so stop does not kill at once,
    // yet it finishes long before the 30 s sleeps.
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::seconds(15)); // not the 30 s
    EXPECT_FALSE(alive(*pid));
}

// The window's Stop: the caller goes on at once; the end is told on the application's thread
// when the program has ended, here after the kill that follows an ignored TERM.
TEST(ProcessLauncher, StopThenReturnsAtOnceAndTellsTheEndOnceTheProgramHasEnded) {
    std::unique_ptr<QCoreApplication> owned;
    // Makes a QCoreApplication only when none exists; argc and argv are static because the
    // application keeps using them.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "launcher_test";
        static char* argv[] = {name, nullptr};
        owned = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTemporaryDir dir;
    ProcessLauncher launcher;
    const auto pid = launcher.start(
        "/bin/sh", {"-c", "trap '' TERM; : > ready; sleep 30 & wait; sleep 30"}, dir.path());
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath("ready")); }, 30000));
    bool ended = false;
    QObject context;
    // The callback must run through the event loop of the application's thread, so right after the
    // call it has not run and the program still runs.
    launcher.stopThen(*pid, &context, [&] { ended = true; });
    EXPECT_FALSE(ended);
    EXPECT_TRUE(launcher.isRunning(*pid));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Pumps events for up to 15 s until the callback has run.
    while (!ended && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(launcher.isRunning(*pid));
    EXPECT_FALSE(alive(*pid)); // reaped, not a zombie
    const auto how = launcher.programEnd(*pid);
    ASSERT_TRUE(how.has_value());
    // An end by signal is reported as 128 plus the signal number, so the kill after the ignored
    // TERM shows as 128 + SIGKILL.
    EXPECT_EQ(how->status, 128 + SIGKILL);
}

TEST(ProcessLauncher, StopEndsTheWholeProcessGroup) {
    QTemporaryDir dir;
    ProcessLauncher launcher;
    const QString pidFile = dir.path() + "/child.pid";
    // The shell writes its background sleep's id to a file, so the test can watch a grandchild
    // that shares the shell's group.
    const auto pid =
        launcher.start("/bin/sh", {"-c", "sleep 30 & echo $! > '" + pidFile + "'; wait"});
    ASSERT_TRUE(pid.has_value());
    // Waits for the id to be written before stopping.
    ASSERT_TRUE(waitUntil([&] { return QFile(pidFile).size() > 0; }, 30000));
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const long child = f.readAll().trimmed().toLong();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(launcher.stop(*pid));
    // The grandchild is not ours to reap; it is gone once init collected it.
    EXPECT_TRUE(waitUntil([&] { return !alive(child); }, 30000));
}

// The launcher only acts on processes it started: this process and init are refused, and this
// process is not reported as running.
TEST(ProcessLauncher, OnlyItsOwnProcessesAreStopped) {
    ProcessLauncher launcher;
    EXPECT_FALSE(launcher.stop(::getpid()));
    EXPECT_FALSE(launcher.stop(1));
    EXPECT_FALSE(launcher.isRunning(::getpid()));
}

// What a program started with `style` writes to its standard output and error, as it reaches
// this process's own standard streams (both sent to one file for the time of the run).
QByteArray consoleOutputOf(platform::WindowStyle style) {
    // Flushes stdio before redirecting so earlier buffered output does not land in the file. Both
    // descriptors are saved with dup and restored afterwards.
    QTemporaryDir dir;
    const QString console = dir.path() + "/console.txt";
    const QString done = dir.path() + "/done";
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(1);
    const int savedErr = ::dup(2);
    const int file = ::open(console.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, 1);
    ::dup2(file, 2);
    ::close(file);
    bool ended = false;
    {
        ProcessLauncher launcher;
        // The launcher lives only in this block, so it is gone before the streams are restored.
        const auto pid = launcher.start(
            "/bin/sh", {"-c", "echo frame done; echo warning >&2; : > '" + done + "'"}, QString(),
            style);
        ended = pid && waitUntil([&] { return !launcher.isRunning(*pid); }, 30000);
    }
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    // The "done" file proves the shell reached its end; otherwise a marker string makes the failed
    // comparison readable.
    if (!ended || !QFile::exists(done))
        return "<did not run>";
    QFile in(console);
    in.open(QIODevice::ReadOnly);
    return in.readAll();
}

// Hidden and Minimized programs have both standard output and error kept off this process's
// streams.
TEST(ProcessLauncher, HiddenAndMinimizedProgramsWriteNothingToTheConsole) {
    EXPECT_EQ(consoleOutputOf(platform::WindowStyle::Hidden), QByteArray());
    EXPECT_EQ(consoleOutputOf(platform::WindowStyle::Minimized), QByteArray());
    // A shown program keeps the console it inherits.
    EXPECT_EQ(consoleOutputOf(platform::WindowStyle::Normal), QByteArray("frame done\nwarning\n"));
    EXPECT_EQ(consoleOutputOf(platform::WindowStyle::Maximized),
              QByteArray("frame done\nwarning\n"));
}

// runningStarts lists a program's running starts in start order and drops each one as it is
// stopped or ends by itself.
TEST(ProcessLauncher, RunningStartsOfAProgramAreKnownUntilTheyEnd) {
    ProcessLauncher launcher;
    const auto first = launcher.start("/bin/sleep", {"30"});
    const auto second = launcher.start("/bin/sleep", {"30"});
    const auto other = launcher.start("/bin/true", {});
    ASSERT_TRUE(first && second && other);
    EXPECT_EQ(launcher.runningStarts("/bin/sleep"), (std::vector<std::int64_t>{*first, *second}));
    EXPECT_TRUE(launcher.stop(*first));
    EXPECT_EQ(launcher.runningStarts("/bin/sleep"), std::vector<std::int64_t>{*second});
    EXPECT_TRUE(launcher.stop(*second));
    EXPECT_TRUE(launcher.runningStarts("/bin/sleep").empty());
    EXPECT_TRUE(waitUntil([&] { return launcher.runningStarts("/bin/true").empty(); }, 30000));
}

TEST(ProcessLauncher, ProgramThatEndedByItselfIsNotRunning) {
    ProcessLauncher launcher;
    const auto pid = launcher.start("/bin/true", {});
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(waitUntil([&] { return !launcher.isRunning(*pid); }, 30000));
    EXPECT_FALSE(alive(*pid));
    // stop still reports true for a process it started that has already ended.
    EXPECT_TRUE(launcher.stop(*pid)); // ours, already ended
}

} // namespace

namespace {

TEST(ProcessLauncher, AHiddenProgramsEndGivesItsStatusAndFirstErrorLine) {
    ProcessLauncher launcher;
    const auto pid = launcher.start(
        "/bin/sh", {"-c", "echo progress; echo 'Bad option value -bsabc' >&2; echo more >&2; exit 1"},
        QString(), platform::WindowStyle::Hidden);
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(waitUntil([&] { return !launcher.isRunning(*pid); }, 30000));
    // The status is 1, and errorLine is the first line written to standard error: the later "more"
    // and the standard output line are not used.
    const auto end = launcher.programEnd(*pid);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(end->errorLine, "Bad option value -bsabc");
    // A program that writes more than a pipe holds is not held up by it.
    const auto chatty = launcher.start("/bin/sh", {"-c", "head -c 300000 /dev/zero >&2; exit 0"},
                                       QString(), platform::WindowStyle::Hidden);
    ASSERT_TRUE(chatty.has_value());
    EXPECT_TRUE(waitUntil([&] { return !launcher.isRunning(*chatty); }, 30000));
    ASSERT_TRUE(launcher.programEnd(*chatty).has_value());
    // A minimized program (the logger, for a whole run) has nobody reading its error output
    // while it runs: none of its writes there fails.
    const auto logger = launcher.start(
        "/bin/sh", {"-c", "head -c 300000 /dev/zero >&2 && exit 0; exit 3"}, QString(),
        platform::WindowStyle::Minimized);
    ASSERT_TRUE(logger.has_value());
    EXPECT_TRUE(waitUntil([&] { return !launcher.isRunning(*logger); }, 30000));
    const auto loggerEnd = launcher.programEnd(*logger);
    ASSERT_TRUE(loggerEnd.has_value());
    EXPECT_EQ(loggerEnd->status, 0);
}

TEST(ProcessLauncher, AHeldLockStaysWithTheProgramAfterItsStarterHasGone) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray path = QFile::encodeName(folder.filePath("held.lock"));
    // Opens a fresh descriptor and asks for a shared lock without waiting; EWOULDBLOCK means some
    // other open file still holds the exclusive lock.
    const auto lockedElsewhere = [&path] {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return locked;
    };
    // Opened with close-on-exec, so the lock reaches the program only by being handed to
    // startHolding.
    const int lock = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    std::optional<std::int64_t> pid;
    {
        ProcessLauncher starter;
        pid = starter.startHolding("/bin/sleep", {"30"}, QString(),
                                   platform::WindowStyle::Minimized, lock);
        ASSERT_TRUE(pid.has_value());
    }
    // Its starter has let go of its own copy and is gone (as a Vermalux that crashed).
    ::close(lock);
    EXPECT_TRUE(alive(*pid));
    EXPECT_TRUE(lockedElsewhere());
    // The program's end frees the lock.
    ::kill(static_cast<pid_t>(*pid), SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return !lockedElsewhere(); }, 30000));
    ::waitpid(static_cast<pid_t>(*pid), nullptr, 0);
}

} // namespace

namespace {

TEST(ProcessLauncher, AnOpenerFailsOnlyWhenItEndsBeforeItCouldOpenTheFile) {
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> owned;
    if (!QCoreApplication::instance())
        owned = std::make_unique<QCoreApplication>(argc, argv);
    // The desktop's opener, first on the path: no handler takes "none.csv" (it ends at once
    // with 3); "used.csv" is opened by a handler that runs until the user closes it, and that
    // then exits with 1.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile opener(bin.filePath("xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\ncase \"$1\" in *used*) sleep 3; exit 1;; esac\nexit 3\n");
    opener.close();
    ASSERT_TRUE(opener.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    // Processes events every 20 ms for up to 60 s until the condition holds.
    const auto pump = [](const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };

    // The launcher gets 2000 ms. The opener for "used.csv" lasts 3 s and then exits 1, and must
    // not be reported as a failure. The one for "none.csv" ends at once with 3 and must be
    // reported.
    ProcessLauncher launcher(std::chrono::milliseconds(2000));
    QStringList said;
    const auto open = [&](const QString& file) {
        // Each failure callback adds the file's name to `said`, which must end up holding only
        // "none.csv".
        return launcher.openPath(file, [&said, file] { said << file; });
    };
    EXPECT_TRUE(open("used.csv"));
    EXPECT_TRUE(pump([&] { return launcher.runningStarts("xdg-open").empty(); }));
    // Its end was noticed before that of the opener started after it.
    EXPECT_TRUE(open("none.csv"));
    EXPECT_TRUE(pump([&] { return said.contains("none.csv"); }));
    qputenv("PATH", path);
    EXPECT_EQ(said.join(" ").toStdString(), "none.csv");
}

} // namespace
