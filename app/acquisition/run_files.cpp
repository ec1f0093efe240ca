/*
 * Builds the names, folders and command lines of a live acquisition run. createAcquisitionFolder
 * first makes the project folder through makeFolderPath, then claims a new acquisition folder by
 * mkdir alone, stepping through numbered suffixes, and adds its img subfolder. The frame helpers
 * share one naming scheme, framePrefix, then the number, then "." and the kind; frameNumberOfName
 * reads it back, and nextFrameIndex, FindNextFrameIndex and newestFrameNumber build on that
 * reading. The copy and shapes helpers write through the formats library's atomic savers, and the
 * three command builders only assemble program paths and argument lists.
 */
#include "app/acquisition/run_files.h"

#include "formats/numbers.h"
#include "formats/save_file.h"
#include "formats/text_lines.h"
#include "formats/training_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace acquisition {

QString projectFolderName(const QString& cleanedProject) {
    return cleanedProject.isEmpty() ? QStringLiteral("default") : cleanedProject;
}

QString cycleRunName(const QString& baseName, int cycleNumber, double periodMinutes) {
    // Cycle 1 has offset 0; cycle 3 with a 2.5-minute period has offset (3 - 1) x 2.5 = 5.
    const double offset = static_cast<double>(cycleNumber - 1) * periodMinutes;
    return baseName + QStringLiteral(" [") + QString::fromStdString(formats::formatNumber(offset)) +
           QStringLiteral("m]");
}

QString acquisitionFolderName(const QDateTime& start, const QString& cleanedName) {
    return start.toString(QStringLiteral("yyyyMMdd_HHmm_")) + cleanedName;
}

namespace {

QString systemReason(int error) {
    return QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Makes `path` with the folders above it that are missing; 0, or the error of the step that
// failed. A name already standing there (a link to a folder too) is taken as it is, but at
// the path itself only a folder will do.
int makeFolderPath(const QString& path) {
    // Each path step is created by trying mkdir at every "/" boundary, so a relative "a/b" tries
    // "a" and then "a/b", and "/x/y" starts with "/".
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(path));
    if (encoded.isEmpty())
        return ENOENT;
    for (qsizetype end = 1; end <= encoded.size(); ++end) {
        if (end < encoded.size() && encoded[end] != '/')
            continue;
        const QByteArray step = encoded.left(end);
        if (::mkdir(step.constData(), 0777) == 0)
            continue;
        const int error = errno;
        if (error != EEXIST)
            return error;
        // An existing intermediate name is passed over unchecked; if it is not a folder, the next
        // mkdir fails and its error is returned. stat follows links, so a link to a folder passes
        // the last step.
        struct stat existing {};
        if (end == encoded.size() &&
            (::stat(step.constData(), &existing) != 0 || !S_ISDIR(existing.st_mode)))
            return EEXIST;
    }
    return 0;
}

} // namespace

RunFolder createAcquisitionFolder(const QString& projectFolder, const QString& folderName) {
    RunFolder result;
    if (const int error = makeFolderPath(projectFolder); error != 0) {
        result.error = QStringLiteral("Cannot create the project folder ") + projectFolder +
                       systemReason(error);
        return result;
    }
    const QDir project(projectFolder);
    // Each name is tried by creating it: a folder that exists already, even one that another
    // start made a moment ago, is never taken over.
    QString name = folderName;
    // The base name is tried first, then "_2", and so on. EEXIST on "_9999" ends the loop with an
    // error that names the last name tried.
    for (int suffix = 2;; ++suffix) {
        if (::mkdir(QFile::encodeName(project.filePath(name)).constData(), 0777) == 0)
            break;
        const int error = errno;
        if (error != EEXIST || suffix > 9999) {
            result.error = QStringLiteral("Cannot create the acquisition folder ") +
                           project.filePath(name) + systemReason(error);
            return result;
        }
        name = folderName + QStringLiteral("_") + QString::number(suffix);
    }
    const QString path = project.filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    struct stat made {};
    // The identity is recorded before img is made, so a cleanup after failure can tell that the
    // folder is still the one created here.
    const bool known = ::lstat(encoded.constData(), &made) == 0;
    if (::mkdir(QFile::encodeName(path + QStringLiteral("/img")).constData(), 0777) != 0) {
        result.error = QStringLiteral("Cannot create the acquisition folder ") + path +
                       systemReason(errno);
        // The folder this call made goes again while it is still the same, empty folder (rmdir
        // neither follows a link nor removes anything in it).
        struct stat now {};
        if (known && ::lstat(encoded.constData(), &now) == 0 && S_ISDIR(now.st_mode) &&
            now.st_dev == made.st_dev && now.st_ino == made.st_ino)
            ::rmdir(encoded.constData());
        return result;
    }
    result.path = path;
    result.name = name;
    return result;
}

namespace {

// Copies source over target (through a temporary name, so a reader never sees half a file).
QString copyOver(const QString& source, const QString& target) {
    return QString::fromStdString(
        formats::copyFileAtomic(source.toStdString(), target.toStdString()));
}

} // namespace

// Each file is optional; the first copy that fails returns at once, so a failed training.dat copy
// means the descriptor is not tried.
QString copyTrainingFiles(const QString& programFolder, const QString& folder) {
    const QDir program(programFolder);
    const QDir target(folder);
    const QString training = program.filePath(QString::fromLatin1(formats::kTrainingFileName));
    if (QFileInfo::exists(training)) {
        const QString error =
            copyOver(training, target.filePath(QString::fromLatin1(formats::kTrainingFileName)));
        if (!error.isEmpty())
            return error;
    }
    const QString descriptor =
        program.filePath(QString::fromLatin1(formats::kDescriptorTextFileName));
    if (QFileInfo::exists(descriptor)) {
        const QString error = copyOver(
            descriptor, target.filePath(QString::fromLatin1(formats::kDescriptorFileName)));
        if (!error.isEmpty())
            return error;
    }
    return {};
}

QString createShapesFile(const QString& folder) {
    const std::string error = formats::saveFileAtomic(
        QDir(folder).filePath(QString::fromLatin1(kShapesFileName)).toStdString(), kShapesHeader);
    return QString::fromStdString(error);
}

// Removal failures, and files that are not there, are ignored.
void removeStaleRunFiles(const QString& folder) {
    const QDir dir(folder);
    for (const char* name : {"xy_worms.bin", "xy_worms.txt", "xy_image.txt"})
        QFile::remove(dir.filePath(QString::fromLatin1(name)));
}

QString framePrefix(const QString& deviceAddress) {
    QString part = deviceAddress;
    part.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("c") + part + QStringLiteral("f");
}

QString framePath(const QString& runFolder, const QString& deviceAddress, std::int32_t frame,
                  const QString& kind) {
    return runFolder + QStringLiteral("/img/") + framePrefix(deviceAddress) +
           QString::number(frame) + QStringLiteral(".") + kind;
}

std::optional<std::int32_t> frameNumberOfName(const QString& name, const QString& prefix,
                                              const QString& kind) {
    const QString extension = QStringLiteral(".") + kind;
    // The length check leaves at least one character between prefix and extension, so number.at(0)
    // below is always valid.
    if (!name.startsWith(prefix) || !name.endsWith(extension) ||
        name.size() <= prefix.size() + extension.size())
        return std::nullopt;
    const QString number = name.mid(prefix.size(), name.size() - prefix.size() - extension.size());
    // Only digits may start the number part: a sign or a blank belongs to no frame name.
    if (!number.at(0).isDigit())
        return std::nullopt;
    // With prefix "c1f" and kind "jpg", "c1f12m.jpg" leaves "12m", whose leading number is 12. A
    // value beyond 32 bits makes toInt32 give nothing.
    const auto value = formats::toInt32(formats::leadingNumber(number.toStdString()));
    if (!value || *value < 0)
        return std::nullopt;
    return value;
}

std::int32_t nextFrameIndex(const QStringList& names, const QString& prefix, std::int32_t cursor,
                            const QString& kind) {
    bool anyFrame = false;
    std::int32_t best = cursor;
    for (const QString& name : names) {
        const auto frame = frameNumberOfName(name, prefix, kind);
        if (!frame)
            continue;
        anyFrame = true;
        // Names sort as text, so "…f10" comes before "…f6". With cursor 5 and both present, 10 is
        // taken first, and 6 then does not beat it.
        if (*frame > cursor && *frame > best)
            best = *frame;
        // The guard keeps cursor + 1 from overflowing at INT32_MAX; when cursor + 1 is found, no
        // later name can do better.
        if (cursor < INT32_MAX && best == cursor + 1)
            break;
    }
    // With no frame name at all the result is 0, even when the cursor is above 0.
    return anyFrame ? best : 0;
}

std::int32_t FindNextFrameIndex(const QString& imgFolder, const QString& prefix,
                                std::int32_t cursor, const QString& kind) {
    // Kinds other than these two give 0 without listing the folder.
    if (kind != QStringLiteral("jpg") && kind != QStringLiteral("pgm"))
        return 0;
    const QDir dir(imgFolder);
    const QStringList names =
        dir.entryList({prefix + QStringLiteral("*.") + kind}, QDir::Files, QDir::Name);
    return nextFrameIndex(names, prefix, cursor, kind);
}

std::int32_t newestFrameNumber(const QString& imgFolder, const QString& prefix,
                               const QString& kind) {
    std::int32_t newest = -1;
    // The filter matches the prefix only, so names of other kinds are listed too;
    // frameNumberOfName keeps only the requested kind.
    const QStringList names =
        QDir(imgFolder).entryList({prefix + QStringLiteral("*")}, QDir::Files, QDir::NoSort);
    for (const QString& name : names)
        if (const auto n = frameNumberOfName(name, prefix, kind))
            newest = std::max(newest, *n);
    return newest;
}

int deleteConvertedFrames(const QString& imgFolder, const QString& prefix) {
    const QDir dir(imgFolder);
    int deleted = 0;
    const QStringList names =
        dir.entryList({prefix + QStringLiteral("*.pgm")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // Qt name filters match without regard to case by default, so a ".PGM" name can pass the
        // glob; this check keeps the deletion to lower-case ".pgm".
        if (!name.endsWith(QStringLiteral(".pgm")))
            continue;
        if (QFile::remove(dir.filePath(name)))
            ++deleted;
    }
    return deleted;
}

void removeLeftPartialFrames(const QString& imgFolder, const QString& prefix) {
    // Only temporaries of JPEG frames under this run's prefix are candidates.
    formats::removeLeftTemporaries(QFile::encodeName(imgFolder).toStdString(),
                                   {QFile::encodeName(prefix).toStdString() + "*.jpg"});
}

CommandLine dravelCommand(const QString& programFolder, const QString& pgmPath,
                          const QString& jpgPath) {
    return {programFolder + QStringLiteral("/Dravel"),
            {QStringLiteral("-grayscale"), QStringLiteral("-outfile"), pgmPath, jpgPath}};
}

CommandLine sirrexCommand(const QString& programFolder, const QString& pgmPath,
                          const QString& trainingOptions, bool roundShape, std::int32_t frame) {
    CommandLine command{programFolder + QStringLiteral("/Sirrex"), {pgmPath}};
    // The option words follow the PGM path, and the frame's "-ti" argument always comes last.
    for (const std::string& word : formats::splitOptionString(trainingOptions.toStdString()))
        command.arguments << QString::fromStdString(word);
    if (roundShape)
        command.arguments << QStringLiteral("-cp28662");
    command.arguments << QStringLiteral("-ti") + QString::number(frame);
    return command;
}

CommandLine pendrelCommand(const QString& programFolder, const QString& runFolder) {
    return {programFolder + QStringLiteral("/Pendrel"), {runFolder}};
}

} // namespace acquisition
