// The reanalysis window's shell and browser, driven offscreen with fake services.

#include "app/acquisition/ui/reprocess_controller.h"
#include "app/device/logger_lock.h"
#include "app/microbeam/ui/frm_processmulti.h"
#include "app/results/bad_frames.h"
#include "app/training/ui/plate_controller.h"
#include "app/training/ui/training_controller.h"
#include "app/widgets/clickable_label.h"
#include "app/widgets/picture_box.h"
#include "app/widgets/window_registry.h"
#include "app/windows/ui/frm_frontend.h"
#include "app/windows/ui/frm_training.h"
#include "formats/position_file.h"
#include "formats/training_file.h"
#include "platform/fakes/fake_services.h"
#include "tests/support/all_windows.h"
#include "tests/windows/ui/frontend_support.h"
#include "tests/windows/ui/reanalysis_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <utility>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using frontend_test::grayJpeg;
using frontend_test::readFile;
using frontend_test::writeFile;
using ui::FrmTraining;
using ui::Windows;

// Fixture for every test here. Each test gets its own temporary program folder and its own fake
// services, and they are installed before any window exists. Windows fetched with Windows::get
// therefore read and write that folder and report through the fakes.
class FrmTrainingTest : public ::testing::Test {
protected:
    // The order of these steps matters. The application must exist before any widget is made, and
    // the folder must be valid before its path reaches the fakes. The services must be set before
    // the windows are registered, so no window starts with other services.
    void SetUp() override {
        test_support::ensureApplication();
        ASSERT_TRUE(program.isValid());
        Windows::setServices(fakes.services(program.path()));
        test_support::registerAllWindows();
    }
    // Destroying every window and then processing events lets deferred deletions and queued
    // signals finish while the temporary folder still exists. The next test then starts with no
    // window left over.
    void TearDown() override {
        Windows::destroyAll();
        QCoreApplication::processEvents();
    }
    // Returns the registered reanalysis window and builds it on first use. After a close that
    // deletes it, the next call builds a fresh one, and the closing test relies on that.
    FrmTraining& window() { return Windows::get<FrmTraining>(); }

    // An acquisition of project "default" with the given frames (and its own training).
    QString makeAcquisition(const QString& name, std::initializer_list<int> frames,
                            const QByteArray& training = QByteArray()) {
        // Builds program/default/<name>/img and writes one JPEG per listed frame number, named
        // c10_0_0_7f<n>.jpg. The load test expects the window to derive the device address box
        // from this file-name prefix.
        const QString acq = program.filePath("default/" + name);
        QDir().mkpath(acq + "/img");
        // The pre-increment runs before each write, so the frames get grays of 80, 100, 120 and so
        // on in list order. Each frame therefore has distinct bytes, and tests can tell which
        // frame was copied over which.
        int gray = 60;
        for (int n : frames)
            writeFile(acq + "/img/c10_0_0_7f" + QString::number(n) + ".jpg",
                      grayJpeg(160, 120, gray += 20));
        // An empty array, which is the default argument, writes no training.dat at all. That
        // leaves the acquisition without its own training.
        if (!training.isEmpty())
            writeFile(acq + "/training.dat", training);
        return acq;
    }
    // Opens the project list, the project, and chooses an acquisition, as the operator does.
    void choose(const QString& acquisition) {
        // A fatal assertion inside a helper returns only from the helper, not from the test. The
        // failure is still recorded, but the caller goes on running.
        ASSERT_TRUE(reanalysis_test::chooseAcquisition(window(), acquisition));
    }

    // Created for each test and removed along with the fixture. Every fake service and every
    // window works inside this folder.
    QTemporaryDir program;
    platform::fakes::FakeServices fakes;
};

// Serialises the default training with its first entry replaced, one line per entry, each ending
// in CRLF. Tests compare training.dat files with this byte for byte, so the line endings must stay
// CRLF.
QByteArray trainingWith(const QString& x1) {
    formats::TrainingFile t = formats::TrainingFile::defaults();
    t[0] = x1.toStdString();
    std::string text;
    for (const std::string& line : t.lines())
        text += line + "\r\n";
    return QByteArray::fromStdString(text);
}

// Checks the window's state right after it is first built, before any project or acquisition is
// chosen.
TEST_F(FrmTrainingTest, LoadStateMenusAndDefaults) {
    FrmTraining& w = window();
    auto& c = w.controls();
    EXPECT_EQ(w.windowTitle(), "Plate Reanalysis");
    EXPECT_EQ(w.objectName(), "frm_training");
    EXPECT_EQ(w.PageState(), 1);
    // Later tests show -1 whenever no pick list is open, and counts from 0 upward while one is.
    EXPECT_EQ(w.TargetCount(), -1);
    EXPECT_EQ(w.ProjectOpen(), 0);
    EXPECT_FALSE(w.Processing());
    EXPECT_FALSE(c.Timeracq->isActive());
    // No training in the program folder: the defaults, written there; the slider follows them.
    EXPECT_EQ(c.txt_x1->text(), "335");
    // The program folder started with no training.dat. Building the window wrote the defaults
    // there.
    EXPECT_TRUE(QFile::exists(program.filePath("training.dat")));
    EXPECT_FALSE(QFile::exists(program.filePath("training.def"))); // this window makes none
    EXPECT_EQ(c.HScroll_plate->value(), 828); // ((1170 - 335) + (1035 - 215)) / 2 = 827.5
    EXPECT_EQ(c.combo_bin->count(), 2);
    EXPECT_EQ(c.combo_bin->currentText(), "5");
    // The casts give the braced list a single element type. Without them the initializer list
    // could not deduce one type from the different control pointer types.
    for (QWidget* hidden :
         {static_cast<QWidget*>(c.cmd_prev), static_cast<QWidget*>(c.cmd_next),
          static_cast<QWidget*>(c.cmd_del), static_cast<QWidget*>(c.txt_nfile),
          static_cast<QWidget*>(c.cmd_exportbmp), static_cast<QWidget*>(c.Opt_acq[1])})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    EXPECT_FALSE(c.frm_preview->isHidden());
    // The beta menu shows the round shape only; the joint-report menu is a pop-up only.
    EXPECT_FALSE(c.mn_joint_report->menuAction()->isVisible());
    EXPECT_TRUE(c.mn_invariable->isVisible());
    // Hidden menu entries are checked through their actions, because an action has no widget of
    // its own.
    for (QAction* hidden : {c.mn_singleanimal, c.mn_enable_microbeam, c.mn_detectbad,
                            c.mn_backfilter, c.mn_autoconnect})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    // The double space is part of the expected caption, and the comparison is exact.
    EXPECT_EQ(c.chk_bmp->text(), "Enable BMP sequence  export");
    // Toggles.
    c.mn_singleanimal->trigger();
    EXPECT_TRUE(w.SingleAnimal());
    c.mn_singleanimal->trigger();
    EXPECT_FALSE(w.SingleAnimal());
    EXPECT_FALSE(c.mn_singleanimal->isChecked());
}

TEST_F(FrmTrainingTest, BrowserListsProjectsThenAcquisitionsAndLoadsOne) {
    makeAcquisition("20260115_1030_run_A", {0, 1, 2, 3}, trainingWith("401"));
    makeAcquisition("20260115_1100_run_B", {0});
    // A file with an extension in the project folder must not appear in the project list, which is
    // why the count below is 1.
    writeFile(program.filePath("default/notes.txt"), "x");
    // A leftover .pgm for frame 0 is planted so the load can be seen removing it. Nothing holds
    // the folder or the run here.
    writeFile(program.filePath("default/20260115_1030_run_A/img/c10_0_0_7f0.pgm"), "old");
    FrmTraining& w = window();
    auto& c = w.controls();
    // cmd_dir toggles the project list. The first click shows it and relabels the button "Ok"; the
    // second hides it and restores "...".
    c.cmd_dir->click();
    EXPECT_EQ(c.cmd_dir->text(), "Ok");
    EXPECT_FALSE(c.List_project->isHidden());
    EXPECT_EQ(c.List_project->count(), 1); // "default"; no file with an extension
    c.cmd_dir->click();
    EXPECT_EQ(c.cmd_dir->text(), "...");
    EXPECT_TRUE(c.List_project->isHidden());

    // Going through the browser opens the project, fills the path boxes and starts the load timer.
    // Nothing is loaded yet at this point.
    choose("20260115_1030_run_A");
    EXPECT_EQ(w.ProjectOpen(), 1);
    EXPECT_EQ(c.List_subproject->item(0)->text(), "..");
    EXPECT_EQ(c.txt_filepj->text(), "default/20260115_1030_run_A");
    EXPECT_EQ(c.txt_file->text(), program.filePath("default/20260115_1030_run_A/img"));
    EXPECT_TRUE(c.Timer_loadimg->isActive());
    // Calling DeferredLoad does the timer's work at once, and the test expects it to stop the
    // timer. No wait on the event loop is needed.
    w.DeferredLoad();
    EXPECT_FALSE(c.Timer_loadimg->isActive());
    EXPECT_EQ(c.txt_ip1->text(), "10.0.0.7");
    EXPECT_EQ(c.txt_nfile->text(), "0");
    EXPECT_EQ(w.AcquisitionFolder(), program.filePath("default/20260115_1030_run_A"));
    // The acquisition's training is the current one now; its frame 0 is the preview.
    EXPECT_EQ(c.txt_x1->text(), "401");
    // The acquisition's training replaces the program folder's training byte for byte. Its frame 0
    // is copied to preview.jpg.
    EXPECT_EQ(readFile(program.filePath("training.dat")), trainingWith("401"));
    EXPECT_EQ(readFile(program.filePath("preview.jpg")),
              readFile(program.filePath("default/20260115_1030_run_A/img/c10_0_0_7f0.jpg")));
    EXPECT_FALSE(
        QFile::exists(program.filePath("default/20260115_1030_run_A/img/c10_0_0_7f0.pgm")));
    EXPECT_TRUE(fakes.dialogs->messages().isEmpty());
    EXPECT_TRUE(fakes.downloader->requests.isEmpty()); // nothing goes to the device
    // The acquisition list opens again for the same project; ".." returns to the projects.
    c.cmd_dir->click();
    EXPECT_FALSE(c.List_subproject->isHidden());
    // A training source is set by hand so that returning to the project list can be seen clearing
    // it.
    w.setTrainingSource({"run_A", "x"});
    // Row 0 is the ".." entry checked above. Selecting it closes the project: ProjectOpen goes
    // back to 0 and the project list shows again.
    c.List_subproject->setCurrentRow(0);
    w.SelectAcquisition();
    EXPECT_EQ(w.ProjectOpen(), 0);
    EXPECT_TRUE(w.TrainingSource().name.isEmpty());
    EXPECT_FALSE(c.List_project->isHidden());
}

TEST_F(FrmTrainingTest, ALoadLeavesTheConvertedFramesWhileABatchHoldsTheProgramFolder) {
    const QString a = makeAcquisition("run", {0, 1});
    const QString pgm = a + "/img/c10_0_0_7f1.pgm";
    writeFile(pgm, "converted by the batch");
    FrmTraining& w = window();
    choose("run");
    // Stopping the timer keeps it from running an extra load between the explicit LoadAcquisition
    // calls below.
    w.controls().Timer_loadimg->stop(); // loaded by hand here
    // Another Vermalux's batch holds the program folder: the frame it just converted stays.
    {
        // reserve returns an empty string on success. The test treats the folder as held while
        // `other` lives and as free once the block ends.
        acquisition::BatchRunner other(fakes.services(program.path()));
        ASSERT_EQ(other.reserve(), "");
        // The load still succeeds while the folder is held, but the converted frame must stay byte
        // for byte.
        ASSERT_TRUE(w.LoadAcquisition());
        EXPECT_EQ(readFile(pgm), "converted by the batch");
    }
    // A link in the lock's place is no lock: nothing is removed, and its target is not made.
    const QString lock = program.filePath("findrun.lock");
    // findrun.lock is made a symbolic link to a path that does not exist. The load must not take
    // the link for a lock, and must not create the link's target.
    ASSERT_TRUE(QFile::link(program.filePath("elsewhere"), lock));
    ASSERT_TRUE(w.LoadAcquisition());
    EXPECT_TRUE(QFile::exists(pgm));
    EXPECT_FALSE(QFile::exists(program.filePath("elsewhere")));
    // The link is removed so the next part starts with no lock file at all.
    ASSERT_TRUE(QFile::remove(lock));
    // A logger still records the run: its live analysis converts frames there, and they stay.
    writeFile(program.filePath("rundata.dat"),
              "10.0.0.7\r\n" + a.toUtf8() + "\r\n2026/01/15 10:30:00\r\n1\r\n 0 \r\n");
    {
        QString error;
        // take reports its failure text through `error`. The load below is expected to see the run
        // as still being recorded for as long as `logger` lives in this block.
        device::HeldLoggerLock logger;
        ASSERT_TRUE(logger.take(program.path(), &error)) << error.toStdString();
        ASSERT_TRUE(w.LoadAcquisition());
        EXPECT_EQ(readFile(pgm), "converted by the batch");
    }
    // Once no batch holds the folder and no logger the run, the load removes them.
    ASSERT_TRUE(w.LoadAcquisition());
    EXPECT_FALSE(QFile::exists(pgm));
    EXPECT_EQ(w.AcquisitionFolder(), a);
    EXPECT_TRUE(fakes.dialogs->messages().isEmpty());
}

TEST_F(FrmTrainingTest, MissingFrameZeroIsReplacedOrTheLoadFailsWithoutAStaleFolder) {
    // "late" begins at frame 3. "empty" has an img folder but no frames at all.
    makeAcquisition("late", {3, 4});
    makeAcquisition("empty", {});
    FrmTraining& w = window();
    choose("late");
    w.controls().Timer_loadimg->stop(); // loaded by hand here, once
    // Frame 0 is missing, so the load copies the lowest existing frame (3, not 4) to frame 0. It
    // says so in exactly one message.
    ASSERT_TRUE(w.LoadAcquisition());
    EXPECT_EQ(fakes.dialogs->messages(), QStringList{"Frame #0 not found. Replaced with Frame #3"});
    EXPECT_EQ(readFile(program.filePath("default/late/img/c10_0_0_7f0.jpg")),
              readFile(program.filePath("default/late/img/c10_0_0_7f3.jpg")));
    EXPECT_EQ(w.AcquisitionFolder(), program.filePath("default/late"));

    // Clearing the log leaves only the failing load's messages to compare.
    fakes.dialogs->log.clear();
    w.controls().cmd_dir->click();
    // first() needs the name to be in the list. The acquisition must therefore be made before the
    // list is opened.
    w.controls().List_subproject->setCurrentItem(
        w.controls().List_subproject->findItems("empty", Qt::MatchExactly).first());
    w.SelectAcquisition();
    w.controls().Timer_loadimg->stop();
    // With no frame to copy the load fails, and it also clears the acquisition folder it showed
    // before.
    EXPECT_FALSE(w.LoadAcquisition());
    EXPECT_EQ(fakes.dialogs->messages(), QStringList{"File 0 not found"});
    // A later reprocess can never work on the acquisition shown before.
    EXPECT_EQ(w.AcquisitionFolder(), "");
}

TEST_F(FrmTrainingTest, AnAcquisitionThatCannotBeCopiedIsNamedAndNothingOfItStaysShown) {
    // The program folder's training.dat cannot be written (a folder stands at its name): the
    // load says what it copied where and why it failed, and shows no acquisition.
    makeAcquisition("run", {0, 1}, trainingWith("400"));
    FrmTraining& w = window();
    auto& c = w.controls();
    choose("run");
    c.Timer_loadimg->stop(); // loaded by hand here
    // A directory with a child stands where training.dat is copied. The copy fails with the
    // system's "Is a directory" text, and the child makes it visible if the directory had been
    // removed.
    QFile::remove(program.filePath("training.dat"));
    QDir().mkpath(program.filePath("training.dat/kept"));
    // The message names source, destination and reason. The window then shows no picture, an empty
    // frame box and the project placeholder.
    EXPECT_FALSE(w.LoadAcquisition());
    EXPECT_EQ(fakes.dialogs->messages().join("|").toStdString(),
              ("Cannot copy " + program.filePath("default/run/training.dat") + " to " +
               program.filePath("training.dat") + ": Is a directory")
                  .toStdString());
    EXPECT_EQ(w.AcquisitionFolder(), "");
    EXPECT_FALSE(c.Picture1->hasPicture());
    EXPECT_EQ(c.txt_nfile->text(), "");
    EXPECT_EQ(c.txt_filepj->text(), "[Select project]");
    // Nothing is left half-done: the folder in the way is as it was.
    EXPECT_TRUE(QFileInfo(program.filePath("training.dat/kept")).isDir());
    // Frame 0 of an acquisition that has none cannot be made in its place either.
    const QString late = makeAcquisition("late", {1});
    // A directory takes frame 0's name, so writing the replacement frame 0 must fail.
    QDir().mkpath(late + "/img/c10_0_0_7f0.jpg/kept");
    fakes.dialogs->log.clear();
    // Setting txt_file points the next load at the new img folder without going through the
    // browser.
    c.txt_file->setText(late + "/img");
    EXPECT_FALSE(w.LoadAcquisition());
    EXPECT_EQ(fakes.dialogs->messages().join("|").toStdString(),
              ("Frame #0 could not be made in " + late + "/img: Cannot write " + late +
               "/img/c10_0_0_7f0.jpg: Is a directory")
                  .toStdString());
}

// Should a pipe or a device in a file's place be waited on after all, the guard ends the wait
// when its time is up (it opens each pipe for writing and closes it, so a blocked reader sees
// the end) and the test fails; a reader still busy after a second period ends the run.
class HangGuard {
public:
    // m_pipes and every synchronising member are declared before m_thread, so they are built
    // before the watcher starts. m_thread must stay the last member.
    HangGuard(std::vector<std::string> pipes, std::chrono::seconds limit)
        : m_pipes(std::move(pipes)), m_thread([this, limit] { watch(limit); }) {}
    // Setting m_done under the mutex and then notifying ends either wait early. join then waits
    // for watch to return, so the guard never outlives its thread.
    ~HangGuard() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // m_fired is atomic because the watcher writes it while the test thread reads it.
    bool fired() const { return m_fired; }

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock lock(m_mutex);
        // The predicate form ignores spurious wakeups. It returns true only when the destructor
        // has set m_done within the limit.
        if (m_wake.wait_for(lock, limit, [this] { return m_done; }))
            return;
        m_fired = true;
        for (const std::string& pipe : m_pipes) {
            // Opening for writing without blocking and closing again gives a reader blocked on a
            // pipe an end of file. Where nothing is reading, the open fails and is skipped.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        // A second period of the same length gives the unblocked reader time to return before the
        // process is ended.
        if (m_wake.wait_for(lock, limit, [this] { return m_done; }))
            return;
        std::fprintf(stderr, "a pipe or device was read without end\n");
        // _Exit ends the process at once, without running destructors, because a thread stuck in a
        // read could never be joined.
        std::_Exit(1);
    }
    std::vector<std::string> m_pipes;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

// The two kinds of special file the refusal tests place where a regular file is expected.
enum class Stand { Pipe, Device };

// Puts a named pipe, or a link to /dev/zero, at `path`.
void putInPlace(const QString& path, Stand stand) {
    // The file makeAcquisition wrote is removed first, so mkfifo or the link can create the path.
    // A failed assertion ends only this helper.
    QFile::remove(path);
    if (stand == Stand::Pipe)
        ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0644), 0) << path.toStdString();
    else
        ASSERT_TRUE(QFile::link("/dev/zero", path)) << path.toStdString();
}

TEST_F(FrmTrainingTest, PipesAndDevicesInPlaceOfFilesAreRefusedAtOnceAndNamed) {
    using namespace std::chrono_literals;
    FrmTraining& w = window();
    auto& c = w.controls();
    // The reanalysis window's load copies the acquisition's training.dat and descriptor.dat.
    std::vector<QString> paths;
    // Four acquisitions are built, run0 to run3, and each number is taken from paths.size() before
    // the push. run0 and run1 get descriptor.dat as a pipe and as a device; run2 and run3 do the
    // same for training.dat.
    for (const char* file : {"descriptor.dat", "training.dat"}) {
        for (Stand stand : {Stand::Pipe, Stand::Device}) {
            const QString name = QStringLiteral("run") + QString::number(paths.size());
            const QString acq = makeAcquisition(name, {0, 1}, trainingWith("400"));
            paths.push_back(acq + "/" + file);
            putInPlace(paths.back(), stand);
        }
    }
    choose("run0");
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // run0 was chosen above. Each later acquisition is chosen through the list again before
        // its load.
        if (i > 0) {
            c.cmd_dir->click();
            c.List_subproject->setCurrentItem(
                c.List_subproject->findItems("run" + QString::number(i), Qt::MatchExactly).first());
            w.SelectAcquisition();
        }
        const QString& path = paths[i];
        fakes.dialogs->log.clear();
        // If the load blocked on the special file, the guard would end the wait after 10 s and the
        // fired check below would fail.
        HangGuard guard({path.toStdString()}, 10s);
        EXPECT_FALSE(w.LoadAcquisition()) << path.toStdString();
        EXPECT_FALSE(guard.fired()) << path.toStdString();
        // The expected message names the destination in the program folder under the same file
        // name, followed by the refusal reason.
        EXPECT_EQ(fakes.dialogs->messages().join("|").toStdString(),
                  ("Cannot copy " + path + " to " + program.filePath(QFileInfo(path).fileName()) +
                   ": not a regular file")
                      .toStdString());
    }
    // Gives each stand its own frames folder, so the pipe and the device link never share a path.
    int made = 0;
    // Microbeam LOAD with frame 0 in the folder.
    auto& m = Windows::get<ui::FrmProcessMulti>();
    for (Stand stand : {Stand::Pipe, Stand::Device}) {
        const QString frames = program.filePath("frames" + QString::number(made++));
        QDir().mkpath(frames);
        // Frame 1 is a real JPEG. Only frame 0, which LOAD reads, is the special file.
        writeFile(frames + "/c1f1.jpg", grayJpeg());
        const QString zero = frames + "/c1f0.jpg";
        putInPlace(zero, stand);
        fakes.dialogs->log.clear();
        m.controls().txt_file->setText(frames);
        HangGuard guard({zero.toStdString()}, 10s);
        // LOAD must refuse frame 0 with one message, without blocking, and show no picture.
        m.controls().cmd_load->click();
        EXPECT_FALSE(guard.fired()) << zero.toStdString();
        EXPECT_EQ(fakes.dialogs->messages().join("|").toStdString(),
                  ("Cannot read " + zero + ": not a regular file").toStdString());
        EXPECT_FALSE(m.controls().Picture1->hasPicture());
    }
}

TEST_F(FrmTrainingTest, FrameSteppingAndReplacementByAWholeCopy) {
    const QString acq = makeAcquisition("run", {0, 1, 2, 3, 4});
    FrmTraining& w = window();
    auto& c = w.controls();
    choose("run");
    ASSERT_TRUE(w.LoadAcquisition());
    // Set-up frame "< Back" leads to the results frame, whose "ReProcess>" leads to stepping.
    c.lbl_back->click();
    EXPECT_FALSE(c.Frame_plotter->isHidden());
    EXPECT_TRUE(c.frm_preview->isHidden());
    EXPECT_EQ(c.cmd_clear->text(), "New");
    c.lbl_reprocess->click();
    EXPECT_TRUE(c.Frame_plotter->isHidden());
    EXPECT_FALSE(c.frm_preview->isHidden());
    EXPECT_FALSE(c.cmd_next->isHidden());
    // The delete button's caption carries the current frame number in brackets.
    EXPECT_EQ(c.cmd_del->text(), "Delete[0]");
    QStringList shown;
    // There are five frames, 0 to 4, but four clicks from frame 0 show 1, 2, 3 and then 3 again.
    // Stepping forward stops at frame 3.
    for (int i = 0; i < 4; ++i) {
        c.cmd_next->click();
        shown << c.txt_nfile->text();
    }
    EXPECT_EQ(shown, (QStringList{"1", "2", "3", "3"}));
    EXPECT_EQ(c.cmd_del->text(), "Delete[3]");
    // Four steps back from frame 3 reach frame 0 and go no lower.
    for (int i = 0; i < 4; ++i)
        c.cmd_prev->click();
    EXPECT_EQ(w.FrameIndex(), 0);
    EXPECT_EQ(c.txt_nfile->text(), "0");
    // Two steps forward put frame 2 on show before the replacement.
    c.cmd_next->click();
    c.cmd_next->click();
    // No: nothing changes. Yes: frame 2 becomes a copy of frame 3.
    const QByteArray two = readFile(acq + "/img/c10_0_0_7f2.jpg");
    // Each queued answer is used by the next question, in order. false answers No.
    fakes.dialogs->answers = {false};
    c.cmd_del->click();
    EXPECT_EQ(readFile(acq + "/img/c10_0_0_7f2.jpg"), two);
    fakes.dialogs->answers = {true};
    c.cmd_del->click();
    // The question names the frame shown and the frame after it, which replaces it.
    EXPECT_EQ(fakes.dialogs->log.back().text, "replace file2 with file3?");
    EXPECT_EQ(readFile(acq + "/img/c10_0_0_7f2.jpg"), readFile(acq + "/img/c10_0_0_7f3.jpg"));
    // After the replacement no temporary or hidden file may be left in the img folder.
    EXPECT_TRUE(
        QDir(acq + "/img").entryList({"*.tmp", ".*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(FrmTrainingTest, PlateSizeIsCheckedOnEveryChange) {
    auto& c = window().controls();
    // Every setText counts as a change and is checked. 60 is accepted without a message, while 61
    // gives the range message and resets the box to 35.
    c.txt_psize->setText("60");
    EXPECT_TRUE(fakes.dialogs->messages().isEmpty());
    c.txt_psize->setText("61");
    EXPECT_EQ(fakes.dialogs->messages(), QStringList{"invalid Analisis Area value [10-60]"});
    EXPECT_EQ(c.txt_psize->text(), "35");
}

TEST_F(FrmTrainingTest, OneKeystrokeInThePlateSizeGivesOneMessage) {
    // A real message box takes the focus from the box while it is open.
    struct FocusTakingDialogs : platform::fakes::FakeDialogs {
        QWidget* box = nullptr; // has the focus until the first box opens
        void message(const QString& text, const QString& title) override {
            FakeDialogs::message(text, title);
            // exchange clears `box` before the event is sent. Only the first message sends focus
            // out, even if handling the event calls message again.
            if (QWidget* losing = std::exchange(box, nullptr)) {
                QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
                QCoreApplication::sendEvent(losing, &out);
            }
        }
    };
    auto dialogs = std::make_shared<FocusTakingDialogs>();
    platform::Services services = fakes.services(program.path());
    // Only the dialogs are replaced. This happens before window() builds the window, so the window
    // takes the new services.
    services.dialogs = dialogs;
    Windows::setServices(services);
    auto& c = window().controls();
    dialogs->box = c.txt_psize;
    // "3" is below the range. Both the change and the focus loss happen, yet only one message may
    // appear.
    c.txt_psize->setText("3");
    EXPECT_EQ(dialogs->messages(), QStringList{"invalid Analisis Area value [10-60]"});
    EXPECT_EQ(c.txt_psize->text(), "35");
}

// The training test's programs end as the test says: the converter well, the finder as given.
void endPrograms(platform::fakes::FakeLauncher& launcher, platform::ProgramEnd finder) {
    // Runs at every launch: it marks the process as finished and sets its end. The finder's file
    // name gets `finder`, and every other program ends with status 0 and no text. `launcher` is
    // captured by reference and must outlive the callback.
    launcher.onStart = [&launcher, finder](const platform::fakes::FakeLauncher::Start& s) {
        launcher.running[s.pid] = false;
        launcher.ends[s.pid] = QFileInfo(s.program).fileName() == "Sirrex"
                                   ? finder
                                   : platform::ProgramEnd{0, QString()};
    };
}

TEST_F(FrmTrainingTest, TrainingTestRunsOnTheBoxesNotOnAnOlderFile) {
    makeAcquisition("run", {0, 1});
    FrmTraining& w = window();
    auto& c = w.controls();
    choose("run");
    ASSERT_TRUE(w.LoadAcquisition());
    // Right after the load, the program folder's training holds the default box value, 35.
    ASSERT_TRUE(readFile(program.filePath("training.dat")).contains("bs 35\r\n"));
    endPrograms(*fakes.launcher, {0, QString()});
    fakes.dialogs->log.clear();
    // The box is edited without saving. The test run must rewrite training.dat from the boxes and
    // pass the same value to the finder as -bs40.
    c.txt_npix->setText("40");
    c.cmd_detect->click(); // "TEST TRAINING"
    EXPECT_TRUE(fakes.dialogs->messages().isEmpty())
        << fakes.dialogs->messages().join("|").toStdString();
    EXPECT_TRUE(readFile(program.filePath("training.dat")).contains("bs 40\r\n"));
    ASSERT_FALSE(fakes.launcher->started.empty());
    EXPECT_TRUE(fakes.launcher->started.back().arguments.contains("-bs40"))
        << fakes.launcher->started.back().arguments.join(" ").toStdString();
}

TEST_F(FrmTrainingTest, TrainingTestNamesTheCauseOfAFailure) {
    makeAcquisition("run", {0, 1});
    FrmTraining& w = window();
    auto& c = w.controls();
    choose("run");
    ASSERT_TRUE(w.LoadAcquisition());
    // A value the finder would refuse: its box is named, nothing is started.
    fakes.dialogs->log.clear();
    // A value that is not a number names its box and the reason, and the finder is never started.
    c.txt_npix->setText("abc");
    c.cmd_detect->click();
    EXPECT_EQ(fakes.dialogs->messages(),
              QStringList{"The finder refuses the training: Box Size = abc (not a decimal number)"});
    EXPECT_TRUE(fakes.launcher->started.empty());
    // So is one the finder would read as another number, and neither reaches the file.
    fakes.dialogs->log.clear();
    c.txt_npix->setText("35");
    // "12x" would be read by the finder as 12. It is refused as well and never written to
    // training.dat.
    c.txt_pixmin->setText("12x");
    c.cmd_detect->click();
    EXPECT_EQ(fakes.dialogs->messages(),
              QStringList{"The finder refuses the training: pl = 12x (the finder reads 12)"});
    EXPECT_TRUE(fakes.launcher->started.empty());
    EXPECT_FALSE(readFile(program.filePath("training.dat")).contains("pl 12x"));
    // Valid values are restored so the next part fails only because of the finder.
    c.txt_pixmin->setText("26");
    // A finder that fails on the preview: its own first line of error output.
    endPrograms(*fakes.launcher, {1, "Cant read File correctly: preview.pgm holds no pixels"});
    fakes.dialogs->log.clear();
    c.txt_npix->setText("35");
    c.cmd_detect->click();
    EXPECT_EQ(fakes.dialogs->messages(),
              QStringList{"Sirrex failed on the preview (status 1): Cant read File correctly: "
                          "preview.pgm holds no pixels"});
}

TEST_F(FrmTrainingTest, ModeButtonsSwapTheFramesAndRedrawWithoutTheDevice) {
    FrmTraining& w = window();
    auto& c = w.controls();
    writeFile(program.filePath("preview.jpg"), grayJpeg(160, 120));
    // Enabling microbeam shows the second mode button, which is hidden by default.
    c.mn_enable_microbeam->trigger();
    EXPECT_FALSE(c.Opt_acq[1]->isHidden());
    c.Opt_acq[1]->click();
    EXPECT_FALSE(c.frame_micro->isHidden());
    EXPECT_TRUE(c.frame_train->isHidden());
    c.Opt_acq[0]->click();
    EXPECT_TRUE(c.frame_micro->isHidden());
    EXPECT_FALSE(c.frame_train->isHidden());
    EXPECT_TRUE(fakes.downloader->requests.isEmpty());
    EXPECT_TRUE(c.frame_messages->isHidden());
    // The fake clock records every pause. The two mode clicks are expected to give two pauses of
    // 300.
    EXPECT_EQ(fakes.clock->pauses, (std::vector<int>{300, 300}));
}

TEST_F(FrmTrainingTest, TheAcquisitionMenuOpensOnlyWithTheRightButtonOnAProject) {
    makeAcquisition("run", {0});
    FrmTraining& w = window();
    auto& c = w.controls();
    // No project is open, so even a right click shows no menu.
    w.ShowAcquisitionMenu(Qt::RightButton, QPoint(10, 10));
    EXPECT_FALSE(c.mn_joint_report->isVisible()); // no project open
    choose("run");
    c.List_subproject->clearSelection();
    w.setTrainingSource({"run", program.filePath("default/run")});
    // A left click never opens the menu, even with a project open.
    w.ShowAcquisitionMenu(Qt::LeftButton, QPoint(10, 10));
    EXPECT_FALSE(c.mn_joint_report->isVisible());
    // The checks and the close are queued to run once control reaches the event loop with the menu
    // shown. processEvents below runs them.
    QTimer::singleShot(0, [&] {
        EXPECT_FALSE(c.mn_masstrainingload->isEnabled()); // nothing selected
        EXPECT_FALSE(c.mn_masstrainingapply->isVisible());
        c.mn_joint_report->close();
    });
    w.ShowAcquisitionMenu(Qt::RightButton, QPoint(10, 10));
    QCoreApplication::processEvents();
    // Item 1 is "run", after "..". Selecting it enables the load entry and shows the apply entry
    // named after the training source.
    c.List_subproject->item(1)->setSelected(true);
    w.ShowAcquisitionMenu(Qt::RightButton, QPoint(10, 10));
    EXPECT_TRUE(c.mn_masstrainingload->isEnabled());
    EXPECT_TRUE(c.mn_masstrainingapply->isVisible());
    EXPECT_EQ(c.mn_masstrainingapply->text(), "Apply Training: run");
    c.mn_joint_report->close();
}

TEST_F(FrmTrainingTest, ClosingUnloadsAndTheNextOpeningStartsFresh) {
    makeAcquisition("run", {0});
    FrmTraining& w = window();
    choose("run");
    ASSERT_TRUE(w.LoadAcquisition());
    // The mark is set so that a fresh window can be seen starting without it.
    w.controls().mn_idmark->trigger();
    w.controls().lbl_backinit->click();
    // The close schedules the window's deletion. Sending the deferred deletes now completes it, so
    // Windows::has turns false.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(Windows::has<FrmTraining>());
    // A new instance is built here, with every value back at its starting state.
    FrmTraining& again = window();
    EXPECT_EQ(again.ProjectOpen(), 0);
    EXPECT_EQ(again.AcquisitionFolder(), "");
    EXPECT_FALSE(again.controls().mn_idmark->isChecked());
    EXPECT_EQ(again.TargetCount(), -1);
}

TEST_F(FrmTrainingTest, LayoutHidesTheSecondPicturesOnEveryPass) {
    FrmTraining& w = window();
    auto& c = w.controls();
    w.show();
    // The second pictures are shown by hand. The layout pass triggered by the resize must hide
    // them again.
    c.Picture2->show();
    c.Image1->show();
    w.resize(1600, 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.Picture2->isHidden());
    EXPECT_TRUE(c.Image1->isHidden());
    EXPECT_EQ(c.Frame_plotter->geometry(), c.frm_preview->geometry());
    EXPECT_EQ(c.List_project->geometry(), c.List_subproject->geometry());
    // The stop button sits on the bottom edge of the message frame.
    EXPECT_EQ(c.cmd_stopprocess->geometry().bottom() + 1, c.frame_messages->height());
}

// Every visible control under `frame` that lies outside its own frame or under a sibling, one
// line each. Outlines drawn around controls (shapes, which take no click) overlap by design, and
// so do the insets over the preview picture: the trail map and the status messages.
void collectMisplaced(const QWidget* frame, QStringList& out) {
    // Collects the direct child widgets that are visible, named, not internal "qt_" widgets, not
    // separate windows and not mouse-transparent. The transparent ones are the outline shapes.
    QList<const QWidget*> controls;
    for (const QObject* child : frame->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (w && !w->isWindow() && w->isVisible() && !w->objectName().isEmpty() &&
            !w->objectName().startsWith(QStringLiteral("qt_")) &&
            !w->testAttribute(Qt::WA_TransparentForMouseEvents))
            controls << w;
    }
    // The inset rule is one-sided, so it is tried in both orders below and the siblings' list
    // order does not matter.
    const auto inset = [](const QWidget* a, const QWidget* b) {
        return a->objectName() == QStringLiteral("Picture1") &&
               (b->objectName() == QStringLiteral("Picture_post") ||
                b->objectName() == QStringLiteral("frame_messages"));
    };
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QWidget* w = controls[i];
        // A child's geometry is in its parent's coordinates, which is also the space of
        // frame->rect(), so the two compare directly.
        if (!frame->rect().contains(w->geometry()))
            out << w->objectName() + " lies outside " + frame->objectName();
        // Starting j after i checks each pair of siblings once. The recursion then checks the
        // control's own children against it.
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QWidget* v = controls[j];
            if (w->geometry().intersects(v->geometry()) && !inset(w, v) && !inset(v, w))
                out << w->objectName() + " and " + v->objectName() + " overlap";
        }
        collectMisplaced(w, out);
    }
}

// A window's misplaced controls at an outer size (its frame included), one line each, "at WxH"
// before each; empty when every control is in its place.
std::string misplacedAt(QWidget& window, QSize outer) {
    // The frame size minus the client size is the window decoration. Subtracting it makes the
    // outer size equal the one asked for.
    window.resize(outer - (window.frameGeometry().size() - window.size()));
    QCoreApplication::processEvents();
    QStringList out;
    collectMisplaced(&window, out);
    for (QString& line : out)
        line = QStringLiteral("at %1x%2: ").arg(outer.width()).arg(outer.height()) + line;
    return out.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FrmTrainingTest, EveryControlLiesInsideItsFrameAndUncoveredOnEveryPage) {
    for (const QSize outer : {QSize(1024, 768), QSize(1600, 1000)}) {
        ui::FrmFrontend& acquisition = Windows::get<ui::FrmFrontend>();
        auto& a = acquisition.controls();
        // The autoload timer is stopped so the acquisition window does not start loading during
        // the layout checks.
        a.Timer_autoload->stop();
        acquisition.show();
        a.cmd_mas->click(); // the parameters, on the set-up page
        ASSERT_TRUE(a.frame_setupmas->isVisible());
        EXPECT_EQ(misplacedAt(acquisition, outer), "") << "set-up page";
        a.lbl_next->click();
        ASSERT_TRUE(a.frm_acquire->isVisible());
        EXPECT_EQ(misplacedAt(acquisition, outer), "") << "acquisition page";
        a.cmdreport->click();
        ASSERT_TRUE(a.Frame_report->isVisible());
        EXPECT_EQ(misplacedAt(acquisition, outer), "") << "report";
        acquisition.close();

        FrmTraining& w = window();
        auto& c = w.controls();
        w.show();
        c.cmd_mas->click();
        ASSERT_TRUE(c.frame_setupmas->isVisible());
        EXPECT_EQ(misplacedAt(w, outer), "") << "preview page";
        c.lbl_back->click();
        ASSERT_TRUE(c.Frame_plotter->isVisible());
        EXPECT_EQ(misplacedAt(w, outer), "") << "results plotter";
        w.close();
        // Sending deferred deletes completes both windows' deletion, so the next size starts with
        // fresh windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(FrmTrainingTest, ResultCaptionsKeepOneSizeBesideEachOther) {
    FrmTraining& w = window();
    auto& c = w.controls();
    w.show();
    c.lbl_back->click();
    ASSERT_TRUE(c.Frame_plotter->isVisible());
    // Compares the font's resolved pixel size, so captions with different font settings that
    // resolve to the same size still match.
    const auto pixels = [](const QLabel* label) { return QFontInfo(label->font()).pixelSize(); };
    for (const QSize outer : {QSize(1024, 768), QSize(1600, 1000)}) {
        w.resize(outer - (w.frameGeometry().size() - w.size()));
        QCoreApplication::processEvents();
        const int distance = pixels(c.Label_distance);
        EXPECT_EQ(distance, pixels(c.Label_speed)) << outer.width() << " " << distance;
        EXPECT_EQ(distance, pixels(c.Label_rotation)) << outer.width();
        EXPECT_EQ(distance, pixels(c.lbl_results)) << outer.width();
    }
}

TEST_F(FrmTrainingTest, ClosingTheAcquisitionWindowHidesThisOne) {
    FrmTraining& w = window();
    w.show();
    ui::FrmFrontend& frontend = Windows::get<ui::FrmFrontend>();
    // The autoload timer is stopped so showing the acquisition window starts no load.
    frontend.controls().Timer_autoload->stop();
    frontend.show();
    frontend.close();
    EXPECT_FALSE(w.isVisible());
}

} // namespace

namespace {

TEST_F(FrmTrainingTest, LightButtonsKeepAWholeLevelAndSendEachChangeAskingWhileALoggerFetches) {
    FrmTraining& w = window();
    auto& c = w.controls();
    c.txt_ip1->setText("10.0.0.7");
    // The level is already 0, so nothing is sent. The first request below carries 6.
    c.cmd_light_less->click(); // at 0 already: nothing
    c.cmd_light_more->click();
    c.cmd_light_more->click();
    c.cmd_light_auto->click();
    c.cmd_light_less->click();
    const QString lamp = "http://10.0.0.7/control?var=lamp&val=";
    // One request per change: up to 6, then 12, auto to 72, then down by 6 to 66. The light label
    // is not touched.
    EXPECT_EQ(fakes.downloader->requests,
              (QStringList{lamp + "6", lamp + "12", lamp + "72", lamp + "66"}));
    EXPECT_EQ(c.Label_light->text(), "Light "); // left as it is
    EXPECT_TRUE(fakes.dialogs->log.empty());
    // While a logger holds the program folder's lock, each change asks first: No (the default)
    // sends nothing, Yes sends it.
    QString error;
    // A descriptor of 0 or more means the lock was taken. It is closed below once both answers are
    // seen.
    const int logger = device::takeLoggerLock(program.path(), &error);
    ASSERT_GE(logger, 0) << error.toStdString();
    fakes.downloader->requests.clear();
    const QString question = QString::fromLatin1(device::kLoggerFetchingQuestion);
    // With the lock held, the question defaults to No. No light request is sent.
    c.cmd_light_more->click();
    EXPECT_EQ(fakes.dialogs->questions(), QStringList{question});
    EXPECT_EQ(fakes.dialogs->buttonsOf(question), platform::QuestionButtons::YesNoDefaultNo);
    EXPECT_TRUE(fakes.downloader->requests.isEmpty());
    // Answering Yes asks again and sends the one change.
    fakes.dialogs->answers = {true};
    c.cmd_light_more->click();
    EXPECT_EQ(fakes.dialogs->questions().size(), 2);
    ::close(logger);
    ASSERT_EQ(fakes.downloader->requests.size(), 1);
    EXPECT_TRUE(fakes.downloader->requests.first().startsWith(lamp));
}

} // namespace

namespace {

TEST_F(FrmTrainingTest, ResultCommandsWithoutAnAcquisitionSaySoAndBadImagesAreReported) {
    FrmTraining& w = window();
    auto& c = w.controls();
    // With no acquisition, each of these commands gives one message, in this order.
    c.cmd_wormtrails->click(); // no acquisition loaded: no trails file
    c.cmd_report_calc->click();
    EXPECT_EQ(fakes.dialogs->messages(),
              (QStringList{"Track File not found!. Please Reprocess images",
                           "No acquisition folder chosen"}));
    // Neither of these gives any message, so the count stays at 2.
    c.submn_joint_report->trigger(); // fewer than two acquisitions selected: nothing
    c.mnexport_xyworm->trigger();    // no acquisition loaded: nothing
    EXPECT_EQ(fakes.dialogs->messages().size(), 2);
    fakes.dialogs->log.clear();
    makeAcquisition("run", {0});
    choose("run");
    ASSERT_TRUE(w.LoadAcquisition());
    // Detecting bad frames without xy_image.bin gives the shared missing-file message.
    c.mn_detectbad->trigger(); // no xy_image.bin yet
    ASSERT_EQ(fakes.dialogs->messages().size(), 1);
    EXPECT_EQ(fakes.dialogs->messages().first().toStdString(),
              results::kBackgroundFileMissingMessage);
}

} // namespace

namespace {

TEST_F(FrmTrainingTest, AutoconnectJoinsTheNetworkAtOnceAndStoresNothing) {
    auto& c = window().controls();
    // The queued text is what the next input dialog returns.
    fakes.dialogs->inputs = {"labnet"};
    c.mn_autoconnect->trigger();
    EXPECT_TRUE(c.mn_autoconnect->isChecked());
    EXPECT_EQ(fakes.launcher->networks, QStringList{"labnet"});
    c.mn_autoconnect->trigger(); // off: nothing more
    EXPECT_FALSE(c.mn_autoconnect->isChecked());
    // An empty answer joins no network, yet the mark goes on.
    fakes.dialogs->inputs = {""};
    c.mn_autoconnect->trigger(); // an empty answer joins nothing, the mark stays
    EXPECT_TRUE(c.mn_autoconnect->isChecked());
    EXPECT_EQ(fakes.launcher->networks, QStringList{"labnet"});
}

} // namespace

namespace {

// What a run leaves for a reprocess: the device address first.
void writeRunData(const QString& acquisition) {
    // Writes the address, the acquisition folder, a time and two further fields. The reprocess and
    // joint-report tests need this file.
    writeFile(acquisition + "/rundata.dat",
              "10.0.0.7\r\n" + acquisition.toUtf8() + "\r\n2026/01/15 10:30:00\r\n1\r\n 0 \r\n");
}

TEST_F(FrmTrainingTest, AJointReportLeavesTheWindowWhollyOnItsLastAcquisition) {
    const QString a = makeAcquisition("20260115_1030_run_A", {0}, trainingWith("401"));
    const QString b = makeAcquisition("20260115_1100_run_B", {0}, trainingWith("502"));
    writeRunData(a);
    writeRunData(b);
    FrmTraining& w = window();
    auto& c = w.controls();
    choose("20260115_1030_run_A");
    ASSERT_TRUE(w.LoadAcquisition());
    c.cmd_dir->click();
    // Both acquisitions are selected, because a joint report needs at least two.
    for (const char* name : {"20260115_1030_run_A", "20260115_1100_run_B"})
        c.List_subproject->findItems(name, Qt::MatchExactly).first()->setSelected(true);
    // One message starting "Report:" is expected. Afterwards every box and file belongs to run_B,
    // the last one selected.
    c.submn_joint_report->trigger();
    ASSERT_EQ(fakes.dialogs->messages().size(), 1);
    EXPECT_TRUE(fakes.dialogs->messages().first().startsWith("Report:"));
    // Boxes, folder, name, address and picture all belong to the last acquisition.
    EXPECT_EQ(w.AcquisitionFolder(), b);
    EXPECT_EQ(c.txt_filepj->text(), "default/20260115_1100_run_B");
    EXPECT_EQ(c.txt_file->text(), b + "/img");
    EXPECT_EQ(c.txt_ip1->text(), "10.0.0.7");
    EXPECT_EQ(c.txt_x1->text(), "502");
    EXPECT_EQ(readFile(program.filePath("preview.jpg")), readFile(b + "/img/c10_0_0_7f0.jpg"));
    // "Reprocess Images" afterwards writes B's training into B; A keeps its own.
    fakes.dialogs->log.clear();
    // The reprocess is cancelled at "Proceed?". B's training.dat is still expected to hold B's
    // value, and A's to be unchanged.
    fakes.dialogs->answers = {false}; // "Proceed?": Cancel
    c.cmd_reprocess->click();
    EXPECT_EQ(fakes.dialogs->questions(), QStringList{"Proceed?"});
    EXPECT_EQ(readFile(a + "/training.dat"), trainingWith("401"));
    EXPECT_TRUE(readFile(b + "/training.dat").startsWith("xs 502\r\n"))
        << readFile(b + "/training.dat").left(20).toStdString();
}

TEST_F(FrmTrainingTest, AnExportOrAJointReportTheOpenerCannotOpenIsSaidAndKept) {
    const QString a = makeAcquisition("20260115_1030_run_A", {0});
    const QString b = makeAcquisition("20260115_1100_run_B", {0});
    writeRunData(a);
    writeRunData(b);
    // One encoded block is written as xy_worms.bin so the export has something to read.
    const auto block = formats::encodeBlock(0, {}, true);
    writeFile(b + "/xy_worms.bin", QByteArray(reinterpret_cast<const char*>(block.data()),
                                              static_cast<qsizetype>(block.size())));
    // Every open through the desktop opener fails, so both the export and the report must say
    // where their file was left.
    fakes.launcher->openSucceeds = false; // the desktop's opener does not start
    FrmTraining& w = window();
    auto& c = w.controls();
    choose("20260115_1100_run_B");
    ASSERT_TRUE(w.LoadAcquisition());
    fakes.dialogs->log.clear();
    c.mnexport_xyworm->trigger();
    // The export is written beside the window: its messages come once it is done.
    QElapsedTimer exporting;
    exporting.start();
    // The export finishes off the window's own thread. Events are processed in 20 ms slices for up
    // to 240 s until its second message arrives.
    while (fakes.dialogs->messages().size() < 2 && exporting.elapsed() < 240000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(fakes.dialogs->messages().size(), 2)
        << fakes.dialogs->messages().join("|").toStdString();
    EXPECT_EQ(fakes.dialogs->messages()[1],
              "Export written to " + b + "/xy_worms.csv, but it could not be opened");
    EXPECT_TRUE(QFile::exists(b + "/xy_worms.csv"));
    c.cmd_dir->click();
    for (const char* name : {"20260115_1030_run_A", "20260115_1100_run_B"})
        c.List_subproject->findItems(name, Qt::MatchExactly).first()->setSelected(true);
    c.submn_joint_report->trigger();
    // Two messages come from the export and two from the report. The launcher's second opened path
    // is the report's.
    ASSERT_EQ(fakes.dialogs->messages().size(), 4)
        << fakes.dialogs->messages().join("|").toStdString();
    ASSERT_EQ(fakes.launcher->opened.size(), 2);
    const QString report = fakes.launcher->opened[1];
    EXPECT_EQ(fakes.dialogs->messages()[3],
              "Report written to " + report + ", but it could not be opened");
    EXPECT_TRUE(QFile::exists(report));
}

TEST_F(FrmTrainingTest, AnotherAcquisitionIsRefusedDuringAReprocessAndSteppingComesBack) {
    const QString a = makeAcquisition("run", {0, 1, 2, 3});
    writeRunData(a);
    makeAcquisition("other", {0, 1});
    FrmTraining& w = window();
    auto& c = w.controls();
    choose("run");
    // Loads "run" at once, so the reprocess below works on it.
    w.DeferredLoad();
    ASSERT_EQ(w.AcquisitionFolder(), a);
    const auto stepping = [&c] {
        return c.cmd_prev->isEnabled() && c.cmd_next->isEnabled() && c.cmd_del->isEnabled();
    };
    // Another acquisition chosen just before the reprocess starts is not loaded under it, and
    // the window names again the one the reprocess works on.
    c.cmd_dir->click();
    c.List_subproject->setCurrentItem(c.List_subproject->findItems("other", Qt::MatchExactly)[0]);
    w.SelectAcquisition();
    ASSERT_EQ(c.txt_filepj->text(), "default/other");
    fakes.dialogs->answers = {true}; // "Proceed?"
    c.cmd_reprocess->click();
    // While the reprocess runs, the stepping buttons are disabled.
    ASSERT_TRUE(w.Processing()) << fakes.dialogs->messages().join("|").toStdString();
    EXPECT_FALSE(c.cmd_next->isEnabled());
    fakes.dialogs->log.clear();
    // The pending deferred load is refused, and the path box goes back to the acquisition being
    // reprocessed.
    w.DeferredLoad();
    EXPECT_EQ(fakes.dialogs->messages(),
              QStringList{"A reprocess is running: stop it before loading another acquisition."});
    EXPECT_EQ(c.txt_filepj->text(), "default/run");
    EXPECT_EQ(w.AcquisitionFolder(), a);
    // A double-click on another acquisition: refused, and the window still names the one the
    // reprocess works on.
    fakes.dialogs->log.clear();
    c.cmd_dir->click();
    c.List_subproject->setCurrentItem(c.List_subproject->findItems("other", Qt::MatchExactly)[0]);
    // Choosing again is refused at once: the path boxes keep "run" and no load timer is started.
    w.SelectAcquisition();
    EXPECT_EQ(fakes.dialogs->messages(),
              QStringList{"A reprocess is running: stop it before loading another acquisition."});
    EXPECT_EQ(c.txt_filepj->text(), "default/run");
    EXPECT_EQ(c.txt_file->text(), a + "/img");
    EXPECT_FALSE(c.Timer_loadimg->isActive());
    EXPECT_EQ(w.AcquisitionFolder(), a);
    // A joint report would load other acquisitions under it: refused as well.
    fakes.dialogs->log.clear();
    c.List_subproject->selectAll();
    c.submn_joint_report->trigger();
    EXPECT_EQ(fakes.dialogs->messages(),
              QStringList{"A reprocess is running: stop it before making a joint report."});
    EXPECT_EQ(w.AcquisitionFolder(), a);
    // The stop ends the reprocess: the frames may be stepped again.
    c.cmd_reprocess->click();
    EXPECT_FALSE(w.Processing());
    EXPECT_TRUE(stepping());
    // So does a reprocess cancelled at "Proceed?".
    fakes.dialogs->answers = {false};
    c.cmd_reprocess->click();
    EXPECT_FALSE(w.Processing());
    EXPECT_TRUE(stepping());
    // And loading another acquisition brings them back whatever happened before.
    c.cmd_prev->setEnabled(false);
    c.List_subproject->clearSelection();
    c.List_subproject->setCurrentItem(c.List_subproject->findItems("other", Qt::MatchExactly)[0]);
    w.SelectAcquisition();
    w.DeferredLoad();
    EXPECT_EQ(w.AcquisitionFolder(), program.filePath("default/other"));
    EXPECT_EQ(c.txt_filepj->text(), "default/other");
    EXPECT_TRUE(stepping());
}

TEST_F(FrmTrainingTest, ZStackOfAnAcquisitionNeverCleanedGivesNoCleaningWarning) {
    const QString a = makeAcquisition("run", {0, 1, 2});
    writeRunData(a);
    FrmTraining& w = window();
    choose("run");
    ASSERT_TRUE(w.LoadAcquisition());
    ASSERT_FALSE(QFile::exists(a + "/xy_image.bin"));
    // The acquisition has no xy_image.bin, so no cleaning warning may appear. The batch mode must
    // read 2.
    w.controls().mn_zstack->trigger();
    EXPECT_FALSE(fakes.dialogs->messages().contains("Warning!: Image cleaning not applied"))
        << fakes.dialogs->messages().join("|").toStdString();
    EXPECT_EQ(w.reprocess().batchMode(), 2);
    // A descriptor file that cannot be checked is still said.
    w.reprocess().stopBatch();
    // Three bytes are written as xy_image.bin: a file that exists but cannot be checked, so the
    // warning must show.
    writeFile(a + "/xy_image.bin", QByteArray("\x00\x09\x00", 3));
    w.controls().mn_zstack->trigger();
    EXPECT_TRUE(fakes.dialogs->messages().contains("Warning!: Image cleaning not applied"));
}

} // namespace

namespace {

// A preview with dark worm-like marks at known places on a bright plate.
QByteArray previewWithWorms(const std::vector<QPoint>& worms) {
    // A 1600×1200 bright image. Each worm is a dark rounded 24×6 rectangle centred on its point.
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor(190, 190, 190));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40));
    for (const QPoint& p : worms)
        painter.drawRoundedRect(QRect(p.x() - 12, p.y() - 3, 24, 6), 3, 3);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoded in memory as JPEG at quality 95 and returned as bytes.
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// Four worms sit on the corners of a 100-pixel square, and the fifth lies near its centre.
const std::vector<QPoint> kWorms = {{700, 600}, {800, 600}, {700, 700}, {800, 700}, {752, 650}};

class TrainingWorkbenchTest : public FrmTrainingTest {
protected:
    void SetUp() override {
        FrmTrainingTest::SetUp();
        // The preview is written before the window is built, and ShowConnecting is called before
        // any pick.
        writeFile(program.filePath("preview.jpg"), previewWithWorms(kWorms));
        FrmTraining& w = window();
        w.ShowConnecting();
    }
    void pick(int x, int y) {
        // Picks in image coordinates by storing the pointer position and then picking, with no
        // mouse event involved.
        window().training().StorePointerPosition(x, y);
        window().training().PickTrainingTarget();
    }
    void openPickList() {
        // Answers Yes to "Start New training?", which opens an empty pick list.
        fakes.dialogs->answers = {true};
        window().controls().cmd_clear->click();
    }
};

TEST_F(TrainingWorkbenchTest, PicksInsideThePlateUpToTenAreKept) {
    FrmTraining& w = window();
    auto& c = w.controls();
    // No pick list is open yet, so the pick is ignored and the count stays at -1.
    pick(700, 600); // no pick list yet
    EXPECT_EQ(w.TargetCount(), -1);
    openPickList();
    EXPECT_EQ(fakes.dialogs->messages(), QStringList{"Click 5 to 10 representative worms"});
    EXPECT_EQ(c.cmd_detect->text(), "APPLY");
    EXPECT_EQ(c.cmd_clear->text(), "Cancel");
    EXPECT_EQ(c.lbl_last_training->text(), "[ Now ]");
    pick(752, 625);
    pick(1160, 625);      // its box reaches beyond the plate circle
    pick(752 + 397, 625); // 17.5 + 397 is beyond the radius of 414
    pick(752 + 396, 625); // 17.5 + 396 lies inside
    // Two picks are kept: the first and the last of the four.
    EXPECT_EQ(w.TargetCount(), 2);
    // Twelve more picks are made, but only eight fit. The count stops at 10.
    for (int i = 0; i < 12; ++i)
        pick(600 + 10 * i, 600);
    EXPECT_EQ(w.TargetCount(), 10); // the eleventh and later are ignored
    // Ending the pick list.
    c.cmd_clear->click();
    EXPECT_EQ(w.TargetCount(), -1);
    EXPECT_EQ(c.cmd_detect->text(), "TEST TRAINING");
    EXPECT_EQ(c.cmd_clear->text(), "New");
}

TEST_F(TrainingWorkbenchTest, StartNewTrainingOffersYesNoAndCancelAndCancelChangesNothing) {
    FrmTraining& w = window();
    auto& c = w.controls();
    // The fake has no separate Cancel answer, so false stands for it.
    fakes.dialogs->answers = {false}; // Cancel answers as No
    c.cmd_clear->click();
    EXPECT_EQ(fakes.dialogs->buttonsOf("Start New training?"),
              platform::QuestionButtons::YesNoCancel);
    EXPECT_EQ(w.TargetCount(), -1);
    EXPECT_EQ(c.cmd_detect->text(), "TEST TRAINING");
    EXPECT_TRUE(fakes.dialogs->messages().isEmpty());
}

TEST_F(TrainingWorkbenchTest, OnlyALeftClickPicksATarget) {
    FrmTraining& w = window();
    openPickList();
    ui::PictureBox* pic = w.controls().Picture1;
    pic->resize(568, 571);
    // The plate's centre on screen.
    const QPointF at(715.0 * pic->width() / 1600.0, 600.0 * pic->height() / 1200.0);
    auto press = [&](Qt::MouseButton button) {
        QMouseEvent event(QEvent::MouseButtonPress, at, pic->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(pic, &event);
    };
    press(Qt::RightButton);
    press(Qt::MiddleButton);
    EXPECT_EQ(w.TargetCount(), 0);
    press(Qt::LeftButton);
    EXPECT_EQ(w.TargetCount(), 1);
}

TEST_F(TrainingWorkbenchTest, EverySideOfAPickBoxShowsOnAShrunkPicture) {
    FrmTraining& w = window();
    openPickList();
    ui::PictureBox* pic = w.controls().Picture1;
    pic->resize(568, 571); // the picture at the design size: about a third of its image
    pick(752, 625);
    ASSERT_EQ(w.TargetCount(), 1);
    // The image keeps the one-pixel box of the pick, read as it was drawn.
    EXPECT_EQ(pic->point(752 - 17.5, 625), ui::colourValue(255, 0, 0));
    const QImage shown = pic->grab().toImage();
    const double sx = pic->width() / 1600.0;
    const double sy = pic->height() / 1200.0;
    // Looks at a 3×3 neighbourhood, because scaling the picture down can move or thin a one-pixel
    // line.
    auto redNear = [&](double x, double y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c =
                    shown.pixelColor(static_cast<int>(x * sx) + dx, static_cast<int>(y * sy) + dy);
                if (c.red() > 230 && c.green() < 30 && c.blue() < 30)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(redNear(752 - 17.5, 625)) << "left side";
    EXPECT_TRUE(redNear(752 + 17.5, 625)) << "right side";
    EXPECT_TRUE(redNear(752, 625 - 17.5)) << "top side";
    EXPECT_TRUE(redNear(752, 625 + 17.5)) << "bottom side";
    // Cancelling the pick list redraws the preview without the box.
    w.controls().cmd_clear->click();
    const QImage cleared = pic->grab().toImage();
    // After cancelling, the left side's spot on screen must no longer be red.
    const QColor c =
        cleared.pixelColor(static_cast<int>((752 - 17.5) * sx), static_cast<int>(625 * sy));
    EXPECT_FALSE(c.red() > 230 && c.green() < 30 && c.blue() < 30);
}

TEST_F(TrainingWorkbenchTest, ApplyMeasuresThePicksIntoTheBoxesAndBothFiles) {
    FrmTraining& w = window();
    auto& c = w.controls();
    openPickList();
    for (int i = 0; i < 3; ++i)
        pick(kWorms[static_cast<std::size_t>(i)].x(), kWorms[static_cast<std::size_t>(i)].y());
    fakes.dialogs->log.clear();
    // Three picks are too few. The message asks for more, and nothing is measured.
    c.cmd_detect->click();
    EXPECT_EQ(fakes.dialogs->messages(), QStringList{"Please Select more Targets (5 to 10)"});
    for (int i = 3; i < 5; ++i)
        pick(kWorms[static_cast<std::size_t>(i)].x(), kWorms[static_cast<std::size_t>(i)].y());
    const QString before = c.txt_pixmin->text();
    // With five picks the apply gives one message, changes the min box, writes descriptor.dat and
    // puts the new value in training.dat.
    c.cmd_detect->click();
    EXPECT_EQ(fakes.dialogs->messages().size(), 1)
        << fakes.dialogs->messages().join("|").toStdString();
    EXPECT_NE(c.txt_pixmin->text(), before);
    EXPECT_EQ(c.cmd_clear->text(), "OK");
    EXPECT_EQ(c.lbl_last_training->text(), "[ 2026-01-15 ]");
    EXPECT_TRUE(readFile(program.filePath("descriptor.dat")).startsWith("Block[0]\r\n"));
    const QByteArray training = readFile(program.filePath("training.dat"));
    EXPECT_TRUE(training.contains("pl " + c.txt_pixmin->text().toUtf8() + "\r\n"))
        << training.toStdString();
    // The same picks in a window of another size give the same training.
    w.resize(1600, 1000);
    QCoreApplication::processEvents();
    c.cmd_detect->click();
    EXPECT_EQ(readFile(program.filePath("training.dat")), training);
    // A training that cannot be saved (a folder stands under its name) is named.
    ASSERT_TRUE(QFile::remove(program.filePath("training.dat")));
    // A directory now stands at training.dat. The apply's messages must include the save failure
    // with the system's reason.
    ASSERT_TRUE(QDir().mkdir(program.filePath("training.dat")));
    fakes.dialogs->log.clear();
    c.cmd_detect->click();
    EXPECT_TRUE(fakes.dialogs->messages().contains(
        "The training could not be saved in the program folder.\nCannot write " +
        program.filePath("training.dat") + ": Is a directory"))
        << fakes.dialogs->messages().join("|").toStdString();
}

TEST_F(TrainingWorkbenchTest, ApplyOnNothingMeasurableChangesNothing) {
    FrmTraining& w = window();
    auto& c = w.controls();
    const QByteArray training = readFile(program.filePath("training.dat"));
    openPickList();
    // Five picks on the bright plate, away from every worm.
    for (int i = 0; i < 5; ++i)
        pick(600 + 40 * i, 900); // bright plate, no worm
    EXPECT_EQ(w.TargetCount(), 5);
    fakes.dialogs->log.clear();
    const QString before = c.txt_pixmin->text();
    // One message; the min box, descriptor.dat and training.dat are all left unchanged.
    c.cmd_detect->click();
    ASSERT_EQ(fakes.dialogs->messages().size(), 1);
    EXPECT_EQ(c.txt_pixmin->text(), before);
    EXPECT_FALSE(QFile::exists(program.filePath("descriptor.dat")));
    EXPECT_EQ(readFile(program.filePath("training.dat")), training);
}

} // namespace
