/*
 * Runs the frame logger without its window. LoggerStart fills the run data fields, sets the start
 * time and captures frame 0, so it must succeed before any LoggerTick. Each tick then calls
 * CaptureFrame once for every new whole elapsed second, and once more when the run length has
 * passed. CaptureFrame names the frame by the elapsed second, fetches it through the downloader
 * and appends one timing line to speed_test.csv in the capture folder.
 */
#include "logger/logger_core.h"

#include "formats/device_address.h"
#include "formats/frame_names.h"
#include "formats/numbers.h"
#include "formats/run_data_file.h"
#include "formats/save_file.h"
#include "platform/curl_downloader.h"
#include "platform/jpeg_download.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace logger {

namespace {

// True only for something that is a file; a folder with that name counts as missing.
bool fileExists(const QString& path) {
    return QFileInfo(path).isFile();
}

} // namespace

// For example, mark 12 with timing ",INIT,0" gives "12:,INIT,0"; the timing text brings its own
// leading comma.
std::string speedLogLine(std::int32_t timeMark, const std::string& timing) {
    return std::to_string(timeMark) + ":" + timing;
}

// Minutes and seconds are joined by a dot, not a colon.
QString startStamp(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm.ss"));
}

// For example, 2.5 minutes give 150.0 and so 150 seconds; a product beyond 32 bits gives nothing.
std::optional<std::int32_t> runLengthSeconds(double minutes) {
    return formats::toInt32(minutes * 60.0);
}

Logger::Logger(platform::Clock& clock, platform::Downloader& downloader, QString programFolder,
               const std::atomic<bool>* stopFlag)
    : m_clock(clock), m_downloader(downloader), m_programFolder(std::move(programFolder)),
      m_stopFlag(stopFlag) {}

// Uses m_captureFolder and m_deviceAddress, so it gives a usable path only after ReadRunData has
// set them.
QString Logger::frameFile(std::int32_t timeMark) const {
    return m_captureFolder + QStringLiteral("/img/") +
           QString::fromStdString(formats::frameImageFile(m_deviceAddress.toStdString(), timeMark));
}

// For example, 1499 ms give 1.499 and so 1, and 2500 ms give 2.5 and so 2 (halves go to even);
// results past the 32-bit range are clamped, and a negative result becomes 0.
std::int32_t Logger::elapsedSeconds() const {
    const double seconds = static_cast<double>(m_clock.monotonicMs() - m_startMs) / 1000.0;
    const std::int64_t rounded = formats::roundHalfEven(seconds);
    if (rounded > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (rounded < 0)
        return 0;
    return static_cast<std::int32_t>(rounded);
}

// Only the presence check uses `folder`; the data itself comes from the program folder. A bad run
// length leaves the address and capture folder already set, but leaves the run seconds and the
// mode as they were.
QString Logger::ReadRunData(const QString& folder) {
    if (!fileExists(folder + QStringLiteral("/rundata.dat")))
        return QStringLiteral("no rundata.dat in ") + folder;
    std::string error;
    const auto data = formats::readRunData(m_programFolder.toStdString(), &error);
    if (!data) {
        if (error.empty())
            error = "no rundata.dat in " + m_programFolder.toStdString();
        return QString::fromStdString(error);
    }
    m_deviceAddress = QString::fromStdString(data->deviceAddress);
    m_captureFolder = QString::fromStdString(data->acquisitionFolder);
    const auto seconds = runLengthSeconds(data->runLengthMinutes());
    if (!seconds)
        return QStringLiteral("the run length \"") + QString::fromStdString(data->runLength) +
               QStringLiteral("\" minutes is out of range");
    m_runSeconds = *seconds;
    m_acquisitionMode = data->acquisitionMode;
    return {};
}

// mkpath also succeeds when pgm_micro already exists; any earlier activity.txt content is lost.
void Logger::InitActivityFiles(const QString& folder) {
    QDir(folder).mkpath(QStringLiteral("pgm_micro"));
    formats::saveFileAtomic((folder + QStringLiteral("/activity.txt")).toStdString(),
                            "#block time[s] activity\r\n");
}

// An argument of fewer than 8 characters, the empty one included, selects the program folder.
// speed_test.txt is written before any check, so every failed start still leaves it behind.
StartOutcome Logger::LoggerStart(const QString& argument) {
    m_startFolder = argument.size() < 8 ? m_programFolder : argument;
    m_acquisitionMode = 0;
    formats::saveFileAtomic((m_programFolder + QStringLiteral("/speed_test.txt")).toStdString(),
                            startStamp(m_clock.now()).toStdString() + "\r\n");
    const QString runDataError = ReadRunData(m_startFolder);
    if (!runDataError.isEmpty())
        return {false, runDataError};
    const std::string addressError = formats::checkDeviceAddress(m_deviceAddress.toStdString());
    if (!addressError.empty())
        return {false, QString::fromStdString(addressError)};
    // Without it the frames and the timing log would land in the root folder.
    if (m_captureFolder.isEmpty())
        return {false, QStringLiteral("the run data names no acquisition folder")};
    if (!fileExists(m_startFolder + QStringLiteral("/training.dat")))
        return {false, QStringLiteral("no training.dat in ") + m_startFolder};
    // Only mode 1 needs the activity files.
    if (m_acquisitionMode == 1)
        InitActivityFiles(m_startFolder);
    // A fetch of an earlier run that was killed outright left its temporary file behind.
    platform::CurlDownloader::removeStaleTemporaryFiles(
        (m_captureFolder + QStringLiteral("/img")).toStdString());
    // The start time is taken only after all the file work, so frame 0 gets mark 0 as long as less
    // than 500 ms pass before its mark is read.
    m_startMs = m_clock.monotonicMs();
    m_lastTimeMark = 0;
    CaptureFrame();
    return {true, {}};
}

void Logger::AppendSpeedLog(const QString& folder, std::int32_t timeMark,
                            const std::string& timing) {
    const std::string line = speedLogLine(timeMark, timing) + "\r\n";
    const std::string path = (folder + QStringLiteral("/speed_test.csv")).toStdString();
    // A log line that cannot be written must not stop the capture loop.
    (void)formats::appendToFile(path, line);
}

// `step` records how far the capture got when something threw, and the timing offsets are
// milliseconds since t0. A typical line is "7:,INIT,0,CacheDeleted,0,JPG_Downloaded,180,D,182",
// with ",FETCH_FAILED" added after a failed fetch. The mark is set before the fetch, so later
// ticks compare against it even when the fetch fails.
void Logger::CaptureFrame() {
    int step = 0;
    std::string timing;
    const std::int64_t t0 = m_clock.monotonicMs();
    auto sinceStart = [&] { return std::to_string(m_clock.monotonicMs() - t0); };
    try {
        const QString url =
            QStringLiteral("http://") + m_deviceAddress + QStringLiteral("/capture");
        // This mark can differ from the elapsed value that LoggerTick read, because the second may
        // turn in between.
        m_lastTimeMark = elapsedSeconds();
        const QString file = frameFile(m_lastTimeMark);
        timing += ",INIT," + sinceStart();
        // No cache lies between us and the device, so there is no cached copy to drop.
        step = 1;
        timing += ",CacheDeleted," + sinceStart();
        const bool fetched = platform::downloadFrame(m_downloader, url, file);
        if (!fetched && m_stopFlag && m_stopFlag->load())
            return; // abandoned for the stop: the run ends here, nothing was lost
        timing += ",JPG_Downloaded," + sinceStart();
        m_clock.pause(1);
        timing += ",D," + sinceStart();
        if (!fetched)
            timing += ",FETCH_FAILED";
        AppendSpeedLog(m_captureFolder, m_lastTimeMark, timing);
    } catch (const std::exception&) {
        timing += ",ERROR_STEP" + std::to_string(step) + "," + sinceStart();
        AppendSpeedLog(m_captureFolder, m_lastTimeMark, timing);
    }
}

// For a run of 60 seconds, an elapsed value of 61 brings the final capture, while 60 is still an
// ordinary capture if it is a new second. Because a capture can take longer than a second, some
// seconds can get no frame.
TickOutcome Logger::LoggerTick() {
    TickOutcome outcome;
    outcome.elapsed = elapsedSeconds();
    if (m_runSeconds < outcome.elapsed) {
        CaptureFrame();
        outcome.action = TickAction::Final;
    } else if (outcome.elapsed != m_lastTimeMark) {
        CaptureFrame();
        outcome.action = TickAction::Captured;
    }
    return outcome;
}

} // namespace logger
