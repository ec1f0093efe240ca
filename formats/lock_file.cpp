#include "formats/lock_file.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
