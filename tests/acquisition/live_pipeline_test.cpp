// The live pipeline's scheduling of the converter and the finder, and its watch over a run,
// with a fake launcher and clock.

#include "app/acquisition/live_pipeline.h"
#include "platform/fakes/fake_services.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using acquisition::LivePipeline;
using platform::WindowStyle;

class LivePipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        run = program.path() + "/run";
        ASSERT_TRUE(QDir().mkpath(run + "/img"));
        // The finder options are handed over with a leading space; the first test expects "-bs35"
        // alone among the finder's arguments.
        pipeline.startRun(run, "10.0.0.7", " -bs35");
    }

    void frame(int n, const char* kind = "jpg") {
        // The name joins the device address, with its dots as underscores, to the frame number: n
        // = 2 gives img/c10_0_0_7f2.jpg, and kind "pgm" gives the converted file of that frame.
        QFile f(run + "/img/c10_0_0_7f" + QString::number(n) + "." + kind);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QStringList startsOf(const QString& name) const {
        QStringList out;
        // Only the last argument of each matching start is kept, in the order the fake launcher
        // recorded the starts, so a test can see which frame each start was given.
        for (const auto& s : fakes.launcher->started)
            if (QFileInfo(s.program).fileName() == name)
                out << s.arguments.last();
        return out;
    }
    void finishAll() {
        // Every process the fake launcher knows is marked as ended, the logger included, as if
        // each had exited by itself.
        for (auto& [pid, running] : fakes.launcher->running)
            running = false;
    }

    QTemporaryDir program;
    QString run;
    platform::fakes::FakeServices fakes;
    // Members are built in declaration order: program exists before services are made from its
    // path, and fakes before the pipeline that uses them.
    LivePipeline pipeline{fakes.services(program.path())};
};

TEST_F(LivePipelineTest, OneConverterAndOneFinderAtATimeOnTheNewestFrames) {
    frame(1);
    frame(2);
    // Two jpg frames and no converted frame: only one start is expected.
    ASSERT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::Ok);
    // Frame 1 follows the cursor at 0 in the listing: it is taken first.
    EXPECT_EQ(startsOf("Dravel"), QStringList{run + "/img/c10_0_0_7f1.jpg"});
    EXPECT_EQ(fakes.launcher->started.back().style, WindowStyle::Hidden);
    // Frame 3 arrives while the first start is still marked running.
    frame(3);
    // The converter still runs: nothing new starts.
    ASSERT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::Ok);
    EXPECT_EQ(startsOf("Dravel").size(), 1);
    // With the converter ended and frame 1 converted, one call starts both helpers: the converter
    // on frame 2 and the finder on the pgm of frame 1.
    finishAll();
    frame(1, "pgm");
    ASSERT_EQ(pipeline.scheduleHelpers(true), LivePipeline::Step::Ok);
    // The frame after the cursor when it is there, else the newest.
    EXPECT_EQ(startsOf("Dravel").last(), run + "/img/c10_0_0_7f2.jpg");
    ASSERT_EQ(startsOf("Sirrex").size(), 1);
    const auto& finder = fakes.launcher->started.back();
    EXPECT_EQ(finder.arguments,
              (QStringList{run + "/img/c10_0_0_7f1.pgm", "-bs35", "-cp28662", "-ti1"}));
    EXPECT_EQ(finder.style, WindowStyle::Hidden);
    // Each cursor holds the number of the last frame handed to its helper.
    EXPECT_EQ(pipeline.cursor().jpgCursor, 2);
    EXPECT_EQ(pipeline.cursor().pgmCursor, 1);
}

TEST_F(LivePipelineTest, AProgramThatCannotStartIsSaid) {
    frame(1);
    // With failStarts set the launcher refuses every start, and the step returned names which
    // helper it was.
    fakes.launcher->failStarts = true;
    EXPECT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::ConverterNotStarted);
    fakes.launcher->failStarts = false;
    finishAll();
    frame(1, "pgm");
    ASSERT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::Ok);
    finishAll();
    // A new converted frame needs a finder, whose start now fails.
    frame(2, "pgm");
    fakes.launcher->failStarts = true;
    EXPECT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::FinderNotStarted);
}

TEST_F(LivePipelineTest, ConvertedFramesAreDroppedOrTheFailureIsSaid) {
    frame(4, "pgm");
    // True means the converted frame is gone afterwards: deleted here, or absent from the start,
    // as for frame 5.
    EXPECT_TRUE(pipeline.dropConvertedFrame(4));
    EXPECT_FALSE(QFile::exists(run + "/img/c10_0_0_7f4.pgm"));
    EXPECT_TRUE(pipeline.dropConvertedFrame(5)); // nothing there: nothing to drop
    // Something that cannot be deleted in its place.
    ASSERT_TRUE(QDir().mkpath(run + "/img/c10_0_0_7f6.pgm/inside"));
    // The non-empty folder stays under the name, so the call reports false.
    EXPECT_FALSE(pipeline.dropConvertedFrame(6));
}

TEST_F(LivePipelineTest, StalledFramesAndAnEndedLoggerAreTold) {
    // The logger's pid comes from the fake launcher, so finishAll can end it later.
    pipeline.setLoggerPid(fakes.launcher->start("Pendrel", {}));
    EXPECT_EQ(pipeline.stallText(true), "");
    fakes.clock->advance(5000);
    // 5000 ms on the fake clock with no frame at all gives the first message.
    EXPECT_EQ(pipeline.stallText(true), "No frame from the device yet");
    frame(0);
    EXPECT_EQ(pipeline.stallText(true), "");
    frame(1);
    frame(2);
    fakes.clock->advance(1000);
    // Frames 1 and 2 were written before this 1000 ms step; the next message comes exactly 5000 ms
    // after this call (4999 + 1) and names frame 2, the newest present.
    EXPECT_EQ(pipeline.stallText(true), "");
    fakes.clock->advance(4999);
    EXPECT_EQ(pipeline.stallText(true), "");
    fakes.clock->advance(1);
    EXPECT_EQ(pipeline.stallText(true), "No new frame from the device since frame 2");
    frame(3);
    EXPECT_EQ(pipeline.stallText(true), "");
    finishAll();
    // The logger's end is told in place of a frame stall, and loggerRunning agrees.
    EXPECT_EQ(pipeline.stallText(true), "The logger has stopped");
    EXPECT_FALSE(pipeline.loggerRunning());
}

TEST_F(LivePipelineTest, AConverterOrFinderThatRefusesAFrameIsSaidAtOnce) {
    // The finder refuses frame 1 as Sirrex does a bad option value: status 1 and one line.
    frame(1, "pgm");
    // Each start ends at once in the fake: its process is marked not running and its exit status
    // and output are set beforehand, to be read when the pipeline next looks.
    fakes.launcher->onStart = [this](const platform::fakes::FakeLauncher::Start& s) {
        fakes.launcher->running[s.pid] = false;
        if (QFileInfo(s.program).fileName() == "Sirrex")
            fakes.launcher->ends[s.pid] = {1, "Bad option value -bsabc (not a decimal number)"};
        else
            fakes.launcher->ends[s.pid] = {1, ""};
    };
    // This call starts the finder on frame 1; its end is read by the next call, so the status is
    // still empty here.
    ASSERT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::Ok);
    EXPECT_EQ(pipeline.stallText(true), "");
    ASSERT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::Ok);
    EXPECT_EQ(pipeline.stallText(true),
              "The finder refused frame 1: Bad option value -bsabc (not a decimal number)");
    // No block comes for it: its converted frame does not stay behind.
    EXPECT_FALSE(QFile::exists(run + "/img/c10_0_0_7f1.pgm"));
    // A converter that fails says so too, with its status when it wrote nothing.
    frame(2);
    ASSERT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::Ok);
    ASSERT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::Ok);
    // With no output from the converter, its exit status stands in the message.
    EXPECT_EQ(pipeline.stallText(true), "The converter refused frame 2: exit status 1");
    // A frame done well clears the status.
    fakes.launcher->onStart = [this](const platform::fakes::FakeLauncher::Start& s) {
        fakes.launcher->running[s.pid] = false;
        fakes.launcher->ends[s.pid] = {0, ""};
    };
    frame(3);
    // Frame 3 is given both as jpg and as pgm, so both helpers end well on it.
    frame(3, "pgm");
    ASSERT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::Ok);
    ASSERT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::Ok);
    EXPECT_EQ(pipeline.stallText(true), "");
}

TEST_F(LivePipelineTest, HelpersGetTwoSecondsToFinishThenAreStopped) {
    frame(1);
    // Frame 1 starts the converter, which the fake keeps running.
    ASSERT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::Ok);
    const std::int64_t dravel = fakes.launcher->started.back().pid;
    const std::int64_t before = fakes.clock->elapsedMs;
    pipeline.finishHelpers();
    // A helper still running is given exactly 2000 ms on the fake clock and is then stopped.
    EXPECT_EQ(fakes.clock->elapsedMs - before, 2000);
    EXPECT_EQ(fakes.launcher->stopped, std::vector<std::int64_t>{dravel});
    // A helper that ended by itself is not waited for.
    frame(2);
    ASSERT_EQ(pipeline.scheduleHelpers(false), LivePipeline::Step::Ok);
    finishAll();
    const std::int64_t later = fakes.clock->elapsedMs;
    pipeline.finishHelpers();
    // No time passes when every helper has already ended.
    EXPECT_EQ(fakes.clock->elapsedMs, later);
}

TEST_F(LivePipelineTest, ThePartialFrameOfAKilledLoggerGoesOnceTheLoggerHasEnded) {
    // A logger killed during a fetch (a process that no longer runs) left its partial frame.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const QString img = run + "/img/";
    // A partial frame is a hidden name: a dot, the frame file name, ".part", the writer's pid, "_"
    // and a number; live carries this process's pid, a writer that still runs.
    const QString partial = img + ".c10_0_0_7f3.jpg.part" + QString::number(dead) + "_2";
    const QString live = img + ".c10_0_0_7f4.jpg.part" + QString::number(::getpid()) + "_0";
    // Each of these misses that pattern in one way: no pid, a name that is not a frame, no leading
    // dot, a frame number that is not a number; all must stay.
    const QStringList others{".c10_0_0_7f3.jpg.part", ".notes.part" + QString::number(dead) + "_2",
                             "c10_0_0_7f3.jpg.part1_2",
                             ".c10_0_0_7fx.jpg.part" + QString::number(dead) + "_2"};
    for (const QString& name : QStringList{partial, live})
        QFile(name).open(QIODevice::WriteOnly);
    for (const QString& name : others)
        QFile(img + name).open(QIODevice::WriteOnly);
    // A link in the pattern of a dead writer's partial frame must still be a link afterwards.
    ASSERT_TRUE(QFile::link(run + "/run_data.txt",
                            img + ".c10_0_0_7f5.jpg.part" + QString::number(dead) + "_0"));
    pipeline.setLoggerPid(fakes.launcher->start("Pendrel", {}));
    // With holdStopEnds the stopped logger goes on until endStopped, and the callback given to
    // stopLogger runs only then.
    fakes.launcher->holdStopEnds = true;
    bool ended = false;
    pipeline.stopLogger(nullptr, [&] { ended = true; });
    EXPECT_TRUE(QFileInfo::exists(partial)); // its writer may be the logger, not yet ended
    fakes.launcher->endStopped();
    EXPECT_TRUE(ended);
    // Once the logger has ended, the dead writer's partial frame goes and every other name stays.
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFileInfo::exists(live));
    for (const QString& name : others)
        EXPECT_TRUE(QFileInfo::exists(img + name)) << name.toStdString();
    EXPECT_TRUE(
        QFileInfo(img + ".c10_0_0_7f5.jpg.part" + QString::number(dead) + "_0").isSymLink());
}

} // namespace
