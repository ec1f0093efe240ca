/*
 * Runs the reprocessing commands on stored acquisition folders and keeps each folder's previous
 * results recoverable while new ones are made. Each command first validates the folder with
 * checkAcquisition and holds the program folder through the BatchRunner. It then begins an attempt
 * with resetOutputs and starts a batch script. It ends the attempt with endAttempt on success, or
 * with putBack or withPutBack on failure. Mass commands loop over the selected items: they poll
 * each batch through waitForBatch, turn its status into an AcquisitionOutcome with outcomeOf, and
 * release the runner once after the loop. The routes rerun instead pairs prepareReprocessRoutes
 * with endReprocessRoutes through a temporary copy of the trails.
 */
#include "app/acquisition/reprocess.h"

#include "app/acquisition/run_files.h"
#include "formats/device_address.h"
#include "formats/numbers.h"
#include "formats/regular_file.h"
#include "formats/run_data_file.h"
#include "formats/save_file.h"
#include "formats/text_lines.h"
#include "formats/training_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace acquisition {

namespace {

// Joins with a single '/' and no cleaning, so a trailing slash on `folder` yields a doubled
// separator in the path.
QString inFolder(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name;
}

// Returns nullopt and fills `*error` with the reader's reason on failure; `error` must not be
// null, and it is left untouched on success.
std::optional<QByteArray> readWhole(const QString& path, QString* error) {
    std::string bytes, reason;
    if (!formats::readRegularFile(path.toStdString(), bytes, reason)) {
        *error = QString::fromStdString(reason);
        return std::nullopt;
    }
    return QByteArray::fromStdString(bytes);
}

// Copies source over target; the target is replaced whole or not at all.
QString copyWhole(const QString& source, const QString& target) {
    // Returns an empty string on success; otherwise the message from formats::copyFileAtomic.
    return QString::fromStdString(
        formats::copyFileAtomic(source.toStdString(), target.toStdString()));
}

// Copies `source` under a new temporary name beside `target`, put into `temporary`.
QString copyBeside(const QString& source, const QString& target, QString* temporary) {
    // Reads the whole source into memory first, so a source that cannot be read leaves no
    // temporary file behind.
    QString error;
    const auto bytes = readWhole(source, &error);
    if (!bytes)
        return error;
    *temporary = QString::fromStdString(formats::temporaryNameFor(target.toStdString()));
    QFile file(*temporary);
    // NewOnly makes the open fail if a file with the temporary name already exists, so an existing
    // file is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + file.errorString();
    // A short write counts as a failure just like a failed flush. The error text is captured
    // before the sync and the close, which may change it.
    bool written = file.write(*bytes) == bytes->size() && file.flush();
    QString reason = file.errorString();
    // Synced: once renamed into place, it is whole after a power cut as well.
    if (written && !formats::syncFile(file.handle())) {
        written = false;
        reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    file.close();
    // On any failure the temporary file is removed and `*temporary` is cleared. A caller holding
    // that name, such as RoutesPreparation::previousTrails, then sees that nothing was kept.
    if (!written || file.error() != QFileDevice::NoError) {
        error = QStringLiteral("Cannot write ") + target + QStringLiteral(": ") +
                (written ? file.errorString() : reason);
        QFile::remove(*temporary);
        temporary->clear();
        return error;
    }
    return {};
}

// What the program's writers, killed on the way, left beside the files of an acquisition under
// their temporary names. Called with the program folder held, after any attempt was undone.
void removeLeftTemporaries(const QString& folder) {
    // Passes the base names whose leftover temporaries may be deleted: trails, trails backup,
    // original trails, shapes, training, descriptor and the not-analysed note.
    formats::removeLeftTemporaries(folder.toStdString(),
                                   {kTrailsFile.toStdString(), kTrailsBackupFile.toStdString(),
                                    kOriginalTrailsName, std::string(kShapesFileName),
                                    formats::kTrainingFileName, formats::kDescriptorFileName,
                                    kNotAnalysedNoteName});
}

QString canonical(const QString& folder) {
    // canonicalFilePath is empty for a path that does not exist; the fallback is the cleaned
    // absolute path. Two spellings of one folder, such as "proj/A1" and "proj/x/../A1", then
    // compare equal.
    const QString path = QFileInfo(folder).canonicalFilePath();
    return path.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : path;
}

// The Sirrex options of a folder's training.dat; a missing or unreadable file is an error.
QString trainingOptionsOf(const QString& folder, QString* options) {
    // The existence check comes first so that a missing training.dat gets its own message naming
    // the path; the reader is given only the folder.
    const QString path = inFolder(folder, QString::fromLatin1(formats::kTrainingFileName));
    if (!QFileInfo::exists(path))
        return QStringLiteral("No training file ") + path;
    std::string error;
    *options = QString::fromStdString(formats::ReadTrainingOptions(folder.toStdString(), &error));
    return QString::fromStdString(error);
}

// Maps a batch status to a result. Finished becomes Done, with a message only when frames were not
// analysed. EndedEarly and Stopped carry the batch's own message. Any other state, including
// Running after waitForBatch ran out of polls, becomes TimedOut.
AcquisitionOutcome outcomeOf(const QString& item, const BatchStatus& status, int maxPolls) {
    AcquisitionOutcome outcome;
    outcome.item = item;
    outcome.frame = status.frame;
    switch (status.state) {
    case BatchStatus::State::Finished:
        outcome.result = AcquisitionOutcome::Result::Done;
        if (!status.notAnalysed.empty())
            outcome.message = item + QStringLiteral(": ") + notAnalysedMessage(status.notAnalysed);
        break;
    case BatchStatus::State::EndedEarly:
        outcome.result = AcquisitionOutcome::Result::EndedEarly;
        outcome.message = item + QStringLiteral(": ") + status.message;
        break;
    case BatchStatus::State::Stopped:
        outcome.result = AcquisitionOutcome::Result::Stopped;
        outcome.message = item + QStringLiteral(": ") + status.message;
        break;
    default:
        outcome.result = AcquisitionOutcome::Result::TimedOut;
        // With the defaults, 600 polls × 100 ms / 1000 gives "not finished within 60 s". The
        // division is integral, so fractions of a second are dropped.
        outcome.message = item + QStringLiteral(": not finished within ") +
                          QString::number(maxPolls * kBatchPollMs / 1000) +
                          QStringLiteral(" s, stopped after frame ") +
                          QString::number(status.frame) + QStringLiteral(" of ") +
                          QString::number(kBatchLastFrame);
        break;
    }
    return outcome;
}

// Builds a Skipped outcome whose frame stays 0 and whose message is prefixed with the item name.
AcquisitionOutcome skipped(const QString& item, const QString& why) {
    AcquisitionOutcome outcome;
    outcome.item = item;
    outcome.result = AcquisitionOutcome::Result::Skipped;
    outcome.message = item + QStringLiteral(": ") + why;
    return outcome;
}

void tell(const BatchHooks& hooks, const QString& text) {
    if (hooks.status)
        hooks.status(text);
}

// A missing keepGoing hook means the run never stops on the operator's request.
bool goingOn(const BatchHooks& hooks) {
    return !hooks.keepGoing || hooks.keepGoing();
}

} // namespace

// Reads nothing but the run data and the frame listing; it never writes to the folder.
AcquisitionCheck checkAcquisition(const QString& folder, const QString& windowAddress) {
    AcquisitionCheck check;
    if (!QFileInfo(folder).isDir()) {
        check.error =
            QStringLiteral("The acquisition folder ") + folder + QStringLiteral(" does not exist");
        return check;
    }
    const QString runData = inFolder(folder, QString::fromLatin1(formats::kRunDataFileName));
    std::string error;
    std::optional<formats::RunData> data;
    // The window's address is used only when rundata.dat is absent; when the file exists, its
    // address wins even if the window holds another.
    if (!QFileInfo::exists(runData) && !windowAddress.isEmpty()) {
        data.emplace();
        data->deviceAddress = windowAddress.toStdString();
    } else {
        data = formats::readRunData(folder.toStdString(), &error);
    }
    // readRunData may fail without a reason, for example when the file is absent and no window
    // address was given; the fallback message then says the address is unknown.
    if (!data) {
        check.error = error.empty() ? QStringLiteral("No run data file ") + runData +
                                          QStringLiteral(": the device address of the frames "
                                                         "is unknown")
                                    : QString::fromStdString(error);
        return check;
    }
    // checkDeviceAddress returns an empty string for an accepted address and a reason otherwise.
    const std::string refused = formats::checkDeviceAddress(data->deviceAddress);
    if (!refused.empty()) {
        check.error = runData + QStringLiteral(": ") + QString::fromStdString(refused);
        return check;
    }
    check.deviceAddress = QString::fromStdString(data->deviceAddress);
    // deviceAddress and frames are filled even when no frame is found, but callers must go by
    // `error` alone.
    check.frames = storedFrames(folder, check.deviceAddress);
    if (check.frames.empty())
        check.error = QStringLiteral("No stored frame from 0 to 300 in ") +
                      inFolder(folder, QStringLiteral("img")) + QStringLiteral(" (") +
                      framePrefix(check.deviceAddress) + QStringLiteral("N.jpg)");
    return check;
}

bool hasUnfinishedAttempt(const QString& folder) {
    return hasSetAside(folder);
}

// The original xy_worms copy begun by resetOutputs is cancelled before the set-aside results are
// returned.
QString abandonAttempt(const QString& folder) {
    cancelOriginalCopy(inFolder(folder, QString::fromLatin1(kOriginalWormsName)));
    return putResultsBack(folder);
}

QString finishAttempt(const QString& folder, const std::vector<std::int32_t>& notAnalysed) {
    return keepNewResults(folder, notAnalysed);
}

namespace {

// A message of an attempt that ends here, with why its put-back failed, if it did.
QString withPutBack(const QString& folder, const QString& error) {
    // The put-back's failure is appended with "; ", so both errors reach the operator; if the
    // put-back succeeds, `error` is returned unchanged.
    if (QString failed = abandonAttempt(folder); !failed.isEmpty())
        return error + QStringLiteral("; ") + failed;
    return error;
}

} // namespace

// Returns a message tail that always starts with "; ". It is the put-back's error, or a note
// saying whether putResultsBack ended by keeping the new results or by restoring the previous
// ones.
QString putBack(const QString& folder) {
    cancelOriginalCopy(inFolder(folder, QString::fromLatin1(kOriginalWormsName)));
    bool kept = false;
    const QString error = putResultsBack(folder, &kept);
    if (!error.isEmpty())
        return QStringLiteral("; ") + error;
    return kept ? QStringLiteral("; the new results were kept")
                : QStringLiteral("; the previous results were put back");
}

// `*complete` is cleared first and set true only after finishAttempt succeeds, so each early
// return reports an incomplete attempt.
QString endAttempt(const QString& folder, const std::vector<std::int32_t>& notAnalysed,
                   bool* complete, bool tracked) {
    if (complete)
        *complete = false;
    // With no attempt set aside there is nothing to put back, so the trails checks are skipped and
    // finishAttempt runs directly.
    if (hasUnfinishedAttempt(folder)) {
        // A tracker that did not finish, or wrote no trails, did not finish the attempt either.
        if (!tracked)
            return QStringLiteral("The tracker did not finish ") + kTrailsFile + putBack(folder);
        if (!QFileInfo::exists(inFolder(folder, kTrailsFile)))
            return QStringLiteral("The tracker wrote no ") + kTrailsFile + putBack(folder);
    }
    if (QString error = finishAttempt(folder, notAnalysed); !error.isEmpty())
        return error;
    if (complete)
        *complete = true;
    return notAnalysedMessage(notAnalysed);
}

// The order matters: undo any leftover attempt, clear writer temporaries, take the once-only
// original copies, set the results aside, then write the shapes file. Each failure before
// setResultsAside leaves the folder as it was.
QString resetOutputs(const QString& folder) {
    // What an attempt cut short left (the program ended under it) is put back first.
    if (QString error = abandonAttempt(folder); !error.isEmpty())
        return error;
    removeLeftTemporaries(folder);
    // The first results ever replaced (those recorded live) are kept once, for good; the
    // position file, which may be large, is copied beside the window.
    const QString trails = inFolder(folder, kTrailsFile);
    const QString trailsCopy = inFolder(folder, QString::fromLatin1(kOriginalTrailsName));
    // The trails are copied only from a regular file that is not a symlink, and only while no
    // original copy exists. A second reprocess therefore never overwrites the first copy.
    if (QFileInfo(trails).isFile() && !QFileInfo(trails).isSymLink() &&
        !QFileInfo::exists(trailsCopy)) {
        if (QString error = copyWhole(trails, trailsCopy); !error.isEmpty())
            return error;
    }
    const QString wormsCopy = inFolder(folder, QString::fromLatin1(kOriginalWormsName));
    if (QString error = beginOriginalCopy(inFolder(folder, kWormsFile), wormsCopy); !error.isEmpty())
        return error;
    // The results are set aside, not deleted, until the new ones are whole.
    if (QString error = setResultsAside(folder); !error.isEmpty()) {
        // The set-aside failed, so only the begun worms copy needs undoing; the trails original
        // copy is kept for good.
        cancelOriginalCopy(wormsCopy);
        return error;
    }
    if (QString error = createShapesFile(folder); !error.isEmpty())
        return withPutBack(folder, error);
    return {};
}

// Runs every check that changes nothing first: the acquisition, whether the runner can start, and
// the training options. A failure at any of them leaves the folder untouched.
QString startFindReprocess(BatchRunner& runner, const QString& programFolder,
                           const QString& acquisitionFolder, bool roundShape,
                           const QString& windowAddress) {
    const AcquisitionCheck check = checkAcquisition(acquisitionFolder, windowAddress);
    if (!check.error.isEmpty())
        return check.error;
    if (QString busy = runner.readyForNext(); !busy.isEmpty())
        return busy;
    QString options;
    if (QString error = trainingOptionsOf(programFolder, &options); !error.isEmpty())
        return error;
    FindBatchInput input{programFolder, acquisitionFolder, check.deviceAddress,
                         options,       roundShape,        check.frames};
    // The outputs are reset only once the batch holds the program folder and is written; a
    // reset that fails has put back what it set aside, or said why not.
    bool reset = false;
    // `reset` is read after start returns. If start failed before the callback ran, it stays false
    // and nothing is put back. If the callback succeeded and start then failed, the attempt is
    // undone.
    const QString error = runner.start(findBatchScript(input), [&] {
        const QString refused = resetOutputs(acquisitionFolder);
        reset = refused.isEmpty();
        // Leftover partial frames are removed even when the reset was refused.
        removeLeftPartialFrames(inFolder(acquisitionFolder, QStringLiteral("img")),
                                framePrefix(check.deviceAddress));
        return refused;
    });
    if (!error.isEmpty() && reset)
        return withPutBack(acquisitionFolder, error);
    return error;
}

std::optional<PixelsPerMm> pixelsPerMm(const QString& x1, const QString& x2, const QString& y1,
                                       const QString& y2, const QString& plateSize,
                                       PlateSizeRule rule) {
    // Parses the leading number of a box and keeps it only if it fits a signed 16-bit integer.
    auto whole = [](const QString& text) {
        return formats::toInt16(formats::leadingNumber(text.toStdString()));
    };
    const auto left = whole(x1);
    const auto right = whole(x2);
    const auto top = whole(y1);
    const auto bottom = whole(y2);
    if (!left || !right || !top || !bottom)
        return std::nullopt;
    // The difference is taken in double and must itself fit 16 bits: x1 "-30000" and x2 "30000"
    // give 60000, which fails. A zero or negative width is not refused.
    const auto across = formats::toInt16(static_cast<double>(*right) - *left);
    const auto down = formats::toInt16(static_cast<double>(*bottom) - *top);
    if (!across || !down)
        return std::nullopt;
    PixelsPerMm result;
    double size = 0.0;
    // Real: "60.5" is above 60 and becomes 35. Whole: 60 is kept and 61 is replaced, as are values
    // below 10.
    if (rule == PlateSizeRule::Real) {
        size = formats::leadingNumber(plateSize.toStdString());
        result.plateSizeReplaced = size < 10.0 || size > 60.0;
    } else {
        const auto value = whole(plateSize);
        if (!value)
            return std::nullopt;
        size = *value;
        result.plateSizeReplaced = *value < 10 || *value >= 61;
    }
    if (result.plateSizeReplaced)
        size = 35.0;
    // Example: x1 "10", x2 "710", plate "35" give across = 700 / 35 = 20 pixels per mm.
    result.across = *across / size;
    result.down = *down / size;
    return result;
}

std::optional<TrainingSource> rememberTrainingSource(const QString& projectFolder,
                                                     const QStringList& selectedItems) {
    // A multiple selection, an empty one, or ".." alone gives no source.
    if (selectedItems.size() != 1 || selectedItems.front() == QLatin1String(kParentItem))
        return std::nullopt;
    return TrainingSource{selectedItems.front(), inFolder(projectFolder, selectedItems.front())};
}

// Returns at once when the batch is not Running at the start. The hooks run after every poll, and
// a stop request is honoured only while the batch still runs.
BatchStatus waitForBatch(BatchRunner& runner, platform::Clock& clock, const BatchHooks& hooks,
                         int maxPolls) {
    BatchStatus status = runner.status();
    for (int round = 0; round < maxPolls && status.state == BatchStatus::State::Running; ++round) {
        clock.pause(kBatchPollMs);
        status = runner.poll();
        if (hooks.progress)
            hooks.progress(status);
        if (status.state == BatchStatus::State::Running && !goingOn(hooks)) {
            runner.stop();
            // After stop the runner's fresh status is returned, not the last polled one, so the
            // outcome reflects the stop.
            return runner.status();
        }
    }
    if (status.state == BatchStatus::State::Running) {
        // Out of time: the next batch must not start under this one.
        const BatchStatus reached = status;
        runner.stop();
        return reached;
    }
    return status;
}

std::vector<AcquisitionOutcome> applyTrainingToSelection(const platform::Services& services,
                                                         BatchRunner& runner,
                                                         const TrainingSource& source,
                                                         const QString& projectFolder,
                                                         const QStringList& selectedItems,
                                                         bool roundShape, const BatchHooks& hooks,
                                                         const QString& windowAddress) {
    std::vector<AcquisitionOutcome> outcomes;
    const QString training = QString::fromLatin1(formats::kTrainingFileName);
    const QString descriptor = QString::fromLatin1(formats::kDescriptorFileName);
    // Without a training.dat in the source, nothing is held, copied or reported, and the returned
    // list is empty.
    if (!QFileInfo(inFolder(source.folder, training)).isFile())
        return outcomes;
    // Computed once: the source folder's canonical form, to recognise the source among the
    // selected items.
    const QString sourceFolder = canonical(source.folder);
    for (const QString& item : selectedItems) {
        if (item == QLatin1String(kParentItem))
            continue;
        if (!goingOn(hooks))
            break;
        const QString folder = inFolder(projectFolder, item);
        tell(hooks, item);
        const AcquisitionCheck check = checkAcquisition(folder, windowAddress);
        if (!check.error.isEmpty()) {
            outcomes.push_back(skipped(item, check.error));
            continue;
        }
        // The program folder is held before anything of the acquisition changes.
        if (const QString busy = runner.hold(); !busy.isEmpty()) {
            outcomes.push_back(skipped(item, busy));
            continue;
        }
        // The source's own folder is not copied onto itself. When the source has no
        // descriptor.dat, the target's existing one stays in place.
        if (canonical(folder) != sourceFolder) {
            QString error =
                copyWhole(inFolder(source.folder, training), inFolder(folder, training));
            if (error.isEmpty() && QFileInfo::exists(inFolder(source.folder, descriptor)))
                error =
                    copyWhole(inFolder(source.folder, descriptor), inFolder(folder, descriptor));
            if (!error.isEmpty()) {
                outcomes.push_back(skipped(item, error));
                continue;
            }
        }
        QString options;
        // The options come from the acquisition's training.dat, which is the copy just made unless
        // the item is the source itself.
        if (QString error = trainingOptionsOf(folder, &options); !error.isEmpty()) {
            outcomes.push_back(skipped(item, error));
            continue;
        }
        FindBatchInput input{
            services.programFolder, folder, check.deviceAddress, options, roundShape, check.frames};
        bool reset = false;
        if (QString error = runner.start(findBatchScript(input),
                                         [&] {
                                             const QString refused = resetOutputs(folder);
                                             reset = refused.isEmpty();
                                             return refused;
                                         });
            !error.isEmpty()) {
            // A start that failed after its reset succeeded also has the attempt undone, and the
            // put-back result is appended to the message.
            outcomes.push_back(skipped(item, reset ? withPutBack(folder, error) : error));
            continue;
        }
        const BatchStatus status = waitForBatch(runner, *services.clock, hooks);
        AcquisitionOutcome outcome = outcomeOf(item, status, kMaxPollsPerAcquisition);
        tell(hooks, item + QStringLiteral(" Tracking..."));
        if (outcome.result == AcquisitionOutcome::Result::Done) {
            bool finished = true;
            // `finished` defaults to true, so a folder without xy_image.bin or without a track
            // hook is not treated as a failed tracker. endAttempt still requires the trails file
            // while an attempt is open.
            if (QFileInfo::exists(inFolder(folder, kImageFile)) && hooks.track) {
                finished = hooks.track(folder);
                outcome.tracked = true;
            }
            bool complete = false;
            const QString ended = endAttempt(folder, status.notAnalysed, &complete, finished);
            // An attempt that could not be completed downgrades Done to EndedEarly, with
            // endAttempt's text as the message.
            if (!complete)
                outcome.result = AcquisitionOutcome::Result::EndedEarly;
            if (!ended.isEmpty())
                outcome.message = item + QStringLiteral(": ") + ended;
        } else {
            // A batch that did not finish leaves the attempt open; it is ended here and the
            // put-back note is appended to the outcome's message.
            outcome.message += putBack(folder);
        }
        if (hooks.clearProgress)
            hooks.clearProgress();
        outcomes.push_back(outcome);
    }
    // Only now is the program folder's lock given up, after the last item or the stop.
    runner.release();
    return outcomes;
}

RoutesPreparation prepareReprocessRoutes(const QString& folder) {
    RoutesPreparation preparation;
    // An empty or missing folder returns track false with an empty message, which means do
    // nothing.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return preparation;
    // A reprocess cut short (the program ended under it) is undone first.
    if (QString error = abandonAttempt(folder); !error.isEmpty()) {
        preparation.message = error;
        return preparation;
    }
    removeLeftTemporaries(folder);
    if (!QFileInfo::exists(inFolder(folder, kImageFile))) {
        preparation.message =
            QStringLiteral("Image backgroung file not found. Please reprocess acquisition");
        return preparation;
    }
    const QString original = inFolder(folder, QString::fromLatin1(kOriginalTrailsName));
    // As in resetOutputs, the first trails ever replaced are copied once; a failure stops the
    // rerun before the backup copy.
    if (QFileInfo(inFolder(folder, kTrailsFile)).isFile() && !QFileInfo::exists(original))
        preparation.message = copyWhole(inFolder(folder, kTrailsFile), original);
    // Trails over detections that miss frames never replace the backup of complete ones.
    const QString trails = inFolder(folder, kTrailsFile);
    const QString backup = inFolder(folder, kTrailsBackupFile);
    // With the not-analysed note present, the current trails come from incomplete detections, so
    // no copy is made and previousTrails stays empty.
    if (preparation.message.isEmpty() && QFileInfo::exists(trails) &&
        !QFileInfo::exists(inFolder(folder, QString::fromLatin1(kNotAnalysedNoteName)))) {
        // A folder under the backup's name could never be replaced once the trails are new.
        if (QFileInfo(backup).isDir() && !QFileInfo(backup).isSymLink())
            preparation.message = QStringLiteral("Cannot write ") + backup;
        else
            preparation.message = copyBeside(trails, backup, &preparation.previousTrails);
    }
    // The tracker may run only when every step above succeeded and left no message.
    preparation.track = preparation.message.isEmpty();
    return preparation;
}

QString endReprocessRoutes(const QString& previousTrails, RoutesEnd end) {
    // An empty name means prepareReprocessRoutes kept nothing, so there is nothing to end.
    if (previousTrails.isEmpty())
        return {};
    const QString folder = QFileInfo(previousTrails).path();
    const QByteArray from = QFile::encodeName(previousTrails);
    // The tracker wrote nothing, so the trails in place are still the previous ones and the copy
    // is dropped.
    if (end == RoutesEnd::NotWritten) {
        ::unlink(from.constData());
        return {};
    }
    // Whole: the copy becomes worm_trails.bak. Partial: it replaces the incomplete new trails in
    // worm_trails.csv.
    const QString target =
        inFolder(folder, end == RoutesEnd::Whole ? kTrailsBackupFile : kTrailsFile);
    if (::rename(from.constData(), QFile::encodeName(target).constData()) != 0) {
        const QString error = QStringLiteral("Cannot write ") + target + QStringLiteral(": ") +
                              QString::fromLocal8Bit(std::strerror(errno));
        // The copy may be the only one left of the previous trails: it stays, under a name
        // that no clean-up takes when the temporary one cannot be given up.
        QString kept = previousTrails;
        const QString named = inFolder(folder, QString::fromLatin1(kPreviousTrailsName));
        // renameNoReplace returns an empty string on success; if the name is taken, the copy keeps
        // its temporary name and the message names that path.
        if (formats::renameNoReplace(previousTrails.toStdString(), named.toStdString()).empty())
            kept = named;
        formats::syncFolder(folder.toStdString());
        return error + QStringLiteral("; the previous trails are still in ") + kept;
    }
    // The folder is synced so that the rename survives a power cut; the sync's own message, if
    // any, is the result.
    return QString::fromStdString(formats::syncFolder(folder.toStdString()));
}

bool seedZStack(platform::Launcher& launcher, const QString& programFolder,
                const QString& acquisitionFolder, const QString& deviceAddress,
                const std::vector<std::int32_t>& frames) {
    // Frames are taken in the order given. Only the first one between 0 and 10 is tried, since
    // each path through the loop body returns.
    for (const std::int32_t n : frames) {
        if (n < 0 || n > 10)
            continue;
        const QString jpg = framePath(acquisitionFolder, deviceAddress, n, QStringLiteral("jpg"));
        const QString pgm = framePath(acquisitionFolder, deviceAddress, n, QStringLiteral("pgm"));
        const CommandLine dravel = dravelCommand(programFolder, pgm, jpg);
        // The converter gets 10000 ms. A launch failure, a non-zero exit or a missing output all
        // count as failure, and any partial .pgm is removed.
        const auto status = launcher.run(dravel.program, dravel.arguments, programFolder, 10000);
        if (!status || *status != 0 || !QFileInfo(pgm).isFile()) {
            QFile::remove(pgm);
            return false;
        }
        return std::rename(pgm.toLocal8Bit().constData(),
                           zStackAccumulatorPath(acquisitionFolder).toLocal8Bit().constData()) == 0;
    }
    return false;
}

QString startZStack(const platform::Services& services, BatchRunner& runner,
                    const QString& acquisitionFolder, const QString& windowAddress) {
    const AcquisitionCheck check = checkAcquisition(acquisitionFolder, windowAddress);
    if (!check.error.isEmpty())
        return check.error;
    // The program folder is held before the accumulator is touched.
    if (QString busy = runner.hold(); !busy.isEmpty())
        return busy;
    const QString accumulator = zStackAccumulatorPath(acquisitionFolder);
    // An old accumulator is removed so that a failed seed does not leave the batch merging into
    // stale data; a removal failure stops the start.
    if (QFileInfo::exists(accumulator) && !QFile::remove(accumulator))
        return QStringLiteral("Cannot delete ") + accumulator;
    // The seed's result is ignored, since the batch starts the accumulator itself when no seed was
    // made.
    seedZStack(*services.launcher, services.programFolder, acquisitionFolder, check.deviceAddress,
               check.frames);
    ZStackBatchInput input{services.programFolder, acquisitionFolder, check.deviceAddress,
                           check.frames};
    // No reset callback is given: a z-stack replaces no results, so no attempt is opened.
    return runner.start(zStackBatchScript(input));
}

QString zStackSequenceImagePath(const QString& projectFolder, const QString& item) {
    // Example: project "/p" and item "A1" give "/p/zstack_A1.bmp".
    return projectFolder + QStringLiteral("/zstack_") + item + QStringLiteral(".bmp");
}

std::vector<AcquisitionOutcome> exportZStackSequence(const platform::Services& services,
                                                     BatchRunner& runner,
                                                     const QString& projectFolder,
                                                     const QStringList& selectedItems,
                                                     const BatchHooks& hooks,
                                                     const QString& windowAddress) {
    std::vector<AcquisitionOutcome> outcomes;
    // Set as soon as any real item is reached, even one later skipped, so the project folder opens
    // whenever anything was tried.
    bool any = false;
    for (const QString& item : selectedItems) {
        if (item == QLatin1String(kParentItem))
            continue;
        if (!goingOn(hooks))
            break;
        any = true;
        const QString folder = inFolder(projectFolder, item);
        tell(hooks, item);
        tell(hooks, item + QStringLiteral(" Cleaning..."));
        // The program folder is held before the cleaning marks any frame.
        if (const QString busy = runner.hold(); !busy.isEmpty()) {
            outcomes.push_back(skipped(item, busy));
            continue;
        }
        // The cleaning runs only on an existing folder; a missing one is reported by startZStack's
        // checks.
        if (hooks.clean && QFileInfo(folder).isDir())
            hooks.clean(folder);
        if (QString error = startZStack(services, runner, folder, windowAddress);
            !error.isEmpty()) {
            outcomes.push_back(skipped(item, error));
            continue;
        }
        AcquisitionOutcome outcome =
            outcomeOf(item, waitForBatch(runner, *services.clock, hooks), kMaxPollsPerAcquisition);
        if (outcome.result == AcquisitionOutcome::Result::Done) {
            // A finished batch whose image cannot be copied into the project folder is reported as
            // EndedEarly, with the copy's message.
            const QString error =
                copyWhole(zStackImagePath(folder), zStackSequenceImagePath(projectFolder, item));
            if (!error.isEmpty()) {
                outcome.result = AcquisitionOutcome::Result::EndedEarly;
                outcome.message = item + QStringLiteral(": ") + error;
            }
        }
        if (hooks.clearProgress)
            hooks.clearProgress();
        outcomes.push_back(outcome);
    }
    // Released once after the loop, covering every hold taken above and in startZStack.
    runner.release();
    if (any)
        services.launcher->openPath(projectFolder);
    return outcomes;
}

} // namespace acquisition
