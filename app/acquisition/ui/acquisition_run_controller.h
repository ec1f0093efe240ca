#pragma once
// The acquisition page of a window: the start button, the start and the end of a live run, the
// live tick (the pipeline of converter and finder, the live tracker), the cycle scheduler, the
// cycle checks and the Wi-Fi autoconnect option, and the live views (frame with tracks, trail
// map, result labels, speed chart, progress bar). It receives the controls it works on and
// what it needs of its window, and connects to the controls itself.

#include "app/acquisition/live_pipeline.h"
#include "app/results/live_labels.h"
#include "app/results/live_tracker.h"
#include "app/widgets/control_factory.h"
#include "app/widgets/handler_guard.h"
#include "platform/services.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace acquisition {
struct RunFolder;
}

namespace device {
class DeviceClient;
class HeldLoggerLock;
}

namespace ui {

class ClickableLabel;
class PictureBox;

struct RunControls {
    // The acquisition page.
    QLineEdit* txtlapse = nullptr;
    QCheckBox* chk_stimulus = nullptr;
    QCheckBox* chk_cycle = nullptr;
    QFrame* shape_cycle = nullptr;
    QLineEdit* txt_ncycle = nullptr;
    QLabel* lbl_everycycle = nullptr;
    QLineEdit* txt_mcycle = nullptr;
    QLabel* lbl_mcycle = nullptr;
    QCheckBox* chk_onlyimg = nullptr;
    QLabel* lbl_stimated = nullptr;
    ClickableLabel* lbl_back2 = nullptr;
    QPushButton* cmdPlay = nullptr;
    QTimer* Timeracq = nullptr;
    QTimer* Timer_cycle = nullptr;
    QAction* mn_autoconnect = nullptr;
    QAction* mn_invariable = nullptr;
    // What a run reads from the set-up page.
    QLineEdit* txt_ip1 = nullptr;
    QLineEdit* txt_project = nullptr;
    QRadioButton* trackingMode = nullptr; // `Opt_acq(0)`
    QLineEdit* txt_x1 = nullptr;
    QLineEdit* txt_x2 = nullptr;
    QLineEdit* txt_y1 = nullptr;
    QLineEdit* txt_y2 = nullptr;
    QLineEdit* txt_psize = nullptr;
    QLineEdit* txt_maxtravel = nullptr;
    // The live views.
    QFrame* frame_messages = nullptr;
    QLabel* lbl_messages = nullptr;
    PictureBox* Picture1 = nullptr;
    PictureBox* Picture_post = nullptr;
    PictureBox* Picture_progress = nullptr;
    QLabel* lbl_time = nullptr;
    QLabel* label_frame = nullptr;
    QGroupBox* frame_results = nullptr;
    QGroupBox* Frame_report = nullptr;
    QPushButton* cmdreport = nullptr;
    QLabel* lbl_particle = nullptr;
    QLabel* lbl_distance = nullptr;
    QLabel* lbl_speed = nullptr;
    PictureBox* Picture3 = nullptr;
};

// What a run asks of its window.
struct RunHooks {
    // The lamp value of the window's light level.
    std::function<int()> lampValue;
    // Reads a frame beside the window and shows it in the picture once it is read, the picture
    // as it is staying shown meanwhile; then calls the last argument with whether it was shown.
    // Dropped (nothing shown, nothing called) once the window is gone or the second argument
    // says it is no longer wanted.
    std::function<void(const QString&, std::function<bool()>, std::function<void(bool)>)> showImage;
    // Saves the device address and the configuration into the program folder.
    std::function<void()> saveSettings;
    // Connects to the device again before a cycle's run (the window's set-up, mode 2).
    std::function<int(int)> connectDevice;
};

// The acquisition page `frm_acquire` of the acquisition window, built into the window's
// controls of the same names (`c`) over the client area; hidden.
template <class C> void makeAcquisitionPage(C& c, QWidget* client) {
    c.frm_acquire =
        makeGroup(client, "frm_acquire", QStringLiteral("Acquisition"), QRect(643, 86, 284, 297));
    QWidget* a = c.frm_acquire;
    c.frame_acquisition = makeGroup(a, "frame_acquisition", QString(), QRect(28, 30, 227, 134));
    QWidget* q = c.frame_acquisition;
    c.Label_acqlapse =
        makeLabel(q, "Label_acqlapse", QStringLiteral("Time"), QRect(23, 40, 34, 20));
    c.txtlapse = makeEdit(q, "txtlapse", QStringLiteral("5"), QRect(57, 40, 40, 22));
    c.Label_minutes =
        makeLabel(q, "Label_minutes", QStringLiteral("minutes"), QRect(98, 40, 45, 20));
    c.chk_stimulus =
        makeCheck(q, "chk_stimulus", QStringLiteral("Light Stimulus"), QRect(136, 13, 79, 20));
    c.shape_cycle = makeShape(q, "shape_cycle", QRect(11, 74, 204, 47));
    c.chk_cycle = makeCheck(q, "chk_cycle", QStringLiteral("cycle"), QRect(23, 87, 91, 20));
    c.txt_ncycle = makeEdit(q, "txt_ncycle", QStringLiteral("12"), QRect(125, 40, 34, 22));
    c.lbl_everycycle =
        makeLabel(q, "lbl_everycycle", QStringLiteral("times"), QRect(159, 40, 45, 20));
    c.txt_mcycle = makeEdit(q, "txt_mcycle", QStringLiteral("30"), QRect(102, 87, 34, 22));
    c.lbl_mcycle = makeLabel(q, "lbl_mcycle", QStringLiteral("min"), QRect(136, 87, 23, 20));
    c.chk_onlyimg = makeCheck(q, "chk_onlyimg", QStringLiteral("RToff"), QRect(159, 87, 45, 20));
    c.chk_onlyimg->setToolTip(QStringLiteral("only image recording. Without RT processing"));
    c.chk_onlyimg->hide();
    c.lbl_stimated =
        makeLabel(a, "lbl_stimated", QStringLiteral("estimated total reading time = ##m"),
                  QRect(0, 166, 284, 20));
    c.lbl_stimated->setAlignment(Qt::AlignCenter); // spans the frame; its text stays inside
    c.lbl_back2 = makeClickable(a, "lbl_back2", QStringLiteral("< Back"), QRect(28, 252, 114, 20));
    c.cmdPlay = makeButton(a, "cmdPlay", QStringLiteral("Start"), QRect(142, 238, 114, 45));
    c.frm_acquire->hide();
}

class AcquisitionRunController : public QObject {
    Q_OBJECT
public:
    AcquisitionRunController(const RunControls& controls,
                             std::shared_ptr<device::DeviceClient> client,
                             platform::Services services, const Lifetime& window, RunHooks hooks,
                             QObject* parent);
    ~AcquisitionRunController() override;

    // True while a live run is on.
    bool acquisitionRunning() const { return m_running; }
    // True while the end of a run (Stop, the end of a run or of a cycle's run) is under way,
    // waiting on the device, the logger or the helpers. stopEnded() says when it is over.
    bool stopping() const { return m_life.running("stop") || m_loggerEnding; }
    // Ends a live run or a whole cycle series: logger stopped, automatic lamp off when it was
    // switched on, the run's converted frames deleted, the window idle again.
    void stopAcquisitionRun();
    // While a run or a cycle series is on, asks "Stop Acquisition?" and on Yes stops it wholly
    // (as Stop does). True when nothing is on (any more); false when the operator keeps the run
    // or the window went meanwhile.
    bool askToStopRun();
    // The operator left the page: a start that waits (on the device, on a pause) ends there,
    // sending, making and starting nothing more.
    void abandonWaits();

    // ---- Handlers (connected to the controls; public for tests) ----------------------------
    void cmdPlayClick();
    // Starts one run named `name` (typed name, or a cycle's run name). False when nothing was
    // started (refused, or the device did not answer).
    bool StartAcquisitionRun(const QString& name);
    // Ends one run of a cycle series; the series stays armed for the scheduler.
    void EndCycleRun();
    void LiveProcessingTick();
    // The cycle series (acquisition_cycles.cpp).
    void CycleSchedulerTick();
    void ToggleCycleMode();
    void AskAutoconnectNetwork();
    void CheckCyclePeriod();
    void CheckCycleCount();
    void CheckAcquisitionLapse();

    // ---- Page state ------------------------------------------------------------------------
    // `txtlapse` was edited since its last check.
    bool LapseChanged() const { return m_lapseChanged; }
    void setLapseChanged(bool changed) { m_lapseChanged = changed; }
    // Join a Wi-Fi network before each start and cycle, and its name.
    bool autoconnectOn() const { return m_autoconnectOn; }
    QString autoconnectNetwork() const { return m_autoconnectNetwork; }
    void setAutoconnect(bool on, const QString& network) {
        m_autoconnectOn = on;
        m_autoconnectNetwork = network;
    }
    static QString defaultNetworkName();
    // The folder of the current or last run (the report frame reports it).
    QString runFolder() const { return m_runFolder; }
    void setRunFolder(const QString& folder) { m_runFolder = folder; }
    // Time mark of the last frame the live tracker handled.
    std::int32_t lastTimeMark() const { return m_lastTimeMark; }
    void setLastTimeMark(std::int32_t mark) { m_lastTimeMark = mark; }

    // ---- Run state (read by tests) ---------------------------------------------------------
    struct CycleState {
        bool cycleMode = false;
        int cycleNumber = 0;
        QString baseName;
        QDateTime cycleStartTime;
    };
    const CycleState& cycleState() const { return m_cycle; }
    const acquisition::LiveFrameCursor& frameCursor() const { return m_pipeline.cursor(); }
    const results::LiveTrackerState& tracker() const { return m_tracker; }
    std::optional<std::int64_t> loggerPid() const { return m_pipeline.loggerPid(); }
    QString trainingOptions() const { return m_trainingOptions; }

signals:
    // The end of a run that was under way is over (stopping() turned false): the logger has
    // ended, the lamp and the converted frames are seen to.
    void stopEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Why a run cannot start (length, analysis area, plate size, training), or empty.
    QString runRefusal() const;
    // Loggers started by this program (by any window) that still run.
    std::vector<std::int64_t> loggersRunning() const;
    // A logger fetches frames for the program folder: one this program started, or any
    // holding the folder's logger lock.
    bool loggerFetching() const;
    // Why a start is refused while loggerFetching(): the logger's, or the old lock path's.
    QString earlierLoggerRefusal() const;
    // Asks (No as the default) to stop the loggers of earlier runs that still run; true when
    // none runs (any more).
    bool endEarlierLoggers(const HandlerGuard& guard);
    // The steps of cmdPlayClick. A step that waits says whether the press goes on.
    // A press while another handler waits is taken once it has returned: true when deferred.
    bool deferPressWhileBusy(bool on);
    // Stop: the run or the cycle series ends, and the status says so.
    void stopByPress(const HandlerGuard& guard);
    bool joinAutoconnectNetwork(const HandlerGuard& guard);
    bool sendLampBeforeStart(const HandlerGuard& guard);
    // The name typed for the run; empty when none was, or the window went meanwhile.
    QString askAcquisitionName(const HandlerGuard& guard);
    // The steps of StartAcquisitionRun. A step that waits says whether the start goes on: false
    // when it was refused (and said so), or stopped or closed meanwhile.
    struct RunArea {
        double lapse = 0.0;
        std::int16_t x1 = 0;
        std::int16_t x2 = 0;
        std::int16_t y1 = 0;
        std::int16_t y2 = 0;
        double plateSize = 0.0;
    };
    // Takes the program folder's logger lock for the run; false (said) when a logger fetches.
    bool takeLoggerLock(device::HeldLoggerLock& lock);
    // The run length and the analysis area of the boxes (runRefusal() has checked them).
    RunArea readRunArea() const;
    bool probeDevice(device::DeviceClient& client, const QString& address,
                     const HandlerGuard& guard);
    bool switchLampsOn(device::DeviceClient& client, const QString& address,
                       const HandlerGuard& guard);
    // Shows the run's name; the name of its folder.
    QString showRunName(const QString& typedName);
    QString runProjectFolder() const;
    // The run's folder; when it cannot be made, its error, said.
    acquisition::RunFolder createRunFolder(const QString& projectFolder, const QString& folderName);
    void markRunOn(const QString& runFolder, const QString& address);
    void resetLiveViews(const RunArea& area);
    // Settings, training copies, fresh run files and the training's options: empty, or why the
    // run cannot be logged.
    QString prepareRunFiles(const QString& projectFolder, const QString& runFolder);
    void startRunClock(const QString& runFolder);
    QString saveRunData(const QString& address, const QString& runFolder);
    // Starts the logger, which takes the lock over: empty, or why it did not start.
    QString startLogger(device::HeldLoggerLock& lock, const QString& runFolder);
    void endFailedStart(const QString& error, const HandlerGuard& guard);
    // The live tracker's step: one block of the position file; its time mark or -1.
    std::int32_t TrackWormsLive(const HandlerGuard& guard);
    // A frame of the run and the recent tracks drawn over it.
    struct LiveFrame {
        QString jpg;
        std::vector<results::LiveSegment> recentPath;
    };
    // Shows the frame beside the window. One frame is read at a time: one asked for meanwhile
    // waits for that read, and a newer one takes its place.
    void showLiveFrame(LiveFrame frame);
    void readNextLiveFrame();
    void prepareResultViews(double width, double height, double lapseMinutes);
    // Stops the logger and the helper programs of the run, the automatic lamp, and deletes the
    // run's converted frames (the common end of StopAcquisitionRun and EndCycleRun).
    void endRunProcesses();
    // Adds to the status of a Stop the frames the stopped run's logger could not fetch, read
    // from its log once the logger has ended (nothing when no run was on).
    void sayFramesNotFetchedOnceLoggerEnded(bool runWasOn);
    // The end status of a run, given the frames its logger could not fetch.
    using EndText = std::function<QString(const std::vector<std::int32_t>&)>;
    // Says the end status of the run of `runFolder` once its logger has ended (at once when
    // no end is under way), the frames not fetched read from its log then: the logger logs
    // the fetch it drops as it ends. Nothing is said over a page left, a run started, or a
    // status that went or changed meanwhile.
    void sayEndOnceLoggerEnded(const QString& runFolder, const EndText& endText);
    // Emits stopEnded() when no end is under way any more.
    void announceStopEnded();
    void unlockCycleControls(bool unlocked);
    // The status text over the picture; hidden again by the next action of the operator.
    void reportStatus(const QString& text);
    void clearStatus();
    // Stops the tick of a run whose frames cannot be processed, with the reason.
    void stopOnProcessingError(const QString& reason);
    // The steps of LiveProcessingTick.
    // Starts the converter and the finder on the newest frames, tracks the block the finder
    // wrote and deletes its converted frame. False when the tick ends here: the run stopped
    // on an error, or the window went while a message was shown.
    bool analyseNewestFrames(const HandlerGuard& guard);
    // Before the run length: the clock, the progress bar and a stall of the device or logger.
    void showRunProgress(std::int64_t elapsed, double limitSeconds, bool onlyImages);
    // Past the run length while the last frames are analysed: "Ending...".
    void showRunEnding();
    // Ends the run (or the cycle's run) whose time is over and says how it ended; the last
    // step of the tick.
    void endRunAtItsTime(const HandlerGuard& guard, bool overdue, double limitSeconds);
    // The end status of a run that ended at its time: what the analysis reached when it was
    // overdue at once, and the frames its logger could not fetch once the logger has ended.
    void sayRunEnded(const QString& runFolder, bool overdue, double limitSeconds,
                     std::int32_t newestFrame);
    QString deviceAddress() const;
    // The client for the requests of the handler that calls it: their wait is abandoned when
    // the run is stopped, the page left or the window closed meanwhile.
    device::DeviceClient waitingClient() const;
    void showDuration();

    RunControls m_c;
    std::shared_ptr<device::DeviceClient> m_client;
    platform::Services m_services;
    Lifetime m_life;
    RunHooks m_hooks;
    acquisition::LivePipeline m_pipeline;
    bool m_running = false;
    CycleState m_cycle;
    QString m_trainingOptions;
    QString m_runAddress; // the run's device: its frames' names, its requests and its end
    QString m_lampOffFailure; // why the automatic lamp stayed on at the last end, or empty
    int m_acquisitionMode = 0;
    results::LiveTrackerState m_tracker;
    double m_rectX1 = 0.0;
    double m_rectY1 = 0.0;
    bool m_autoconnectChecked = false;
    bool m_processingErrorShown = false;
    bool m_playDeferred = false; // a press is waiting for the busy handler to return
    QString m_stallShown;        // the stall status shown now, if any
    // The frame read now, alive while its read is wanted (a stop or a page left ends it), and
    // the newest frame that waits for it.
    std::shared_ptr<HandlerGuard> m_frameRead;
    std::optional<LiveFrame> m_frameNext;
    // The logger ended before the run length.
    bool m_loggerEndedEarly = false;
    // A stopped logger has not ended yet.
    bool m_loggerEnding = false;
    // Counts the times the operator left the page: what a handler that waited would draw for
    // a page left meanwhile is not drawn.
    std::uint64_t m_pageVisit = 0;

    bool m_lapseChanged = false;
    bool m_autoconnectOn = false;
    QString m_autoconnectNetwork;
    QString m_runFolder;
    std::int32_t m_lastTimeMark = 0;
};

} // namespace ui
