// The start window: load, start menu, installation-folder warnings, "EXIT", and connecting to
// a device answered by fakes.

#include "tests/device/ui/start_window_support.h"
#include "tests/support/all_windows.h"
#include "tests/support/permissions.h"

#include "app/device/logger_lock.h"
#include "app/device/ui/frm_about.h"
#include "app/device/ui/frm_init.h"
#include "app/widgets/clickable_label.h"
#include "app/windows/ui/frm_frontend.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

using namespace start_window_test;
using platform::fakes::FakeServices;
using ui::FrmInit;
using ui::Windows;

// Tests the start window (FrmInit) against fake platform services, each test in a fresh program
// folder that SetUp creates and hands to useFolder. The fixture wraps the fake downloader and
// clock in recorders that note the status label's text at every request and pause. Tests drive the
// window through its named child widgets, script the device with answerDevice and the dialogs with
// answer lists, then check the requested URLs, status texts, dialogs, files in the folder and
// which windows show. TearDown destroys all windows and delivers pending deferred deletions before
// the next test's SetUp runs.
const QString kAddress = QStringLiteral("10.0.0.7");

// The control queries of a full start-window set-up with lamp value `lamp`.
QStringList setupQueries(int lamp) {
    // The order here is the order the connect sends them in, and the tests compare URL lists
    // exactly, so a reordered or added setting changes every connect test. Only the lamp value
    // varies between tests.
    return {"var=framesize&val=13",
            "var=aec_value&val=1100",
            "var=agc_gain&val=0",
            "var=quality&val=16",
            QStringLiteral("var=lamp&val=%1").arg(lamp),
            "var=lenc&val=1",
            "var=wpc&val=1"};
}

// One status text per query of setupQueries, in the same order: the text shown while that query is
// requested, and the text during the 250 ms pause that goes with it.
const QStringList kStepTexts = {
    "Setting Resolution 1600x1200...", "Setting Exposition...", "Setting Gain...",
    "Setting Compression...",          "Setting Lighting...",   "Setting Lens correction...",
    "Setting Pixel correction..."};

// Fixture shared by all tests below; fakes is built with the fixture, and each test builds and
// registers its windows through useFolder.
class StartWindowTest : public ::testing::Test {
protected:
    // The application object must exist before any widget is made; an invalid temporary folder
    // stops SetUp here, so no test body runs on a missing folder.
    void SetUp() override {
        ensureApplication();
        m_dir = makeProgramFolder();
        ASSERT_TRUE(m_dir->isValid());
        useFolder(m_dir->path());
    }
    // Destroying the windows only schedules some deletions, so the deferred-delete events are
    // delivered here while the test's fakes still exist.
    void TearDown() override {
        Windows::destroyAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Services with the fakes and a downloader that notes the status label at each request.
    void useFolder(const QString& folder) {
        // Kept so tests can build paths of files the window reads and writes, such as ipdata.dat
        // and config.dat.
        m_folder = folder;
        // Checks Windows::has first, so that noting a status does not depend on a start window
        // existing; with no window, or no LblNews child, the noted status is an empty string.
        const auto newsText = [] {
            if (!Windows::has<ui::FrmInit>())
                return QString();
            auto* news = Windows::get<ui::FrmInit>().findChild<QLabel*>("LblNews");
            return news ? news->text() : QString();
        };
        // Built on fakes.downloader, whose bodies answer the requests, while the recorder keeps
        // each URL with the status shown at that moment.
        m_recorder = std::make_shared<RecordingDownloader>(fakes.downloader, newsText);
        m_clock = std::make_shared<RecordingClock>(fakes.clock, newsText);
        // The fake services for this folder with the downloader and clock swapped for the
        // recorders; they are set before the windows are registered. Folder tests call this again
        // after SetUp to replace the folder, always before the window is shown.
        platform::Services services = fakes.services(folder);
        services.downloader = m_recorder;
        services.clock = m_clock;
        Windows::setServices(services);
        test_support::registerAllWindows();
    }

    // The start window as the Windows registry holds it.
    FrmInit& window() { return Windows::get<ui::FrmInit>(); }
    // A missing child is recorded as a failure naming the widget, but the helper still returns, so
    // the test goes on.
    template <class T> T* child(const char* name) {
        T* found = window().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The status line that shows the version, connect steps and errors.
    QString news() { return child<QLabel>("LblNews")->text(); }

    // The device at kAddress answers "/status" and every set-up query but `refused`.
    void answerDevice(int lamp, const QString& refused = QString()) {
        // Bodies are keyed by full URL. "/status" answers "{}", every set-up query answers an
        // empty body, and the refused query gets no body at all. For example, with refused =
        // "var=quality&val=16", the device answers the first three control queries and not the
        // fourth.
        fakes.downloader->bodies["http://" + kAddress + "/status"] = "{}";
        for (const QString& query : setupQueries(lamp))
            if (query != refused)
                fakes.downloader->bodies["http://" + kAddress + "/control?" + query] = "";
    }

    // "START New Acquisition" entry: opens the address panel (menu state 1).
    void openPanel() { child<ui::ClickableLabel>("Label_option1")->click(); }
    // The "Connect" button; in these tests the click returns only after the connect has run, so
    // results are checked right after it.
    void clickConnect() { child<QPushButton>("cmd_preview")->click(); }

    // Every URL the recorder saw, in request order.
    QStringList requestedUrls() const {
        QStringList urls;
        for (const auto& call : m_recorder->calls)
            urls << call.url;
        return urls;
    }
    // For each request, in the same order, the status label's text when the request was made.
    QStringList statusAtRequests() const {
        QStringList texts;
        for (const auto& call : m_recorder->calls)
            texts << call.status;
        return texts;
    }

    // Holds the fakes the recorders wrap and that tests inspect directly (dialogs, launcher,
    // downloader bodies).
    FakeServices fakes;
    // Owns the temporary program folder, removed when the fixture is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    // Shared with the services given to Windows, so the test reads what the window's requests left
    // in it.
    std::shared_ptr<RecordingDownloader> m_recorder;
    std::shared_ptr<RecordingClock> m_clock;
};

// A freshly shown window: version text, start menu, not connected, address panel hidden, no
// dialogs.
TEST_F(StartWindowTest, LoadShowsVersionAndStartMenu) {
    window().show();
    EXPECT_EQ(news(), "<< Software Version V1.7 Rev06/2023 >>");
    EXPECT_EQ(window().menuState(), 0);
    EXPECT_FALSE(FrmInit::Connected());
    EXPECT_FALSE(child<QFrame>("frame_ip")->isVisible());
    EXPECT_TRUE(child<QPushButton>("cmd_micro")->isVisible());
    EXPECT_EQ(child<QPushButton>("cmd_micro")->text(), "uM");
    // Timer_end waits on load; the successful connect starts it, and its 500 ms interval is the
    // delay before the start window hides.
    EXPECT_FALSE(child<QTimer>("Timer_end")->isActive());
    EXPECT_EQ(child<QTimer>("Timer_end")->interval(), 500);
    EXPECT_EQ(child<QLabel>("Label_option1")->text(), "START New Acquisition");
    EXPECT_EQ(child<QLabel>("Label_option2")->text(), "Check Results");
    EXPECT_EQ(child<QLabel>("Label_option5")->text(), "EXIT");
    EXPECT_EQ(child<QLabel>("lbl_ip")->text(), "Device ID");
    EXPECT_EQ(child<QPushButton>("cmd_preview")->text(), "Connect");
    // White frame and grey label are the colours of an entry the mouse has not touched.
    EXPECT_EQ(child<QFrame>("frame_option1")->palette().color(QPalette::Window),
              QColor(255, 255, 255));
    EXPECT_EQ(child<QLabel>("Label_option1")->palette().color(QPalette::WindowText),
              QColor(128, 128, 128));
    // No dialog at all, so the test folder drew no installation-folder warning.
    EXPECT_TRUE(fakes.dialogs->log.empty());
}

TEST_F(StartWindowTest, StartMenuOpensPanelWithStoredAddressAndBackReturns) {
    // The stored address ends in CRLF; the panel shows it without the line end.
    writeFile(m_folder + "/ipdata.dat", "192.168.7.20\r\n");
    window().show();
    openPanel();
    EXPECT_EQ(window().menuState(), 1);
    EXPECT_EQ(child<QLabel>("Label_option5")->text(), "Back");
    EXPECT_FALSE(child<QFrame>("frame_option1")->isVisible());
    EXPECT_FALSE(child<QFrame>("frame_option2")->isVisible());
    EXPECT_TRUE(child<QFrame>("frame_ip")->isVisible());
    EXPECT_EQ(child<QLineEdit>("txt_ip1")->text(), "192.168.7.20");

    // "Back" closes the panel without asking to quit.
    child<ui::ClickableLabel>("Label_option5")->click();
    EXPECT_EQ(window().menuState(), 0);
    EXPECT_EQ(child<QLabel>("Label_option5")->text(), "EXIT");
    EXPECT_TRUE(child<QFrame>("frame_option1")->isVisible());
    EXPECT_TRUE(child<QFrame>("frame_option2")->isVisible());
    EXPECT_FALSE(child<QFrame>("frame_ip")->isVisible());
    EXPECT_TRUE(fakes.dialogs->questions().isEmpty());
}

// Without ipdata.dat the address box keeps the text it had before the panel opened.
TEST_F(StartWindowTest, PanelWithoutStoredAddressKeepsTheBoxText) {
    window().show();
    // Read before openPanel, so it is the design text and not something the panel wrote.
    const QString design = child<QLineEdit>("txt_ip1")->text();
    openPanel();
    EXPECT_EQ(child<QLineEdit>("txt_ip1")->text(), design);
}

TEST_F(StartWindowTest, ClickOnEntryFrameActsLikeItsLabel) {
    window().show();
    auto* frame = child<QFrame>("frame_option1");
    const QPointF inside(5, 5);
    // Press and release go to the frame itself, not to its label, and sendEvent delivers them
    // straight to the widget.
    QMouseEvent press(QEvent::MouseButtonPress, inside, frame->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, frame->mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &press);
    QCoreApplication::sendEvent(frame, &release);
    EXPECT_EQ(window().menuState(), 1);
}

// A mouse click on an entry's label runs the entry once, even though the label sits inside the
// entry's frame, which answers clicks too.
TEST_F(StartWindowTest, MouseClickOnBackLabelRunsOnce) {
    window().show();
    openPanel();
    auto* back = child<QLabel>("Label_option5");
    const QPointF inside(5, 5);
    // While the panel is open, option 5 is "Back". If the click ran twice, the second run would be
    // an "EXIT" on the start menu and ask "Sure to Quit?", so an empty question list shows it ran
    // once.
    QMouseEvent press(QEvent::MouseButtonPress, inside, back->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, back->mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(back, &press);
    QCoreApplication::sendEvent(back, &release);
    EXPECT_EQ(window().menuState(), 0);
    EXPECT_TRUE(fakes.dialogs->questions().isEmpty());
}

TEST_F(StartWindowTest, HoveredEntryStaysHighlighted) {
    window().show();
    // Sends a button-less move straight to the widget at (3, 3) of that widget, as a hover would.
    auto move = [](QWidget* widget) {
        const QPointF at(3, 3);
        QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    };
    const QColor highlight(255, 224, 192);
    const QColor white(255, 255, 255);
    // Hovering frame_option2 highlights only that entry; the other frames stay white.
    move(child<QFrame>("frame_option2"));
    EXPECT_EQ(child<QFrame>("frame_option2")->palette().color(QPalette::Window), highlight);
    EXPECT_EQ(child<QFrame>("frame_option1")->palette().color(QPalette::Window), white);
    EXPECT_EQ(child<QFrame>("frame_option5")->palette().color(QPalette::Window), white);
    // Over the label of another entry, then off the menu: the last entry stays highlighted.
    move(child<QLabel>("Label_option5"));
    // A move over the window itself, outside every entry, leaves the highlight where it was.
    move(&window());
    EXPECT_EQ(child<QFrame>("frame_option5")->palette().color(QPalette::Window), highlight);
    EXPECT_EQ(child<QFrame>("frame_option2")->palette().color(QPalette::Window), white);
}

TEST_F(StartWindowTest, ExitAnsweredNoChangesNothing) {
    window().show();
    int quits = 0;
    // Counts quit requests; dialog answers are taken in order, one per question.
    QObject::connect(&window(), &FrmInit::quitRequested, [&] { ++quits; });
    // The quit question gets "No".
    fakes.dialogs->answers = {false};
    child<ui::ClickableLabel>("Label_option5")->click();
    EXPECT_EQ(fakes.dialogs->questions(), QStringList{"Sure to Quit?"});
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().menuState(), 0);
    EXPECT_EQ(child<QLabel>("Label_option5")->text(), "EXIT");
    EXPECT_TRUE(child<QFrame>("frame_option1")->isVisible());
}

TEST_F(StartWindowTest, ExitAnsweredYesEndsTheProgram) {
    window().show();
    int quits = 0;
    QObject::connect(&window(), &FrmInit::quitRequested, [&] { ++quits; });
    // The quit question gets "Yes".
    fakes.dialogs->answers = {true};
    child<ui::ClickableLabel>("Label_option5")->click();
    EXPECT_EQ(fakes.dialogs->questions(), QStringList{"Sure to Quit?"});
    EXPECT_EQ(quits, 1);
    // Only the question was asked; no message box follows.
    EXPECT_TRUE(fakes.dialogs->messages().isEmpty());
}

TEST_F(StartWindowTest, CheckResultsOpensTheReanalysisWindow) {
    window().show();
    // "Check Results" opens the reanalysis window and hides the start window, with no message.
    child<ui::ClickableLabel>("Label_option2")->click();
    EXPECT_TRUE(fakes.dialogs->messages().isEmpty());
    ASSERT_TRUE(Windows::has<ui::FrmTraining>());
    EXPECT_TRUE(Windows::get<ui::FrmTraining>().isVisible());
    EXPECT_EQ(Windows::get<ui::FrmTraining>().windowTitle(), "Plate Reanalysis");
    EXPECT_FALSE(window().isVisible());
    // Its back label brings the start window again.
    Windows::get<ui::FrmTraining>().controls().lbl_backinit->click();
    // Lets work queued by the back click run before the start window is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window().isVisible());
}

TEST_F(StartWindowTest, DoubleClickOnTheLogoOpensTheProjectsPageAndWaitsForNothing) {
    window().show();
    fakes.launcher->openSucceeds = false; // an opener that does not start changes nothing
    auto* logo = child<QLabel>("Image1");
    // A double click sent straight to the logo label.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), logo->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(logo, &click);
    // The page opened is README.md in the program folder.
    EXPECT_EQ(fakes.launcher->opened, QStringList{QDir(m_folder).filePath("README.md")});
    // No program is started and none waited on.
    EXPECT_TRUE(fakes.launcher->started.empty());
    // Nothing else happens on the start window.
    EXPECT_EQ(window().menuState(), 0);
    EXPECT_TRUE(fakes.dialogs->log.empty());
}

// ---- installation folder -------------------------------------------------------------------

QString lengthWarning(const QString& path) {
    // Exact text of the length warning, with CRLF pairs between its parts and the folder path at
    // the end.
    return "WARNING: Installation Folder name lenght > 40 characters!\r\n\r\n"
           "Please Install the Software into a shorter name folder. example: c:\\tovik\r\n\r\n"
           "Current = " +
           path;
}
// Exact text of the special-character warning, built like the length warning.
QString specialWarning(const QString& path) {
    return "WARNING: Folder name Contains Special Characters!\r\n\r\n"
           "Please Install the Software into a simpler folder name. example: c:\\tovik\r\n\r\n"
           "Current = " +
           path;
}

// A folder inside the test's folder whose full path has exactly `length` characters, the
// name padded with "a" after `stem`.
QString folderOfLength(const QString& base, const QString& stem, int length) {
    // If base, "/" and stem together already exceed length, no padding is added and the path is
    // longer than asked; callers that need the exact size check it. For example, a 30-character
    // base with stem "p" gives 32 characters, then eight "a" make 40.
    QString path = base + "/" + stem;
    while (path.size() < length)
        path += "a";
    // The folder is created, so the window finds a real installation folder.
    QDir().mkpath(path);
    return path;
}

// 40 characters is the largest length that gives no warning.
TEST_F(StartWindowTest, FolderOfFortyCharactersGivesNoWarning) {
    const QString path = folderOfLength(m_dir->path(), "p", 40);
    ASSERT_EQ(path.size(), 40);
    useFolder(path);
    window().show();
    EXPECT_TRUE(fakes.dialogs->messages().isEmpty());
    EXPECT_TRUE(window().isVisible());
}

// One character more: one length warning, after which the window loads as usual.
TEST_F(StartWindowTest, FolderOfFortyOneCharactersWarnsAndGoesOn) {
    const QString path = folderOfLength(m_dir->path(), "p", 41);
    ASSERT_EQ(path.size(), 41);
    useFolder(path);
    window().show();
    EXPECT_EQ(fakes.dialogs->messages(), QStringList{lengthWarning(path)});
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(news(), "<< Software Version V1.7 Rev06/2023 >>");
    EXPECT_EQ(window().menuState(), 0);
}

TEST_F(StartWindowTest, SpecialCharactersWarn) {
    // Each name alone must give only the special-character warning; the ASSERT_LE keeps the length
    // warning out. The check is static and needs no window.
    for (const QString name : {"my folder", "v1.7", "caf\u00e9", "a#b"}) {
        const QString path = m_dir->path() + "/" + name;
        ASSERT_LE(path.size(), 40);
        EXPECT_EQ(FrmInit::installFolderWarnings(path), QStringList{specialWarning(path)})
            << name.toStdString();
    }
    // Letters, digits, "_", "-", "+", brackets, "/", "\" and ":" are fine.
    EXPECT_TRUE(FrmInit::installFolderWarnings("/opt/Vx_2-(a)[b]+c").isEmpty());
    EXPECT_TRUE(FrmInit::installFolderWarnings("c:\\tovik").isEmpty());
}

TEST_F(StartWindowTest, LongFolderWithBlankGivesBothWarningsLengthFirst) {
    // The stem's blanks add the special-character warning to the 45-character length warning; the
    // length warning comes first.
    const QString path = folderOfLength(m_dir->path(), "my folder ", 45);
    useFolder(path);
    window().show();
    EXPECT_EQ(fakes.dialogs->messages(), (QStringList{lengthWarning(path), specialWarning(path)}));
    EXPECT_TRUE(window().isVisible());
}

// ---- connecting ----------------------------------------------------------------------------

TEST_F(StartWindowTest, ConnectSetsCameraUpOpensAcquisitionWindowAndHidesStartWindow) {
    // Third line of config.dat is the lamp level read at connect.
    writeFile(m_folder + "/config.dat", "plates\r\n[ 2026-01-10 ]\r\n7.5\r\n");
    // Across these tests, level 5 goes with 30, 8 with 48 and 16 with 96: six times the level.
    answerDevice(48); // level 7.5 rounds to 8: lamp value 48
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    clickConnect();

    // One "/status" request, then the seven control queries in set-up order: eight URLs.
    QStringList expectedUrls{"http://" + kAddress + "/status"};
    for (const QString& query : setupQueries(48))
        expectedUrls << "http://" + kAddress + "/control?" + query;
    EXPECT_EQ(requestedUrls(), expectedUrls);
    // "Connecting..." is showing while "/status" is asked, then each step text while its own query
    // is sent.
    QStringList expectedTexts{"Connecting..."};
    expectedTexts << kStepTexts;
    EXPECT_EQ(statusAtRequests(), expectedTexts);
    // The connect's own pauses with the status shown during each (the acquisition window may
    // pause afterwards as it loads).
    QStringList expectedPauses{"500 Connecting...", "300 Connecting to IP10.0.0.7"};
    for (const QString& text : kStepTexts)
        expectedPauses << "250 " + text;
    expectedPauses << "100 Setting OK...";
    QStringList pauses;
    for (const auto& pause : m_clock->pauses)
        pauses << QString::number(pause.ms) + " " + pause.status;
    // Only the first pauses are compared, since the acquisition window's own pauses follow.
    EXPECT_EQ(pauses.mid(0, expectedPauses.size()), expectedPauses);
    EXPECT_TRUE(fakes.dialogs->messages().isEmpty());
    EXPECT_EQ(news(), "Connected to10.0.0.7");
    EXPECT_TRUE(FrmInit::Connected());
    EXPECT_EQ(window().lampLevel(), 8);
    // The address is stored with a CRLF line end.
    EXPECT_EQ(readFile(m_folder + "/ipdata.dat"), QByteArray("10.0.0.7\r\n"));

    ASSERT_TRUE(Windows::has<ui::FrmFrontend>());
    EXPECT_TRUE(Windows::get<ui::FrmFrontend>().isVisible());
    // The acquisition window is open and the start window waits on Timer_end before hiding.
    EXPECT_TRUE(child<QTimer>("Timer_end")->isActive());

    // 500 ms later the start window hides and is back on its start menu.
    ASSERT_TRUE(waitFor([&] { return !window().isVisible(); }));
    EXPECT_FALSE(child<QTimer>("Timer_end")->isActive());
    EXPECT_EQ(window().menuState(), 0);
    EXPECT_EQ(child<QLabel>("Label_option5")->text(), "EXIT");
    // After hiding, the window has been put back on its start menu, with the panel hidden.
    EXPECT_TRUE(child<QFrame>("frame_ip")->isHidden());
    EXPECT_FALSE(child<QFrame>("frame_option1")->isHidden());
    EXPECT_FALSE(child<QFrame>("frame_option2")->isHidden());
    EXPECT_TRUE(FrmInit::Connected());

    // Shown again, it shows the start menu (it was hidden, not reloaded).
    window().show();
    EXPECT_TRUE(child<QFrame>("frame_option1")->isVisible());
    EXPECT_FALSE(child<QFrame>("frame_ip")->isVisible());
    EXPECT_EQ(child<QLabel>("Label_option5")->text(), "EXIT");
}

// No config.dat: level 5, lamp value 30.
TEST_F(StartWindowTest, ConnectWithoutConfigFileSendsLampLevelFive) {
    answerDevice(30);
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    clickConnect();
    EXPECT_TRUE(requestedUrls().contains("http://" + kAddress + "/control?var=lamp&val=30"));
    EXPECT_TRUE(FrmInit::Connected());
    EXPECT_EQ(window().lampLevel(), 5);
}

TEST_F(StartWindowTest, ConnectAsksFirstWhileALoggerFetchesAndNoSendsNothing) {
    // A logger (of this or another Vermalux on the folder) holds the program folder's lock.
    QString error;
    // A descriptor of zero or more means the lock is held; otherwise error holds the reason for
    // the failure message.
    const int logger = device::takeLoggerLock(m_folder, &error);
    ASSERT_GE(logger, 0) << error.toStdString();
    answerDevice(30);
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    // With no answer queued, the question falls to its default of No, so nothing is requested.
    clickConnect(); // No, the default
    const QString question = QString::fromLatin1(device::kLoggerFetchingQuestion);
    EXPECT_EQ(fakes.dialogs->questions(), QStringList{question});
    EXPECT_EQ(fakes.dialogs->buttonsOf(question), platform::QuestionButtons::YesNoDefaultNo);
    EXPECT_TRUE(requestedUrls().isEmpty());
    EXPECT_FALSE(FrmInit::Connected());
    // The second click is answered Yes and connects while the lock is still held.
    fakes.dialogs->answers = {true};
    clickConnect();
    ::close(logger);
    EXPECT_EQ(fakes.dialogs->questions().size(), 2);
    EXPECT_TRUE(FrmInit::Connected());
    // "/status" plus the seven set-up queries: eight requests, all from the second click.
    EXPECT_EQ(requestedUrls().size(), 1 + setupQueries(30).size());
}

TEST_F(StartWindowTest, HandEditedLampLevelIsHeldBeforeItIsSent) {
    // Line 3 beyond what the device takes: the level is held to 16 (lamp value 96).
    writeFile(m_folder + "/config.dat", "plates\r\n[ - - ]\r\n250.0\r\n");
    // Level 250.0 held to 16 gives lamp value 96.
    answerDevice(96);
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    clickConnect();
    EXPECT_TRUE(FrmInit::Connected()) << fakes.dialogs->messages().join('|').toStdString();
    EXPECT_EQ(window().lampLevel(), 16);
    EXPECT_TRUE(requestedUrls().contains("http://" + kAddress + "/control?var=lamp&val=96"));
}

TEST_F(StartWindowTest, NegativeLampLevelGivesFive) {
    // A negative level falls back to 5, lamp value 30.
    writeFile(m_folder + "/config.dat", "plates\r\n[ - - ]\r\n-3.0\r\n");
    answerDevice(30);
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    clickConnect();
    EXPECT_EQ(window().lampLevel(), 5);
    EXPECT_TRUE(requestedUrls().contains("http://" + kAddress + "/control?var=lamp&val=30"));
}

TEST_F(StartWindowTest, RefusedSettingStopsSetUpAndStaysOnPanel) {
    // The quality query gets no answer, so the set-up stops there.
    answerDevice(30, "var=quality&val=16");
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    clickConnect();

    QStringList expectedUrls{"http://" + kAddress + "/status"};
    // "/status" and the first four queries (framesize, aec_value, agc_gain, quality): the refused
    // query was still requested, five URLs in all.
    for (const QString& query : setupQueries(30).mid(0, 4))
        expectedUrls << "http://" + kAddress + "/control?" + query;
    EXPECT_EQ(requestedUrls(), expectedUrls);
    QStringList expectedTexts{"Connecting..."};
    // "Connecting..." and the first four step texts, the last being "Setting Compression...".
    expectedTexts << kStepTexts.mid(0, 4);
    EXPECT_EQ(statusAtRequests(), expectedTexts);
    EXPECT_EQ(fakes.dialogs->messages(), QStringList{"Error connecting to 10.0.0.7"});
    EXPECT_EQ(news(), "Connection ERROR");
    EXPECT_FALSE(FrmInit::Connected());
    // The device answered, so its address was kept.
    EXPECT_EQ(readFile(m_folder + "/ipdata.dat"), QByteArray("10.0.0.7\r\n"));
    // The acquisition window may never have been created, so has() is checked before get().
    EXPECT_FALSE(Windows::has<ui::FrmFrontend>() && Windows::get<ui::FrmFrontend>().isVisible());
    EXPECT_FALSE(child<QTimer>("Timer_end")->isActive());
    EXPECT_TRUE(child<QFrame>("frame_ip")->isVisible());
    // The window stays on the panel (menu state 1) for another try.
    EXPECT_EQ(window().menuState(), 1);
}

TEST_F(StartWindowTest, DeadAddressReportsConnectionError) {
    // No answerDevice: "/status" has no body, so only that one request is made.
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    clickConnect();
    EXPECT_EQ(requestedUrls(), QStringList{"http://" + kAddress + "/status"});
    EXPECT_EQ(fakes.dialogs->messages(),
              QStringList{"IP Connection ERROR!. check if device is ON, and #ID"});
    EXPECT_EQ(news(), "Connection ERROR");
    EXPECT_FALSE(FrmInit::Connected());
    // An address that never answered is not stored.
    EXPECT_FALSE(QFile::exists(m_folder + "/ipdata.dat"));
    EXPECT_FALSE(Windows::has<ui::FrmFrontend>() && Windows::get<ui::FrmFrontend>().isVisible());
    EXPECT_TRUE(child<QFrame>("frame_ip")->isVisible());
    // Back leaves the error with the panel: the start menu shows what the load showed.
    child<ui::ClickableLabel>("Label_option5")->click();
    EXPECT_FALSE(child<QFrame>("frame_ip")->isVisible());
    // After Back the status line shows the version text again.
    EXPECT_EQ(news(), FrmInit::versionText());
}

TEST_F(StartWindowTest, AProgramFolderThatCannotBeWrittenIsNamedAndNothingIsSent) {
    answerDevice(30);
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    const QFileDevice::Permissions before = QFile::permissions(m_folder);
    // Read and execute only, so the folder cannot be written.
    ASSERT_TRUE(QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    ASSERT_TRUE(test_support::passOverPermissions(false));
    clickConnect();
    // Permissions are restored before the expectations, so a failed check still leaves a folder
    // that TearDown can remove.
    ASSERT_TRUE(test_support::passOverPermissions(true));
    ASSERT_TRUE(QFile::setPermissions(m_folder, before));
    // The message names the folder and the system text for EACCES.
    EXPECT_EQ(fakes.dialogs->messages(),
              QStringList{"The program folder " + m_folder +
                          " cannot be written: " + QString::fromLocal8Bit(std::strerror(EACCES))});
    // The write check comes before any request.
    EXPECT_TRUE(requestedUrls().isEmpty());
    EXPECT_FALSE(FrmInit::Connected());
    EXPECT_TRUE(child<QFrame>("frame_ip")->isVisible());
}

TEST_F(StartWindowTest, AnAddressThatCannotBeStoredIsNamedAndTheAcquisitionWindowStaysClosed) {
    // The acquisition window takes the address from ipdata.dat: a folder in its place would
    // leave that window on another address.
    ASSERT_TRUE(QDir(m_folder).mkdir("ipdata.dat"));
    answerDevice(30);
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    clickConnect();
    // The message names the file and the system text for EISDIR.
    EXPECT_EQ(fakes.dialogs->messages(),
              QStringList{"Cannot write " + m_folder +
                          "/ipdata.dat: " + QString::fromLocal8Bit(std::strerror(EISDIR))});
    // The address is stored after "/status" answers and before any set-up query, so only one
    // request is made.
    EXPECT_EQ(requestedUrls(), QStringList{"http://" + kAddress + "/status"});
    EXPECT_EQ(news(), "Connection ERROR");
    EXPECT_FALSE(FrmInit::Connected());
    EXPECT_FALSE(Windows::has<ui::FrmFrontend>() && Windows::get<ui::FrmFrontend>().isVisible());
    EXPECT_FALSE(child<QTimer>("Timer_end")->isActive());
    EXPECT_TRUE(child<QFrame>("frame_ip")->isVisible());
}

TEST_F(StartWindowTest, RefusedAddressIsReportedWithoutAnyRequest) {
    window().show();
    openPanel();
    // Each address is refused before any request; the log is cleared each turn so the size check
    // counts only this click.
    for (const QString address : {"10.0.0.7/../x", "10.0.0.7 ", "host:99999", "a@b"}) {
        fakes.dialogs->log.clear();
        child<QLineEdit>("txt_ip1")->setText(address);
        clickConnect();
        ASSERT_EQ(fakes.dialogs->messages().size(), 1) << address.toStdString();
        EXPECT_TRUE(fakes.dialogs->messages()[0].startsWith("The device address \""))
            << fakes.dialogs->messages()[0].toStdString();
        EXPECT_EQ(news(), "Connection ERROR");
    }
    fakes.dialogs->log.clear();
    // An empty box gets its own message.
    child<QLineEdit>("txt_ip1")->setText("");
    clickConnect();
    EXPECT_EQ(fakes.dialogs->messages(), QStringList{"No device address was given."});
    EXPECT_TRUE(requestedUrls().isEmpty());
    EXPECT_FALSE(FrmInit::Connected());
    // None of the refused addresses was stored.
    EXPECT_FALSE(QFile::exists(m_folder + "/ipdata.dat"));
}

TEST_F(StartWindowTest, AddressEditedDuringConnectIsNotTheOneSaved) {
    answerDevice(30);
    // The fake clock runs the event loop during each pause, so the timer below fires inside the
    // connect.
    fakes.clock->processEventsInPause = true;
    window().show();
    openPanel();
    auto* box = child<QLineEdit>("txt_ip1");
    box->setText(kAddress);
    QTimer::singleShot(0, box, [box] { box->setText("10.0.0.99"); });
    clickConnect();
    EXPECT_TRUE(FrmInit::Connected());
    // The address saved is the one in the box when Connect was clicked, not the edited text.
    EXPECT_EQ(readFile(m_folder + "/ipdata.dat"), QByteArray("10.0.0.7\r\n"));
}

TEST_F(StartWindowTest, ClosingDuringConnectStopsTheHandler) {
    answerDevice(30);
    // As above, so the close runs during a pause of the connect.
    fakes.clock->processEventsInPause = true;
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    // QPointer becomes null if the window is deleted, so the lambda never reaches a deleted
    // window.
    QPointer<FrmInit> start(&window());
    QTimer::singleShot(0, start, [start] { start->close(); });
    clickConnect();
    EXPECT_FALSE(Windows::has<ui::FrmFrontend>() && Windows::get<ui::FrmFrontend>().isVisible());
    EXPECT_FALSE(child<QTimer>("Timer_end")->isActive());
    EXPECT_FALSE(window().isVisible());

    // Shown again, the window is loaded anew from its design values.
    window().show();
    EXPECT_EQ(news(), "<< Software Version V1.7 Rev06/2023 >>");
    EXPECT_FALSE(FrmInit::Connected());
    EXPECT_FALSE(child<QFrame>("frame_ip")->isVisible());
    EXPECT_EQ(child<QLabel>("Label_option5")->text(), "EXIT");
    // The design address, since the window was loaded again.
    EXPECT_EQ(child<QLineEdit>("txt_ip1")->text(), "192.168.4.1");
}

TEST_F(StartWindowTest, BackWorksWhileTheDeviceDoesNotAnswer) {
    answerDevice(30);
    // The device accepts and keeps silent until the test lets it answer (the limit only guards
    // against a hang); it is asked straight, not through the recorder that looks at the window.
    Windows::setServices(fakes.services(m_folder));
    fakes.downloader->hold(120000);
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    // Counts only ticks while a request is waiting; on the fifth, Back is clicked once.
    int turns = 0; // of the window's event loop while the device is asked
    bool backClicked = false;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (fakes.downloader->waiting() == 0 || backClicked)
            return;
        if (++turns == 5) {
            backClicked = true;
            child<ui::ClickableLabel>("Label_option5")->click();
        }
    });
    ticker.start();
    clickConnect();
    ticker.stop();
    EXPECT_TRUE(backClicked);
    // One request still waiting shows the connect returned before the device answered.
    EXPECT_EQ(fakes.downloader->waiting(), 1); // the connect returned while the device was silent
    EXPECT_FALSE(child<QFrame>("frame_ip")->isVisible());
    EXPECT_EQ(child<QLabel>("Label_option5")->text(), "EXIT");

    // The late answer changes nothing: the wait was abandoned with the panel.
    fakes.downloader->release();
    ASSERT_TRUE(waitFor([&] { return fakes.downloader->waiting() == 0; }));
    QCoreApplication::processEvents();
    // Only "/status" was ever asked: no set-up query follows the late answer.
    EXPECT_EQ(fakes.downloader->requests, QStringList{"http://" + kAddress + "/status"});
    EXPECT_TRUE(fakes.dialogs->log.empty());
    EXPECT_FALSE(FrmInit::Connected());
    EXPECT_EQ(news(), FrmInit::versionText());
    EXPECT_FALSE(Windows::has<ui::FrmFrontend>() && Windows::get<ui::FrmFrontend>().isVisible());
}

TEST_F(StartWindowTest, ClosingDuringSetUpLeavesTheClosedWindowAlone) {
    answerDevice(30);
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    QPointer<FrmInit> start(&window());
    // Closes the window when the third set-up query (agc_gain) is requested, the fourth URL in
    // all.
    m_recorder->onRequest = [start](const QString& url) {
        if (url.endsWith("var=agc_gain&val=0") && start)
            start->close();
    };
    clickConnect();
    ASSERT_FALSE(start.isNull());
    // The set-up stopped with the window, which kept the text it had.
    EXPECT_EQ(requestedUrls().size(), 4);
    // The status stays at the step the window was closed on.
    EXPECT_EQ(news(), "Setting Gain...");
    EXPECT_FALSE(Windows::has<ui::FrmFrontend>() && Windows::get<ui::FrmFrontend>().isVisible());
    EXPECT_FALSE(child<QTimer>("Timer_end")->isActive());
}

TEST_F(StartWindowTest, DestroyingWindowsDuringSetUpIsSafe) {
    answerDevice(30);
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    QPointer<FrmInit> start(&window());
    // All windows are destroyed when the quality query is requested.
    m_recorder->onRequest = [](const QString& url) {
        if (url.endsWith("var=quality&val=16"))
            Windows::destroyAll();
    };
    child<QPushButton>("cmd_preview")->click();
    // The start window itself was deleted during its own connect.
    EXPECT_TRUE(start.isNull());
    EXPECT_FALSE(Windows::has<ui::FrmFrontend>());
    EXPECT_FALSE(FrmInit::Connected()); // the set-up stopped with the windows
}

TEST_F(StartWindowTest, ActivatingStartWindowCancelsTheHiding) {
    answerDevice(30);
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    clickConnect();
    // The successful connect started the hiding timer.
    ASSERT_TRUE(child<QTimer>("Timer_end")->isActive());
    // The hiding waits for as long as the activations take on a busy machine.
    child<QTimer>("Timer_end")->start(600000);
    // Activation is waited for with a 5 s limit; platforms that never activate windows skip the
    // test.
    if (!waitFor([&] { return Windows::get<ui::FrmFrontend>().isActiveWindow(); }, 5000))
        GTEST_SKIP() << "this platform does not activate windows";
    window().activateWindow();
    if (!waitFor([&] { return window().isActiveWindow(); }, 5000))
        GTEST_SKIP() << "this platform does not activate windows";
    // Activating the start window stopped the timer, so it stays visible.
    EXPECT_FALSE(child<QTimer>("Timer_end")->isActive());
    EXPECT_TRUE(window().isVisible());
}

TEST_F(StartWindowTest, AcquisitionWindowClosedBeforeTheTickKeepsStartWindowShown) {
    answerDevice(30);
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    clickConnect();
    ASSERT_TRUE(child<QTimer>("Timer_end")->isActive());
    // Closing the acquisition window before the 500 ms tick.
    Windows::get<ui::FrmFrontend>().close();
    // The timer stops and the start window stays on screen.
    ASSERT_TRUE(waitFor([&] { return !child<QTimer>("Timer_end")->isActive(); }));
    // Never a program without a window on the screen.
    EXPECT_TRUE(window().isVisible());
}

TEST_F(StartWindowTest, DestroyingWindowsDuringConnectIsSafe) {
    answerDevice(30);
    // Pauses run the event loop, so the destruction below happens inside the connect.
    fakes.clock->processEventsInPause = true;
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    QPointer<FrmInit> start(&window());
    // Posted with no receiver object, so it runs even though the windows it destroys are gone by
    // then.
    QTimer::singleShot(0, [] { Windows::destroyAll(); });
    child<QPushButton>("cmd_preview")->click();
    EXPECT_TRUE(start.isNull());
    EXPECT_FALSE(Windows::has<ui::FrmFrontend>());
}

TEST_F(StartWindowTest, SecondClickWhileConnectingIsIgnored) {
    answerDevice(30);
    // Pauses run the event loop, so the posted second click arrives while the first connect is
    // still running.
    fakes.clock->processEventsInPause = true;
    window().show();
    openPanel();
    child<QLineEdit>("txt_ip1")->setText(kAddress);
    auto* button = child<QPushButton>("cmd_preview");
    QTimer::singleShot(0, button, [button] { button->click(); });
    button->click();
    // Only one "/status" request, so the second click started no connect of its own.
    EXPECT_EQ(requestedUrls().count("http://" + kAddress + "/status"), 1);
    EXPECT_TRUE(FrmInit::Connected());
}

// ---- about box -----------------------------------------------------------------------------

TEST_F(StartWindowTest, AboutBoxShowsVersionText) {
    // The about box is taken from the same registry; no start window is needed.
    ui::FrmAbout& about = Windows::get<ui::FrmAbout>();
    about.show();
    auto* version = about.findChild<QLabel*>("Label_Version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "<< Software Version V1.7 Rev06/2023 >>");
    // Closing and showing again keeps the same version text.
    about.close();
    about.show();
    EXPECT_EQ(version->text(), "<< Software Version V1.7 Rev06/2023 >>");
}

} // namespace
