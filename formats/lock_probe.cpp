#include "formats/lock_probe.h"

#include "formats/regular_file.h"

#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace formats {

namespace {

// Reads digits of `base` from `text` at `at` into `value`; false when there is none or the
// number does not fit.
bool readNumber(const std::string& text, std::size_t& at, unsigned base,
                unsigned long long& value) {
    const std::size_t from = at;
    value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (value > (~0ULL - digit) / base)
            return false;
        value = value * base + digit;
    }
    return at > from;
}

// "MAJOR:MINOR:INODE", the first two in hexadecimal, the inode in decimal, nothing else.
bool isFileWord(const std::string& word, unsigned long long major, unsigned long long minor,
                unsigned long long inode) {
    std::size_t at = 0;
    unsigned long long ma = 0, mi = 0, ino = 0;
    if (!readNumber(word, at, 16, ma) || at >= word.size() || word[at++] != ':')
        return false;
    if (!readNumber(word, at, 16, mi) || at >= word.size() || word[at++] != ':')
        return false;
    if (!readNumber(word, at, 10, ino) || at != word.size())
        return false;
    return ma == major && mi == minor && ino == inode;
}

} // namespace

bool lockSeenHeldIn(const std::string& table, unsigned major, unsigned minor,
                    unsigned long long inode) {
    // A line: "1: FLOCK  ADVISORY  WRITE 4711 fe:00:10954709 0 EOF"; a process that waits for
    // the lock has a line with "->" after the number, and holds nothing.
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("->") != std::string::npos)
            continue;
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            if (isFileWord(word, major, minor, inode))
                return true;
    }
    return false;
}

bool lockSeenHeld(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::string table, error;
    if (!readRegularFile("/proc/locks", table, error))
        return false;
    return lockSeenHeldIn(table, ::major(st.st_dev), ::minor(st.st_dev),
                          static_cast<unsigned long long>(st.st_ino));
}

} // namespace formats
