#pragma once
// The program folder's logger lock as the logger holds it. Vermalux takes the lock (a descriptor
// of the program folder's own directory, see formats/lock_file.h) and hands it over as the
// descriptor platform::kHeldDescriptor when it starts the logger; the logger holds it for its
// whole life, so every Vermalux on the folder knows that frames are being fetched. Nothing done
// inside the folder can take it away.

#include <string>

namespace logger {

class LockKeeper {
public:
    // Takes the descriptor handed over as platform::kHeldDescriptor when it is a descriptor of
    // `programFolder` (the same device and inode) that holds the folder's lock. None when the
    // logger was started without the lock; a descriptor that is something else is left alone.
    explicit LockKeeper(const std::string& programFolder);
    ~LockKeeper();
    LockKeeper(const LockKeeper&) = delete;
    LockKeeper& operator=(const LockKeeper&) = delete;

    bool holding() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace logger
