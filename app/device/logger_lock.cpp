/*
 * Decides whether a logger holds the program folder, and takes that lock for a logger about to
 * start. Two tests make up "held": the folder's own lock, and something at the old lock path that
 * blocks. takeLoggerLock refuses on the old path first, then locks the folder and turns each
 * failure kind into a message. HeldLoggerLock owns the resulting descriptor until release or
 * destruction, and startLoggerHoldingLock passes it to the started process. mayDisturbLogger and
 * stillRecorded build on loggerFetching.
 */
#include "app/device/logger_lock.h"

#include "formats/run_data_file.h"
#include "formats/lock_file.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <unistd.h>

namespace device {

QString loggerLockPath(const QString& programFolder) {
    // Plain concatenation with no separator check: a folder ending in '/' gives a doubled slash.
    return programFolder + QLatin1Char('/') + QLatin1String(kLoggerLockFileName);
}

bool loggerFetching(const QString& programFolder) {
    // Paths go through QFile::encodeName to match the file system encoding. The || short-circuits,
    // so the old path is only probed when the folder lock is not found held.
    return formats::folderLockHeld(QFile::encodeName(programFolder).toStdString()) ||
           formats::oldLoggerLockBlocks(
               QFile::encodeName(loggerLockPath(programFolder)).toStdString());
}

bool stillRecorded(const QString& programFolder, const QString& acquisitionFolder) {
    // An empty acquisition folder or no logger answers false before the run data is read.
    if (acquisitionFolder.isEmpty() || !loggerFetching(programFolder))
        return false;
    const auto data = formats::readRunData(programFolder.toStdString());
    // Run data that is missing or unreadable counts as not recorded.
    if (!data)
        return false;
    const QString recorded =
        QFileInfo(QString::fromStdString(data->acquisitionFolder)).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so the emptiness test stops two
    // missing folders from matching.
    return !recorded.isEmpty() && recorded == QFileInfo(acquisitionFolder).canonicalFilePath();
}

namespace {

QString oldLockBlocksMessage(const QString& path) {
    return QStringLiteral("Cannot lock ") + path + QStringLiteral(": not a regular file");
}

} // namespace

QString oldLoggerLockRefusal(const QString& programFolder) {
    const QString path = loggerLockPath(programFolder);
    // A logger that really holds the folder lock gives an empty answer, so callers ask their
    // question instead of naming the old path.
    if (!formats::oldLoggerLockBlocks(QFile::encodeName(path).toStdString()) ||
        formats::folderLockHeld(QFile::encodeName(programFolder).toStdString()))
        return QString();
    return oldLockBlocksMessage(path);
}

int takeLoggerLock(const QString& programFolder, QString* error) {
    const QString path = loggerLockPath(programFolder);
    // The old path is checked before lockFolder, so a refusal takes no folder lock.
    if (formats::oldLoggerLockBlocks(QFile::encodeName(path).toStdString())) {
        *error = oldLockBlocksMessage(path);
        return -1;
    }
    const formats::FolderLock lock =
        formats::lockFolder(QFile::encodeName(programFolder).toStdString());
    // Built from lock.error for every outcome but used only by the Open and Lock messages.
    const QString reason = QString::fromLocal8Bit(std::strerror(lock.error));
    switch (lock.failure) {
    case formats::FolderLock::Failure::None:
        // On success the caller owns the descriptor.
        return lock.fd;
    case formats::FolderLock::Failure::Open:
        *error = QStringLiteral("Cannot open ") + programFolder + QStringLiteral(": ") + reason;
        break;
    case formats::FolderLock::Failure::Held:
        *error = QString::fromLatin1(kLoggerRunningMessage);
        break;
    case formats::FolderLock::Failure::Lock:
        *error = QStringLiteral("Cannot lock ") + programFolder + QStringLiteral(": ") + reason;
        break;
    }
    // Every failure kind ends here with -1.
    return -1;
}

bool HeldLoggerLock::take(const QString& programFolder, QString* error) {
    // A second take first closes any earlier descriptor. If the new take fails, m_fd is -1 and
    // held() is false.
    release();
    m_fd = takeLoggerLock(programFolder, error);
    return m_fd >= 0;
}

void HeldLoggerLock::release() {
    if (m_fd >= 0)
        ::close(m_fd);
    // Resetting to -1 stops a later release or the destructor from closing the descriptor twice.
    m_fd = -1;
}

std::optional<std::int64_t> startLoggerHoldingLock(const platform::Services& services,
                                                   const HeldLoggerLock& lock,
                                                   const QString& program,
                                                   const QStringList& arguments,
                                                   QString* error) {
    if (!lock.held()) {
        *error = QString::fromLatin1(kLoggerRunningMessage);
        return std::nullopt;
    }
    const auto pid =
        services.launcher->startHolding(program, arguments, services.programFolder,
                                        platform::WindowStyle::Minimized, lock.descriptor());
    if (!pid)
        *error = QStringLiteral("The logger Pendrel could not be started");
    return pid;
}

bool mayDisturbLogger(const platform::Services& services, const QString& question) {
    // With no logger fetching, no dialog is shown.
    if (!loggerFetching(services.programFolder))
        return true;
    // No logger to ask about: what stands in the way is named, and nothing is sent.
    if (const QString refusal = oldLoggerLockRefusal(services.programFolder); !refusal.isEmpty()) {
        // Without a dialog service the refusal goes unshown, but the answer is still false.
        if (services.dialogs)
            services.dialogs->message(refusal);
        return false;
    }
    // Without a dialog service nobody can say Yes, so the answer is false.
    return services.dialogs &&
           services.dialogs->question(question, platform::QuestionButtons::YesNoDefaultNo);
}

} // namespace device
