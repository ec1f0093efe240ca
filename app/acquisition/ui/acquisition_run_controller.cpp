#include "app/acquisition/ui/acquisition_run_controller.h"

#include "app/acquisition/run_files.h"
#include "app/acquisition/run_rules.h"
#include "app/device/device_client.h"
#include "app/device/logger_lock.h"
#include "app/device/names.h"
#include "app/device/program_folder.h"
#include "app/device/settings.h"
#include "app/device/training_boxes.h"
#include "app/results/live_block_reader.h"
#include "app/results/track_color.h"
#include "app/results/ui/result_views.h"
#include "app/results/worm_trails_file.h"
#include "app/widgets/background_work.h"
#include "app/widgets/box_values.h"
#include "app/widgets/clickable_label.h"
#include "app/widgets/picture_box.h"
#include "formats/numbers.h"
#include "formats/run_data_file.h"
#include "formats/speed_log.h"
#include "formats/training_file.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr int kPlateGray = colourValue(160, 160, 160);

} // namespace

AcquisitionRunController::AcquisitionRunController(const RunControls& controls,
                                                   std::shared_ptr<device::DeviceClient> client,
                                                   platform::Services services,
                                                   const Lifetime& window, RunHooks hooks,
                                                   QObject* parent)
    : QObject(parent), m_c(controls), m_client(std::move(client)), m_services(services),
      m_life(Lifetime::childOf(window)), m_hooks(std::move(hooks)), m_pipeline(services),
      m_autoconnectNetwork(defaultNetworkName()) {
    connect(m_c.cmdPlay, &QPushButton::clicked, this, &AcquisitionRunController::cmdPlayClick);
    connect(m_c.Timeracq, &QTimer::timeout, this, &AcquisitionRunController::LiveProcessingTick);
    connect(m_c.Timer_cycle, &QTimer::timeout, this, &AcquisitionRunController::CycleSchedulerTick);
    connect(m_c.chk_cycle, &QCheckBox::clicked, this, &AcquisitionRunController::ToggleCycleMode);
    connect(m_c.mn_autoconnect, &QAction::triggered, this,
            &AcquisitionRunController::AskAutoconnectNetwork);
    connect(m_c.txtlapse, &QLineEdit::textChanged, this, [this] { m_lapseChanged = true; });
    for (QLineEdit* box : {m_c.txtlapse, m_c.txt_mcycle, m_c.txt_ncycle})
        box->installEventFilter(this);
    // A status that the run left (its end, a stall) goes when the operator clicks it.
    m_c.frame_messages->installEventFilter(this);
    // The second press of a double-click on the button is no second click.
    m_c.cmdPlay->installEventFilter(this);
}

AcquisitionRunController::~AcquisitionRunController() {
    m_life.end();
}

QString AcquisitionRunController::defaultNetworkName() {
    return QStringLiteral("vermalux-device");
}

bool AcquisitionRunController::eventFilter(QObject* watched, QEvent* event) {
    // A box is checked when the operator leaves it for another control, not when a message
    // box, a menu or another program takes the focus away from the window for a while.
    const auto leftForAnotherControl = [event] {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    };
    if (event->type() == QEvent::FocusOut && m_life.alive() && leftForAnotherControl()) {
        if (watched == m_c.txtlapse)
            CheckAcquisitionLapse();
        else if (watched == m_c.txt_mcycle)
            CheckCyclePeriod();
        else if (watched == m_c.txt_ncycle)
            CheckCycleCount();
    } else if (watched == m_c.cmdPlay && event->type() == QEvent::MouseButtonDblClick) {
        return true;
    } else if (watched == m_c.frame_messages && event->type() == QEvent::MouseButtonPress &&
               !m_life.running("StartAcquisitionRun")) {
        clearStatus();
    }
    return QObject::eventFilter(watched, event);
}

QString AcquisitionRunController::deviceAddress() const {
    return m_c.txt_ip1->text();
}

device::DeviceClient AcquisitionRunController::waitingClient() const {
    return m_client->withRunner(requestsBesideWindow(m_life));
}

void AcquisitionRunController::abandonWaits() {
    ++m_pageVisit;
    m_life.renew();
}

void AcquisitionRunController::reportStatus(const QString& text) {
    m_c.lbl_messages->setText(text);
    m_c.frame_messages->show();
    m_c.lbl_messages->repaint();
}

void AcquisitionRunController::clearStatus() {
    m_stallShown.clear();
    m_c.frame_messages->hide();
}

void AcquisitionRunController::unlockCycleControls(bool unlocked) {
    m_c.txt_ncycle->setReadOnly(!unlocked);
    m_c.txt_mcycle->setReadOnly(!unlocked);
    m_c.chk_cycle->setEnabled(unlocked);
}

// ---- Start button ----------------------------------------------------------------------------

void AcquisitionRunController::cmdPlayClick() {
    if (m_life.running("cmdPlayClick"))
        return;
    const bool on = m_running || m_cycle.cycleMode;
    if (m_life.running("stop") && !on)
        return; // the run is being stopped already: that is what the press asks for
    if (deferPressWhileBusy(on))
        return;
    HandlerGuard guard(m_life, "cmdPlayClick");
    if (!guard.alive())
        return;
    clearStatus();
    if (m_running || m_cycle.cycleMode) {
        stopByPress(guard);
        return;
    }
    // A run that cannot work is refused before anything is sent or asked.
    const QString refusal = runRefusal();
    if (!refusal.isEmpty()) {
        m_services.dialogs->message(refusal);
        return;
    }
    if (!endEarlierLoggers(guard))
        return;
    // From here on, the operator leaving the page (or the window) ends the start where it
    // waits: nothing more is sent, asked or made.
    if (m_autoconnectOn && !joinAutoconnectNetwork(guard))
        return;
    if (!sendLampBeforeStart(guard))
        return;
    const QString answer = askAcquisitionName(guard);
    if (answer.isEmpty())
        return;
    m_cycle.baseName = answer;
    if (m_c.chk_cycle->isChecked()) {
        m_cycle.cycleNumber = 1;
        m_cycle.cycleMode = true;
        StartAcquisitionRun(acquisition::cycleRunName(answer, 1, numberIn(m_c.txt_mcycle)));
    } else {
        StartAcquisitionRun(answer);
    }
}

bool AcquisitionRunController::deferPressWhileBusy(bool on) {
    if (!m_life.running("StartAcquisitionRun") && !m_life.running("CycleSchedulerTick") &&
        !m_life.running("LiveProcessingTick") && !m_life.running("stop") && !m_loggerEnding)
        return false;
    // A press while a tick or a start waits is taken when that handler has returned (a Start
    // once the stopped logger has ended); more presses meanwhile count as that one press. A
    // "Stop" whose run has ended meanwhile starts no new run.
    if (!m_playDeferred) {
        m_playDeferred = true;
        QTimer::singleShot(50, this, [this, on] {
            m_playDeferred = false;
            if (on && !m_running && !m_cycle.cycleMode)
                return;
            cmdPlayClick();
        });
    }
    return true;
}

void AcquisitionRunController::stopByPress(const HandlerGuard& guard) {
    const bool series = m_cycle.cycleMode;
    const bool running = m_running;
    const std::int64_t elapsed = m_pipeline.elapsedSeconds();
    const std::uint64_t visit = m_pageVisit;
    m_c.lbl_stimated->hide();
    stopAcquisitionRun();
    // Nothing is drawn over the page that the operator went to meanwhile.
    if (!guard.ownerAlive() || visit != m_pageVisit)
        return;
    // The clock keeps the time the run was stopped at, and the status says why.
    if (running)
        m_c.lbl_time->setText(acquisition::elapsedText(elapsed));
    if (m_lampOffFailure.isEmpty())
        reportStatus(series ? QStringLiteral("Cycle series stopped")
                            : QStringLiteral("Acquisition stopped"));
    sayFramesNotFetchedOnceLoggerEnded(running);
}

bool AcquisitionRunController::joinAutoconnectNetwork(const HandlerGuard& guard) {
    const QString network = m_autoconnectNetwork;
    m_c.cmdPlay->setText(QStringLiteral("Setting ") + network);
    m_services.launcher->joinNetwork(network);
    m_services.clock->pause(1000);
    if (!guard.ownerAlive())
        return false;
    m_c.cmdPlay->setText(QStringLiteral("Start"));
    return guard.alive();
}

bool AcquisitionRunController::sendLampBeforeStart(const HandlerGuard& guard) {
    device::DeviceClient client = waitingClient();
    client.SetLamp(deviceAddress(), m_hooks.lampValue());
    return guard.alive(); // false: the window went, or was left, while the device was asked
}

QString AcquisitionRunController::askAcquisitionName(const HandlerGuard& guard) {
    m_c.txt_project->setText(
        acquisition::projectFolderName(device::SanitizeName(m_c.txt_project->text())));
    const QString answer =
        m_services.dialogs->input(QStringLiteral("Enter acquisition Name"),
                                  QStringLiteral("project ") + m_c.txt_project->text());
    if (!guard.ownerAlive())
        return QString();
    return answer;
}

namespace {

const QString kEarlierLoggerQuestion =
    QStringLiteral("The logger of an earlier run is still fetching frames. Stop it and start "
                   "the new run?");
const QString kEarlierLoggerRunning = QString::fromLatin1(device::kLoggerRunningMessage);

} // namespace

std::vector<std::int64_t> AcquisitionRunController::loggersRunning() const {
    return m_services.launcher->runningStarts(
        acquisition::pendrelCommand(m_services.programFolder, QString()).program);
}

bool AcquisitionRunController::loggerFetching() const {
    // The lock tells of a logger of any Vermalux on the folder, also of one whose Vermalux has
    // ended (crashed, killed).
    return !loggersRunning().empty() || device::loggerFetching(m_services.programFolder);
}

QString AcquisitionRunController::earlierLoggerRefusal() const {
    // Something at the old lock path counts as a held lock; while no logger holds the folder's
    // lock, that is what is named, not a logger the operator could not find.
    const QString oldLock = loggersRunning().empty()
                                ? device::oldLoggerLockRefusal(m_services.programFolder)
                                : QString();
    return oldLock.isEmpty() ? kEarlierLoggerRunning : oldLock;
}

bool AcquisitionRunController::endEarlierLoggers(const HandlerGuard& guard) {
    // Two loggers would ask the device for frames at once. Enter keeps the earlier run.
    if (!loggerFetching())
        return true;
    // Only the loggers this program started can be stopped from here: another program's logger
    // (or one whose program has ended) is refused without a question it could not honour.
    if (loggersRunning().empty()) {
        m_services.dialogs->message(earlierLoggerRefusal());
        return false;
    }
    const bool stop = m_services.dialogs->question(kEarlierLoggerQuestion,
                                                   platform::QuestionButtons::YesNoDefaultNo);
    if (!guard.ownerAlive() || !stop)
        return false;
    for (const std::int64_t pid : loggersRunning())
        m_services.launcher->stop(pid);
    if (!loggerFetching())
        return true;
    m_services.dialogs->message(earlierLoggerRefusal());
    return false;
}

QString AcquisitionRunController::runRefusal() const {
    const auto x1 = formats::toInt16(numberIn(m_c.txt_x1));
    const auto x2 = formats::toInt16(numberIn(m_c.txt_x2));
    const auto y1 = formats::toInt16(numberIn(m_c.txt_y1));
    const auto y2 = formats::toInt16(numberIn(m_c.txt_y2));
    const double plateSize = acquisition::runPlateSize(numberIn(m_c.txt_psize));
    QString refusal = acquisition::checkRunLength(numberIn(m_c.txtlapse));
    // A box the finder would read as another number is named before the area it may empty.
    if (refusal.isEmpty())
        refusal = device::trainingBoxesRefusal(device::trainingBoxTexts(m_c.txt_x1->window()));
    if (refusal.isEmpty())
        refusal = (x1 && x2 && y1 && y2)
                      ? acquisition::checkRunGeometry(*x1, *x2, *y1, *y2, plateSize)
                      : QString::fromLatin1(acquisition::kEmptyRectangle);
    if (refusal.isEmpty() &&
        !QFileInfo::exists(QDir(m_services.programFolder)
                               .filePath(QString::fromLatin1(formats::kTrainingFileName))))
        refusal = QString::fromLatin1(acquisition::kNoTraining);
    if (refusal.isEmpty())
        refusal = device::trainingRefusal(
            fromStd(formats::ReadTrainingOptions(m_services.programFolder.toStdString())));
    // The device's answers and the run data are stored in the program folder: one that cannot
    // be written is named, rather than a device that was never asked.
    if (refusal.isEmpty())
        refusal = device::programFolderWriteRefusal(m_services.programFolder);
    return refusal;
}

bool AcquisitionRunController::StartAcquisitionRun(const QString& typedName) {
    HandlerGuard guard(m_life, "StartAcquisitionRun");
    if (!guard.entered() || !guard.alive() || m_running)
        return false;
    // A stop that came while this start waited, or the window's close, ends it.
    auto stopped = [&] { return !guard.alive(); };

    // Checks that keep a run from dividing by zero or running without a training.
    const QString refusal = runRefusal();
    if (!refusal.isEmpty()) {
        m_services.dialogs->message(refusal);
        return false;
    }
    device::HeldLoggerLock lock;
    if (!takeLoggerLock(lock))
        return false;
    const RunArea area = readRunArea();
    // A stop, "< Back" or a close abandons the requests' wait.
    device::DeviceClient client = waitingClient();
    // The run's device: every request of the run, its frames' names and its end go to this
    // address, whatever the box holds later.
    const QString address = deviceAddress();

    if (!probeDevice(client, address, guard))
        return false;
    if (!switchLampsOn(client, address, guard))
        return false;
    const QString folderName = showRunName(typedName);
    m_acquisitionMode = m_c.trackingMode->isChecked() ? formats::kAcquisitionModeTracking
                                                      : formats::kAcquisitionModeMicrobeam;
    const QString projectFolder = runProjectFolder();
    const acquisition::RunFolder folder = createRunFolder(projectFolder, folderName);
    if (!folder.error.isEmpty())
        return false;
    markRunOn(folder.path, address);
    resetLiveViews(area);
    m_c.lbl_back2->setEnabled(false);
    QString error = prepareRunFiles(projectFolder, folder.path);

    m_services.clock->pause(500);
    if (stopped())
        return false;
    startRunClock(folder.path);
    if (error.isEmpty())
        error = saveRunData(address, folder.path);
    if (error.isEmpty())
        error = startLogger(lock, folder.path);
    if (!error.isEmpty()) {
        endFailedStart(error, guard);
        return false;
    }
    m_services.clock->pause(100);
    if (stopped())
        return false;
    // The acquisition tick.
    m_c.Timeracq->setInterval(900);
    m_c.Timeracq->start();
    return true;
}

bool AcquisitionRunController::takeLoggerLock(device::HeldLoggerLock& lock) {
    // Never two loggers at once. The logger's lock is the run's from here on: another start on
    // this program folder is refused before it makes, writes or sends anything, and so is this
    // one while another holds it.
    if (loggerFetching()) {
        m_services.dialogs->message(earlierLoggerRefusal());
        return false;
    }
    if (QString lockError; !lock.take(m_services.programFolder, &lockError)) {
        m_services.dialogs->message(lockError);
        return false;
    }
    return true;
}

AcquisitionRunController::RunArea AcquisitionRunController::readRunArea() const {
    RunArea area;
    area.lapse = numberIn(m_c.txtlapse);
    area.x1 = *formats::toInt16(numberIn(m_c.txt_x1));
    area.x2 = *formats::toInt16(numberIn(m_c.txt_x2));
    area.y1 = *formats::toInt16(numberIn(m_c.txt_y1));
    area.y2 = *formats::toInt16(numberIn(m_c.txt_y2));
    area.plateSize = acquisition::runPlateSize(numberIn(m_c.txt_psize));
    return area;
}

bool AcquisitionRunController::probeDevice(device::DeviceClient& client, const QString& address,
                                           const HandlerGuard& guard) {
    m_c.lbl_messages->setText(QStringLiteral("Connecting to ") + address + QStringLiteral("..."));
    m_c.frame_messages->show();
    m_c.frame_messages->repaint();
    if (client.QueryStatus(address) != 1) {
        if (!guard.alive())
            return false;
        m_c.frame_messages->hide();
        m_services.dialogs->message(device::kIpErrorMessage);
        return false;
    }
    return guard.alive();
}

bool AcquisitionRunController::switchLampsOn(device::DeviceClient& client, const QString& address,
                                             const HandlerGuard& guard) {
    // The lamp, and the automatic lamp with the light stimulus.
    client.SetLamp(address, m_hooks.lampValue());
    m_services.clock->pause(100);
    if (!guard.alive())
        return false;
    m_c.chk_stimulus->setEnabled(false);
    if (m_c.chk_stimulus->isChecked())
        client.SetAutoLamp(address, true);
    if (!guard.alive()) {
        // Stopped: the box is the operator's again; closed: there is no box any more.
        if (guard.ownerAlive())
            m_c.chk_stimulus->setEnabled(true);
        return false;
    }
    return true;
}

QString AcquisitionRunController::showRunName(const QString& typedName) {
    m_c.Frame_report->hide();
    m_c.frame_messages->hide();
    const QString name = device::SanitizeName(typedName);
    m_c.lbl_stimated->setText(QStringLiteral("Acq_Name: [") + name + QStringLiteral("]"));
    const QString folderName = acquisition::acquisitionFolderName(m_services.clock->now(), name);
    m_c.lbl_stimated->show();
    return folderName;
}

QString AcquisitionRunController::runProjectFolder() const {
    return QDir(m_services.programFolder)
        .filePath(acquisition::projectFolderName(device::SanitizeName(m_c.txt_project->text())));
}

acquisition::RunFolder AcquisitionRunController::createRunFolder(const QString& projectFolder,
                                                                 const QString& folderName) {
    acquisition::RunFolder folder = acquisition::createAcquisitionFolder(projectFolder, folderName);
    if (!folder.error.isEmpty()) {
        m_c.chk_stimulus->setEnabled(true);
        m_services.dialogs->message(folder.error);
    }
    return folder;
}

void AcquisitionRunController::markRunOn(const QString& runFolder, const QString& address) {
    // The run is on; the live tracker starts afresh.
    m_c.cmdPlay->setText(QStringLiteral("Stop"));
    unlockCycleControls(false);
    m_running = true;
    m_processingErrorShown = false;
    m_stallShown.clear();
    m_runAddress = address;
    m_pipeline.startRun(runFolder, m_runAddress, QString());
    m_runFolder = runFolder;
}

void AcquisitionRunController::resetLiveViews(const RunArea& area) {
    // Pixels per mm, result views, progress bar.
    if (numberIn(m_c.txt_psize) != area.plateSize)
        m_c.txt_psize->setText(QStringLiteral("35"));
    const double width = area.x2 - area.x1;
    const double height = area.y2 - area.y1;
    m_tracker.reset(width / area.plateSize, height / area.plateSize);
    m_rectX1 = area.x1;
    m_rectY1 = area.y1;
    m_lastTimeMark = 0;
    m_loggerEndedEarly = false;
    prepareResultViews(width, height, area.lapse);
}

QString AcquisitionRunController::prepareRunFiles(const QString& projectFolder,
                                                  const QString& runFolder) {
    // Settings and training copies.
    const QString programFolder = m_services.programFolder;
    m_hooks.saveSettings();
    QString error = acquisition::copyTrainingFiles(programFolder, runFolder);
    if (error.isEmpty())
        error = acquisition::copyTrainingFiles(programFolder, projectFolder);
    // Fresh position and shapes files, the option string from the copied training.
    acquisition::removeStaleRunFiles(runFolder);
    if (error.isEmpty())
        error = acquisition::createShapesFile(runFolder);
    std::string optionsError;
    m_trainingOptions =
        fromStd(formats::ReadTrainingOptions(runFolder.toStdString(), &optionsError));
    if (error.isEmpty() && !QFileInfo::exists(QDir(runFolder).filePath(
                               QString::fromLatin1(formats::kTrainingFileName))))
        error = QString::fromLatin1(acquisition::kNoTraining);
    if (error.isEmpty() && !optionsError.empty())
        error = fromStd(optionsError);
    return error;
}

void AcquisitionRunController::startRunClock(const QString& runFolder) {
    // The frame cursors and the start time, with the training's options.
    m_pipeline.startRun(runFolder, m_runAddress, m_trainingOptions);
    if (m_cycle.cycleNumber < 2)
        m_cycle.cycleStartTime = m_pipeline.cursor().runStart;
}

QString AcquisitionRunController::saveRunData(const QString& address, const QString& runFolder) {
    device::RunDataValues values;
    values.deviceIp = address;
    values.startText = device::runStartText(m_pipeline.cursor().runStart);
    values.runLength = m_c.txtlapse->text();
    values.acquisitionMode = m_acquisitionMode;
    return device::SaveRunData(m_services.programFolder, runFolder, values);
}

QString AcquisitionRunController::startLogger(device::HeldLoggerLock& lock,
                                              const QString& runFolder) {
    // It holds the program folder's logger lock for its whole life, so that every Vermalux on
    // the folder knows of it, even after this one has gone.
    QString error;
    const acquisition::CommandLine pendrel =
        acquisition::pendrelCommand(m_services.programFolder, runFolder);
    m_pipeline.setLoggerPid(device::startLoggerHoldingLock(m_services, lock, pendrel.program,
                                                           pendrel.arguments, &error));
    lock.release(); // the logger holds it from now on
    return error;
}

void AcquisitionRunController::endFailedStart(const QString& error, const HandlerGuard& guard) {
    // Nothing of the run can be logged: back to idle, with the reason.
    const bool series = m_cycle.cycleMode;
    stopAcquisitionRun();
    if (!guard.ownerAlive())
        return; // the window went while the end waited
    if (!series)
        m_cycle = CycleState{};
    m_services.dialogs->message(error);
}

void AcquisitionRunController::prepareResultViews(double width, double height, double lapse) {
    m_c.cmdreport->setEnabled(true);
    m_c.frame_results->show();
    m_c.Picture_post->cls();
    m_c.Picture_post->setScale(-0.15 * width, -0.15 * height, 1.15 * width, 1.15 * height);
    const double radius = std::sqrt(width * width + height * height) / 3.0;
    m_c.Picture_post->circle(width / 2.0, height / 2.0, radius, kPlateGray);
    m_c.lbl_speed->setText(QString());
    m_c.lbl_distance->setText(QString());
    m_c.lbl_particle->setText(QString());
    m_c.Picture3->cls();
    m_c.Picture_progress->setScale(0.0, 0.0, lapse > 0.0 ? lapse * 60.0 : 1.0, 10.0);
    m_c.Picture_progress->cls();
}

} // namespace ui
