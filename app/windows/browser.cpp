/*
 * Helpers for browsing acquisition folders. They list subfolder names, find frame files named
 * "<prefix>f<n>.jpg", split such a name into its prefix and device address, and make sure a frame
 * 0 exists. Frame 0 is made by copying the first numbered frame found.
 */
#include "app/windows/browser.h"

#include "formats/frame_names.h"
#include "formats/text_lines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string_view>

namespace windows {

// A missing folder gives an empty list, even with withParent. Otherwise ".." comes first, then
// every subfolder (hidden ones too) in name order whose name holds no dot.
QStringList namesWithoutExtension(const QString& folder, bool withParent) {
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList out;
    if (withParent)
        out << QStringLiteral("..");
    const QStringList names =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& name : names)
        if (!name.contains(QLatin1Char('.')))
            out << name;
    return out;
}

QString acquisitionFolderOf(const QString& imageFolder) {
    if (imageFolder.endsWith(QStringLiteral("/img")))
        return imageFolder.left(imageFolder.size() - 4);
    return imageFolder;
}

QString findFrameFile(const QString& folder, int n) {
    const QString ending = QStringLiteral("f") + QString::number(n) + QStringLiteral(".jpg");
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (name.endsWith(ending) && name.size() > ending.size())
            return name;
    return {};
}

QString framePrefixOf(const QString& name) {
    // Read from the right: the address may hold an "f" itself ("cwifi-camf0.jpg").
    const QString extension = QStringLiteral(".jpg");
    if (!name.endsWith(extension, Qt::CaseInsensitive))
        return {};
    const std::u16string_view stem(QStringView(name).utf16(),
                                   static_cast<std::size_t>(name.size() - extension.size()));
    const std::size_t f = formats::frameLetterPosition(stem);
    // A frame here has a number and the camera letter before its address; a frame marked bad
    // ("m" after its number) no longer answers to its number and is passed over.
    if (f == std::u16string_view::npos || f < 1 || stem.back() == u'm' || f + 1 >= stem.size())
        return {};
    return name.left(static_cast<qsizetype>(f) + 1);
}

QString deviceAddressOfFrame(const QString& name) {
    const QString prefix = framePrefixOf(name);
    if (prefix.size() < 2)
        return {};
    QString address = prefix.mid(1, prefix.size() - 2);
    address.replace(QLatin1Char('_'), QLatin1Char('.'));
    return address;
}

bool copyFileWhole(const QString& source, const QString& target) {
    // An empty error string from the copy means success.
    return formats::copyFileAtomic(source.toStdString(), target.toStdString()).empty();
}

FrameZero ensureFrameZero(const QString& imageFolder, int lastCandidate) {
    FrameZero out;
    out.name = findFrameFile(imageFolder, 0);
    if (!out.name.isEmpty())
        return out;
    // Frame 0 was absent. The lowest numbered frame up to lastCandidate is copied under the same
    // prefix as "...0.jpg", and replacedFrom records which number it came from. A failed copy
    // returns an empty name with the error. When no frame is found, name stays empty and
    // copyFailed stays false.
    for (int n = 1; n <= lastCandidate; ++n) {
        const QString found = findFrameFile(imageFolder, n);
        if (found.isEmpty())
            continue;
        const QString zero = framePrefixOf(found) + QStringLiteral("0.jpg");
        const QDir dir(imageFolder);
        const std::string error = formats::copyFileAtomic(dir.filePath(found).toStdString(),
                                                          dir.filePath(zero).toStdString());
        if (!error.empty()) {
            out.copyFailed = true;
            out.copyError = QString::fromStdString(error);
            return out;
        }
        out.name = zero;
        out.replacedFrom = n;
        return out;
    }
    return out;
}

} // namespace windows
