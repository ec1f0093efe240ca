#include "save_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace formats {

namespace {
// Writes every byte, retrying after interruptions; false with errno set on failure.
bool writeAll(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string failure(const std::string& path) {
    return "Cannot write " + path + ": " + std::strerror(errno);
}
} // namespace

bool syncFile(int fd) {
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

namespace {
// Syncs `folder`: 0, else the error.
int syncFolderOrError(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Some file systems keep no names apart from the files and refuse to sync a folder.
    const int error = syncFile(fd) || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
    ::close(fd);
    return error;
}

// After `path` was given its name: the name made durable, else the message naming `path`.
std::string syncName(const std::string& path) {
    if (const int error = syncFolderOrError(folderOf(path)); error != 0)
        return "Cannot write " + path + ": " + std::strerror(error);
    return {};
}
} // namespace

std::string syncFolder(const std::string& folder) {
    if (const int error = syncFolderOrError(folder); error != 0)
        return "Cannot write " + folder + ": " + std::strerror(error);
    return {};
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string temporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

namespace {

// The process id of a temporary suffix `tag` "<pid>_<count>" (".tmp4711_0"), or 0 when
// `suffix` is no such.
pid_t writerOf(std::string_view suffix, std::string_view tag) {
    if (suffix.substr(0, tag.size()) != tag)
        return 0;
    suffix.remove_prefix(tag.size());
    const std::size_t underscore = suffix.find('_');
    if (underscore == std::string_view::npos || underscore == 0 || underscore > 9 ||
        underscore + 1 == suffix.size())
        return 0;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (i != underscore && (suffix[i] < '0' || suffix[i] > '9'))
            return 0;
    long pid = 0;
    for (const char c : suffix.substr(0, underscore))
        pid = pid * 10 + (c - '0');
    return pid > 0 && pid <= 0x3fffffff ? static_cast<pid_t>(pid) : 0;
}

// Whether `name` is `known`: the same name, or, where `known` holds a "*", the same before and
// after it with one or more digits in its place.
bool isNamed(std::string_view name, std::string_view known) {
    const std::size_t star = known.find('*');
    if (star == std::string_view::npos)
        return name == known;
    const std::string_view head = known.substr(0, star);
    const std::string_view tail = known.substr(star + 1);
    if (name.size() <= head.size() + tail.size() || name.substr(0, head.size()) != head ||
        name.substr(name.size() - tail.size()) != tail)
        return false;
    for (const char c : name.substr(head.size(), name.size() - head.size() - tail.size()))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The writer of `name` when it is a temporary name of one of `names`: "<name>.tmp<pid>_<n>"
// (saveFileAtomic) or ".<name>.part<pid>_<n>" (a download); else 0.
pid_t temporaryWriterOf(std::string_view name, const std::vector<std::string>& names) {
    std::string_view target;
    pid_t writer = 0;
    if (const std::size_t tmp = name.rfind(".tmp"); tmp != std::string_view::npos && tmp > 0) {
        target = name.substr(0, tmp);
        writer = writerOf(name.substr(tmp), ".tmp");
    }
    const std::size_t part = name.rfind(".part");
    if (writer == 0 && name.size() > 1 && name[0] == '.' && part != std::string_view::npos &&
        part > 1) {
        target = name.substr(1, part - 1);
        writer = writerOf(name.substr(part), ".part");
    }
    if (writer == 0)
        return 0;
    for (const std::string& known : names)
        if (isNamed(target, known))
            return writer;
    return 0;
}

// Whether a process of that id may still be writing (this one included).
bool mayStillWrite(pid_t pid) {
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

void removeLeftTemporaries(const std::string& folder, const std::vector<std::string>& names) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    std::vector<std::pair<std::string, pid_t>> left;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (const pid_t writer = temporaryWriterOf(name, names); writer != 0)
            left.emplace_back(name, writer);
    }
    for (const auto& [name, writer] : left) {
        if (mayStillWrite(writer))
            continue;
        struct stat st {};
        // The name itself: a link (or anything else) under it stays.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::closedir(dir); // closes dirFd as well
}

// Writes `content` whole (and synced, unless a working file) under a new temporary name beside
// `path`, put into `temp`; the message naming `path` when that fails (nothing is left behind
// then). Whatever stands under a temporary name already (a leftover, a link, a named pipe) is
// never opened: the next name is taken instead.
static std::string writeTemporary(const std::string& path, std::string_view content,
                                  std::string& temp, Durability durability = Durability::Synced) {
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = temporaryNameFor(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return "Cannot write " + path + ": " + std::strerror(errno);
    if (!writeAll(fd, content) || (durability == Durability::Synced && !syncFile(fd))) {
        const std::string message = failure(path);
        ::close(fd);
        ::unlink(temp.c_str());
        return message;
    }
    if (::close(fd) != 0) {
        const std::string message = failure(path);
        ::unlink(temp.c_str());
        return message;
    }
    return {};
}

std::string saveFileAtomic(const std::string& path, std::string_view content,
                           Durability durability) {
    std::string temp;
    if (std::string message = writeTemporary(path, content, temp, durability); !message.empty())
        return message;
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string message = failure(path);
        ::unlink(temp.c_str());
        return message;
    }
    if (durability == Durability::WorkingFile)
        return {};
    // The new name lasts only once its folder is synced.
    return syncName(path);
}

std::string renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // No such rename on this file system: a link fails just as well when the name is taken.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0)
                return {};
            error = errno;
            ::unlink(to.c_str());
            return "Cannot rename " + from + " to " + to + ": " + std::strerror(error);
        }
        error = errno;
    }
    if (error == EEXIST)
        return "Cannot rename " + from + " to " + to + ": " + to + " already exists";
    return "Cannot rename " + from + " to " + to + ": " + std::strerror(error);
}

std::string saveFileNoReplace(const std::string& path, std::string_view content) {
    std::string temp;
    if (std::string message = writeTemporary(path, content, temp); !message.empty())
        return message;
    std::string message = renameNoReplace(temp, path);
    if (!message.empty()) {
        ::unlink(temp.c_str());
        return message;
    }
    return syncName(path);
}

std::string appendToFile(const std::string& path, std::string_view content, bool create) {
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return "Cannot open " + path + " for appending: " + std::strerror(errno);
    if (!writeAll(fd, content)) {
        const std::string message = failure(path);
        ::close(fd);
        return message;
    }
    if (::close(fd) != 0)
        return failure(path);
    return {};
}

} // namespace formats
