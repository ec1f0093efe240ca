/*
 * Tests writability by opening an unnamed O_TMPFILE in the folder and closing it at once, then
 * turns any errno into the message.
 */
#include "app/device/program_folder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace device {

QString programFolderWriteRefusal(const QString& folder) {
    if (folder.isEmpty())
        return {};
    const QByteArray path = QFile::encodeName(folder);
    int why = 0;
    const int fd = ::open(path.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else
        why = errno;
    // EOPNOTSUPP or EISDIR means O_TMPFILE is unavailable here, so access() with write and search
    // rights decides instead.
    if (why == EOPNOTSUPP || why == EISDIR)
        why = ::access(path.constData(), W_OK | X_OK) == 0 ? 0 : errno;
    if (why == 0)
        return {};
    return QStringLiteral("The program folder ") + folder + QStringLiteral(" cannot be written: ") +
           QString::fromLocal8Bit(std::strerror(why));
}

} // namespace device
