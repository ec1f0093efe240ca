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

// The end of a run of the acquisition page: its Stop, the live tick that converts, analyses and
// draws each new frame, and the status a run leaves when it ends.

namespace {

constexpr int kOrange = colourValue(255, 165, 0);

const QString kProcessingError = QStringLiteral("Image processing error");
const QString kTrackerError = QStringLiteral("Error procesing files");

// The status of a run that reached its deadline before its analysis reached its end, with the
// cause when the frames stopped coming: the logger when it ended before the run length, the
// device when its frames stopped well before the end. Short, so that the status line shows it
// whole; shorter still when frames the logger could not fetch are said beside it (`framesLost`).
QString overdueText(std::int32_t analysed, std::int64_t limit, std::int32_t newestFrame,
                    bool loggerEndedEarly, bool framesLost) {
    if (loggerEndedEarly)
        return QStringLiteral("Run ended: the logger stopped after frame ") +
               QString::number(std::max(newestFrame, 0));
    if (newestFrame + acquisition::kStallSeconds < limit) {
        if (newestFrame <= 0)
            return QStringLiteral("Run ended: no frame came from the device");
        return QStringLiteral("Run ended: no frame from the device after frame ") +
               QString::number(newestFrame);
    }
    return (framesLost ? QStringLiteral("Run ended: analysed to frame ")
                       : QStringLiteral("Run ended at its time limit: analysed to frame ")) +
           QString::number(analysed) + QStringLiteral(" of ") + QString::number(limit);
}

// The frames a run's logger could not fetch, as runs of consecutive numbers ("21–29, 40"),
// the first few runs only.
QString frameRuns(const std::vector<std::int32_t>& frames) {
    constexpr int kRunsShown = 4;
    QStringList runs;
    for (std::size_t i = 0; i < frames.size();) {
        std::size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1)
            ++j;
        if (runs.size() == kRunsShown) {
            runs << QStringLiteral("…");
            break;
        }
        runs << (j == i ? QString::number(frames[i])
                        : QString::number(frames[i]) + QStringLiteral("–") +
                              QString::number(frames[j]));
        i = j + 1;
    }
    return runs.join(QStringLiteral(", "));
}

// The status of a run that ended with frames its logger could not fetch: "Run ended: the
// logger could not fetch 9 frames: 21–29"; beside what an overdue run's status says, in short:
// "Run ended: analysed to frame 50 of 60; 9 frames not fetched: 21–29", and so beside a Stop's
// status. Empty when every frame came.
QString lostFramesText(const std::vector<std::int32_t>& lost, const QString& overdue) {
    if (lost.empty())
        return overdue;
    const QString count = QString::number(lost.size()) +
                          (lost.size() == 1 ? QStringLiteral(" frame") : QStringLiteral(" frames"));
    if (overdue.isEmpty())
        return QStringLiteral("Run ended: the logger could not fetch ") + count +
               QStringLiteral(": ") + frameRuns(lost);
    return overdue + QStringLiteral("; ") + count + QStringLiteral(" not fetched: ") +
           frameRuns(lost);
}

} // namespace

// ---- Stop ------------------------------------------------------------------------------------

void AcquisitionRunController::endRunProcesses() {
    HandlerGuard guard(m_life);
    m_lampOffFailure.clear();
    const std::uint64_t visit = m_pageVisit;
    // The run's converted frames go also when the window is destroyed while the end waits:
    // deleting them needs nothing of the window.
    const QString img =
        m_pipeline.cursor().runFolder.isEmpty() ? QString() : m_pipeline.imgFolder();
    const QString prefix = acquisition::framePrefix(m_runAddress);
    const auto deleteConvertedFrames = [img, prefix] {
        if (!img.isEmpty())
            acquisition::deleteConvertedFrames(img, prefix);
    };
    // The logger drops its fetch and ends by itself; its end is awaited beside the window.
    m_loggerEnding = true;
    m_pipeline.stopLogger(this, [this] {
        m_loggerEnding = false;
        announceStopEnded();
    });
    m_pipeline.finishHelpers([&guard] { return guard.ownerAlive(); });
    if (!guard.ownerAlive()) {
        deleteConvertedFrames();
        return;
    }
    // The lamp of the run's own device, whatever the address box holds by now.
    bool lampOff = true;
    if (m_c.chk_stimulus->isChecked() && !m_runAddress.isEmpty()) {
        const auto client = m_client;
        const QString address = m_runAddress;
        lampOff = client->SetAutoLamp(address, false) == 1;
        if (!guard.ownerAlive()) {
            deleteConvertedFrames();
            return;
        }
        m_services.clock->pause(100);
        if (!guard.ownerAlive()) {
            deleteConvertedFrames();
            return;
        }
        lampOff = client->SetAutoLamp(address, false) == 1 || lampOff;
        if (!guard.ownerAlive()) {
            deleteConvertedFrames();
            return;
        }
        if (!lampOff)
            m_lampOffFailure = QStringLiteral("The automatic lamp of ") + address +
                               QStringLiteral(" could not be switched off");
    }
    m_c.chk_stimulus->setEnabled(true);
    deleteConvertedFrames();
    if (!lampOff) {
        // A device left on its automatic lamp changes the light of whatever comes next.
        if (visit == m_pageVisit)
            reportStatus(m_lampOffFailure);
        m_services.dialogs->message(m_lampOffFailure);
    }
}

void AcquisitionRunController::sayFramesNotFetchedOnceLoggerEnded(bool runWasOn) {
    const QString runFolder = m_pipeline.cursor().runFolder;
    if (!runWasOn || !m_lampOffFailure.isEmpty() || runFolder.isEmpty())
        return;
    const QString stopped = m_c.lbl_messages->text();
    sayEndOnceLoggerEnded(runFolder, [stopped](const std::vector<std::int32_t>& lost) {
        return lostFramesText(lost, stopped);
    });
}

void AcquisitionRunController::sayEndOnceLoggerEnded(const QString& runFolder,
                                                     const EndText& endText) {
    const auto shown = [this] {
        return m_c.frame_messages->isHidden() ? QString() : m_c.lbl_messages->text();
    };
    const QString said = shown();
    const std::uint64_t visit = m_pageVisit;
    const auto say = [this, runFolder, endText, shown, said, visit] {
        // Nothing is drawn over a page left meanwhile, over a run started meanwhile, nor over
        // a status that went or changed.
        if (!m_life.alive() || visit != m_pageVisit || m_running || shown() != said)
            return;
        const QString text = endText(formats::failedCapturesOfRun(runFolder.toStdString()));
        if (!text.isEmpty() && text != said)
            reportStatus(text);
    };
    // The logger logs the fetch it drops as it ends: its log is read once it has ended.
    if (!stopping())
        say();
    else
        connect(this, &AcquisitionRunController::stopEnded, this, say, Qt::SingleShotConnection);
}

void AcquisitionRunController::announceStopEnded() {
    if (!stopping())
        emit stopEnded();
}

bool AcquisitionRunController::askToStopRun() {
    HandlerGuard guard(m_life);
    if (!m_running && !m_cycle.cycleMode)
        return true;
    const bool stop = m_services.dialogs->question(QStringLiteral("Stop Acquisition?"));
    if (!guard.alive() || !stop)
        return false;
    m_c.lbl_stimated->hide();
    stopAcquisitionRun();
    return guard.ownerAlive();
}

void AcquisitionRunController::stopAcquisitionRun() {
    {
        HandlerGuard guard(m_life, "stop");
        if (!guard.entered() || !guard.ownerAlive())
            return;
        m_c.cmdPlay->setText(QStringLiteral("Start"));
        m_c.lbl_back2->setEnabled(true);
        unlockCycleControls(true);
        m_c.Timeracq->stop();
        m_c.Timer_cycle->stop();
        // Handlers that wait now (a start, a tick, the scheduler) end when they resume.
        m_life.renew();
        m_cycle.cycleMode = false;
        m_cycle.cycleNumber = 0;
        m_running = false;
        endRunProcesses();
        if (!guard.ownerAlive())
            return;
    }
    announceStopEnded();
}

void AcquisitionRunController::EndCycleRun() {
    {
        HandlerGuard guard(m_life, "stop");
        if (!guard.entered() || !guard.ownerAlive())
            return;
        m_c.cmdPlay->setText(QStringLiteral("Stop Cycles"));
        m_c.lbl_back2->setEnabled(true);
        m_c.Timeracq->stop();
        m_running = false;
        endRunProcesses();
        if (!guard.ownerAlive())
            return;
    }
    announceStopEnded();
}

// ---- Live pipeline ---------------------------------------------------------------------------

void AcquisitionRunController::stopOnProcessingError(const QString& reason) {
    m_c.Timeracq->stop();
    reportStatus(reason);
    m_services.dialogs->message(kProcessingError);
}

void AcquisitionRunController::LiveProcessingTick() {
    HandlerGuard guard(m_life, "LiveProcessingTick");
    if (!guard.entered() || !guard.ownerAlive())
        return;
    const std::int64_t elapsed = m_pipeline.elapsedSeconds();
    if (!m_running) {
        m_c.Timeracq->stop();
        return;
    }
    const bool onlyImages = m_c.chk_onlyimg->isChecked();
    if (!onlyImages && !analyseNewestFrames(guard))
        return;
    if (!m_running)
        return;

    const double limit = numberIn(m_c.txtlapse) * 60.0;
    const acquisition::RunEnd end = acquisition::decideRunEnd(static_cast<double>(elapsed), limit,
                                                              onlyImages, m_tracker.lastTimeMark);
    switch (end) {
    case acquisition::RunEnd::Running:
        showRunProgress(elapsed, limit, onlyImages);
        return;
    case acquisition::RunEnd::Waiting:
        showRunEnding();
        return;
    case acquisition::RunEnd::End:
    case acquisition::RunEnd::Overdue:
        break;
    }
    endRunAtItsTime(guard, end == acquisition::RunEnd::Overdue, limit);
}

bool AcquisitionRunController::analyseNewestFrames(const HandlerGuard& guard) {
    switch (m_pipeline.scheduleHelpers(m_c.mn_invariable->isChecked())) {
    case acquisition::LivePipeline::Step::Ok:
        break;
    case acquisition::LivePipeline::Step::ConverterNotStarted:
        stopOnProcessingError(QStringLiteral("The converter Dravel could not be started"));
        return false;
    case acquisition::LivePipeline::Step::FinderNotStarted:
        stopOnProcessingError(QStringLiteral("The finder Sirrex could not be started"));
        return false;
    }
    const std::int32_t r = TrackWormsLive(guard);
    if (!guard.ownerAlive())
        return false;
    if (r >= 0 && !m_pipeline.dropConvertedFrame(r)) {
        // Left in place, converted frames would fill the folder without a word.
        stopOnProcessingError(QStringLiteral("Cannot delete ") + m_pipeline.framePath(r, "pgm"));
        return false;
    }
    return true;
}

void AcquisitionRunController::showRunProgress(std::int64_t elapsed, double limit,
                                               bool onlyImages) {
    // A logger that ends before the run length (it ends by itself at the length) failed.
    if (m_pipeline.loggerPid() && static_cast<double>(elapsed + 1) < limit &&
        !m_pipeline.loggerRunning())
        m_loggerEndedEarly = true;
    m_c.lbl_time->setText(acquisition::elapsedText(elapsed));
    m_c.Picture_progress->box(0.0, 0.0, static_cast<double>(elapsed), 10.0, kOrange, true);
    // A device that stopped sending or a logger that ended is said while the run is on.
    const QString stall = m_pipeline.stallText(onlyImages);
    if (stall != m_stallShown) {
        if (stall.isEmpty())
            clearStatus();
        else
            reportStatus(stall);
        m_stallShown = stall;
    }
}

void AcquisitionRunController::showRunEnding() {
    m_c.lbl_time->setText(m_cycle.cycleMode
                              ? QStringLiteral("Ending[") + QString::number(m_cycle.cycleNumber) +
                                    QStringLiteral("]...")
                              : QStringLiteral("Ending..."));
}

void AcquisitionRunController::endRunAtItsTime(const HandlerGuard& guard, bool overdue,
                                               double limit) {
    m_c.Timeracq->stop();
    const std::int32_t newestFrame = acquisition::newestFrameNumber(
        m_pipeline.imgFolder(), acquisition::framePrefix(m_runAddress), QStringLiteral("jpg"));
    const QString runFolder = m_pipeline.cursor().runFolder;
    const int cycle = m_cycle.cycleNumber;
    const std::uint64_t visit = m_pageVisit;
    if (m_cycle.cycleMode) {
        EndCycleRun();
        // Nothing is drawn over the page that the operator went to meanwhile.
        if (!guard.ownerAlive() || visit != m_pageVisit)
            return;
        m_c.lbl_time->setText(QStringLiteral("End[") + QString::number(cycle) +
                              QStringLiteral("]"));
        m_c.Timer_cycle->start();
    } else {
        stopAcquisitionRun();
        if (!guard.ownerAlive() || visit != m_pageVisit)
            return;
        m_c.lbl_time->setText(QStringLiteral("Ended"));
    }
    m_stallShown.clear();
    sayRunEnded(runFolder, overdue, limit, newestFrame);
}

void AcquisitionRunController::sayRunEnded(const QString& runFolder, bool overdue, double limit,
                                           std::int32_t newestFrame) {
    if (!m_lampOffFailure.isEmpty()) {
        reportStatus(m_lampOffFailure);
        return;
    }
    // A record with a hole is said at its end, beside what the analysis reached.
    const EndText endText = [overdue, analysed = m_tracker.lastTimeMark,
                             limit = static_cast<std::int64_t>(limit), newestFrame,
                             loggerEndedEarly =
                                 m_loggerEndedEarly](const std::vector<std::int32_t>& lost) {
        return lostFramesText(lost, overdue ? overdueText(analysed, limit, newestFrame,
                                                          loggerEndedEarly, !lost.empty())
                                            : QString());
    };
    // What the analysis reached is said at once; the frames not fetched once they are known.
    const QString reached = endText({});
    if (reached.isEmpty())
        clearStatus();
    else
        reportStatus(reached);
    sayEndOnceLoggerEnded(runFolder, endText);
}

std::int32_t AcquisitionRunController::TrackWormsLive(const HandlerGuard& guard) {
    const double maxTravel = numberIn(m_c.txt_maxtravel);
    const results::DetectionBlock block =
        results::ReadWormBlock(m_pipeline.cursor().runFolder.toStdString(), m_tracker.reader);
    // A damaged block is tracked by its header's count; the first one of a run is said.
    if (!block.notice.empty())
        reportStatus(fromStd(block.notice));
    if (block.status == results::DetectionBlock::Status::Error ||
        block.status == results::DetectionBlock::Status::Skipped) {
        if (!m_processingErrorShown) {
            m_processingErrorShown = true;
            reportStatus(fromStd(block.error));
            m_services.dialogs->message(kTrackerError);
        }
        return -1;
    }
    if (!block.hasBlock() || block.timeMark < 0)
        return -1;
    const std::int32_t t = block.timeMark;
    m_c.label_frame->setText(QStringLiteral("#") + QString::number(t));
    m_lastTimeMark = t;
    const QString jpg = m_pipeline.framePath(t, "jpg");
    const bool frameThere = QFileInfo::exists(jpg);

    // The figures of the block are shown once its rows are in the trails file.
    std::optional<results::LiveLabels> labels;
    const results::LiveBlockResult result = results::trackLiveBlock(
        m_tracker, t, results::liveDetections(block), maxTravel, m_rectX1, m_rectY1,
        [&labels](results::LiveTrackerState& state) { labels = results::updateLiveLabels(state); });

    const QString trails = QDir(m_pipeline.cursor().runFolder)
                               .filePath(QString::fromLatin1(results::kWormTrailsFileName));
    const std::string error =
        results::writeLiveTrailRows(trails.toStdString(), result.rows, result.firstBlock);
    if (!error.empty() && !m_processingErrorShown) {
        m_processingErrorShown = true;
        reportStatus(QStringLiteral("Cannot write ") + trails);
        m_services.dialogs->message(kTrackerError);
        if (!guard.ownerAlive())
            return t;
    }
    if (labels)
        showLiveLabels({m_c.lbl_particle, m_c.lbl_distance, m_c.lbl_speed, m_c.Picture3}, *labels);
    if (result.trackLimitReached) {
        reportStatus(QString::fromLatin1(results::kTrackIdLimitMessage));
        m_services.dialogs->message(QString::fromLatin1(results::kTrackIdLimitMessage));
        if (!guard.ownerAlive())
            return t;
    }
    if (result.firstBlock) {
        if (frameThere)
            showLiveFrame({jpg, {}});
        return t;
    }

    for (const results::LiveSegment& s : result.trailMap)
        m_c.Picture_post->line(s.x1, s.y1, s.x2, s.y2, results::TrackColor(s.id));
    if (frameThere) {
        // The tracks go over their own frame once it is read.
        showLiveFrame({jpg, result.recentPath});
    } else {
        for (const results::LiveSegment& s : result.recentPath)
            m_c.Picture1->line(s.x1, s.y1, s.x2, s.y2, results::TrackColor(s.id));
    }
    m_c.Picture1->update();
    m_c.Picture_post->update();
    QCoreApplication::processEvents();
    return t;
}

void AcquisitionRunController::showLiveFrame(LiveFrame frame) {
    m_frameNext = std::move(frame);
    if (m_frameRead && m_frameRead->alive())
        return; // read when the frame being read now is shown
    readNextLiveFrame();
}

void AcquisitionRunController::readNextLiveFrame() {
    m_frameRead.reset();
    if (!m_frameNext)
        return;
    LiveFrame frame = std::move(*m_frameNext);
    m_frameNext.reset();
    // A stop, the page left or the window closed ends the read's guard: the frame is dropped.
    const auto read = std::make_shared<HandlerGuard>(m_life);
    m_frameRead = read;
    const QPointer<AcquisitionRunController> self(this);
    m_hooks.showImage(
        frame.jpg, [read] { return read->alive(); },
        [self, read, path = std::move(frame.recentPath)](bool shown) {
            if (!self || self->m_frameRead != read)
                return;
            if (shown) {
                for (const results::LiveSegment& s : path)
                    self->m_c.Picture1->line(s.x1, s.y1, s.x2, s.y2, results::TrackColor(s.id));
                self->m_c.Picture1->update();
            }
            self->readNextLiveFrame();
        });
}

} // namespace ui
