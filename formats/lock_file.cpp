#include "formats/lock_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace formats {

namespace {

// A test holds its shared lock for an instant: a take refused by tests only is tried again this
// many times, a millisecond apart, before it gives up.
constexpr int kTries = 200;

int lockWithoutWaiting(int fd, int how) {
    int r;
    do {
        r = ::flock(fd, how | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

void pauseMillisecond() {
    timespec pause{0, 1000000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

} // namespace

int takeExclusiveLock(int fd) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const int refused = lockWithoutWaiting(fd, LOCK_EX);
        if (refused != EWOULDBLOCK)
            return refused;
        // Refused: an exclusive holder refuses a shared lock as well, tests do not. A shared
        // lock that this descriptor does get is given back before the next try.
        const int shared = lockWithoutWaiting(fd, LOCK_SH);
        if (shared != 0)
            return shared;
        ::flock(fd, LOCK_UN);
        pauseMillisecond();
    }
    return EWOULDBLOCK;
}

bool testLockHeld(int fd) {
    if (lockWithoutWaiting(fd, LOCK_SH) == EWOULDBLOCK)
        return true;
    ::flock(fd, LOCK_UN);
    return false;
}

namespace {

int openFolder(const std::string& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

} // namespace

FolderLock lockFolder(const std::string& folder) {
    FolderLock result;
    const int fd = openFolder(folder);
    if (fd < 0) {
        result.failure = FolderLock::Failure::Open;
        result.error = errno;
        return result;
    }
    if (const int refused = takeExclusiveLock(fd); refused != 0) {
        ::close(fd);
        result.failure =
            refused == EWOULDBLOCK ? FolderLock::Failure::Held : FolderLock::Failure::Lock;
        result.error = refused;
        return result;
    }
    result.fd = fd;
    return result;
}

bool folderLockHeld(const std::string& folder) {
    const int fd = openFolder(folder);
    if (fd < 0)
        return false; // no folder: nobody holds its lock
    const bool held = testLockHeld(fd);
    ::close(fd);
    return held;
}

namespace {

// The abstract socket address of a folder's identity lock: a name that begins with a zero byte
// (no file is made for it) and holds the holder's name and the folder's device and inode. 0, or
// the system's error number of why the folder cannot be looked at.
int identityAddress(const std::string& folder, const std::string& holder, sockaddr_un* address,
                    socklen_t* length) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    char name[sizeof address->sun_path - 1];
    const int size = std::snprintf(name, sizeof name, "vermalux-%s-lock/%llx/%llx", holder.c_str(),
                                   static_cast<unsigned long long>(st.st_dev),
                                   static_cast<unsigned long long>(st.st_ino));
    if (size < 0 || static_cast<std::size_t>(size) >= sizeof name)
        return ENAMETOOLONG;
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path + 1, name, static_cast<std::size_t>(size));
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
    return 0;
}

} // namespace

FolderLock lockFolderIdentity(const std::string& folder, const std::string& holder) {
    FolderLock result;
    sockaddr_un address{};
    socklen_t length = 0;
    if (const int why = identityAddress(folder, holder, &address, &length); why != 0) {
        result.failure = FolderLock::Failure::Open;
        result.error = why;
        return result;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int why = errno;
        if (fd >= 0)
            ::close(fd);
        result.failure = why == EADDRINUSE ? FolderLock::Failure::Held : FolderLock::Failure::Lock;
        result.error = why == EADDRINUSE ? EWOULDBLOCK : why;
        return result;
    }
    result.fd = fd;
    return result;
}

int testFolderIdentityLock(const std::string& folder, const std::string& holder) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (const int why = identityAddress(folder, holder, &address, &length); why != 0)
        return why;
    // A datagram socket is connected by name only: nothing is queued at the holder and nothing
    // is bound, so a take at the same moment is never refused because of this test; and a name
    // is bound whole, so the test sees a take either done or not begun.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (r != 0 && errno == EINTR);
    const int why = r == 0 ? EWOULDBLOCK : (errno == ECONNREFUSED ? 0 : errno);
    ::close(fd);
    return why;
}

bool isDescriptorOfFolder(int fd, const std::string& folder) {
    struct stat held {};
    struct stat named {};
    if (fd < 0 || ::fstat(fd, &held) != 0 || !S_ISDIR(held.st_mode) ||
        ::stat(folder.c_str(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool oldLoggerLockBlocks(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno != ENOENT; // what cannot even be looked at is not known to be free
    return !S_ISREG(st.st_mode);
}

} // namespace formats
