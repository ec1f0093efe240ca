#pragma once
// Locks of a program folder whose identity is never a file name. The logger's lock is an
// exclusive flock on a descriptor of the program folder's own directory: it follows the folder
// through a rename, and nothing done inside the folder (a file deleted, renamed or put in the
// place of another) can take it away or hand it to a second holder. A holder hands it on by
// descriptor, and the receiver checks that descriptor by what it is (device and inode), never
// by a path. A second lock of the same folder (the batch's) is a name made of the folder's
// device and inode in the system's abstract socket namespace, which no file stands for.

#include <string>

namespace formats {

// Where earlier versions kept the logger's lock. Nothing is made there any more; something at
// that path that is not a regular file was not made by this program, and counts as a held lock
// (see oldLoggerLockBlocks).
inline constexpr char kLoggerLockFileName[] = "pendrel.lock";

// Takes an exclusive flock on `fd` without waiting. A test of the lock (a shared flock held for
// an instant by testLockHeld, of this or another program) is waited out for a short while, so
// that a test never makes a take fail: only a lock held exclusively refuses it. 0 once taken,
// else the system's error number (EWOULDBLOCK while another holds it).
int takeExclusiveLock(int fd);

// True while someone else holds the exclusive flock of the file `fd` is open on. The test holds
// a shared flock for an instant, which takeExclusiveLock waits out.
bool testLockHeld(int fd);

struct FolderLock {
    enum class Failure { None, Open, Held, Lock };
    int fd = -1; // the descriptor that holds the lock (close-on-exec), or -1
    Failure failure = Failure::None;
    int error = 0; // the system's error number of Open and Lock
};

// Takes the exclusive lock of the folder `folder` (a descriptor of the directory itself, a link
// in its place never followed), without waiting.
FolderLock lockFolder(const std::string& folder);

// True while someone holds the lock of the folder `folder`; the test takes nothing that a
// concurrent lockFolder would be refused by.
bool folderLockHeld(const std::string& folder);

// A second lock of the folder `folder` for the holder called `holder` (a few letters, the same in
// every program that takes it), whose identity is the folder's device and inode: a datagram
// socket bound to a name made of them in the system's abstract socket namespace. Nothing done to
// a file or folder anywhere can rename, delete or replace it; it is held while any process
// keeps a descriptor of that socket open (a holder hands it on by descriptor) and given back by
// the system when the last one is closed, however its holders end. Taken without waiting;
// Held while another holds it, Open when the folder cannot be looked at.
FolderLock lockFolderIdentity(const std::string& folder, const std::string& holder);

// 0 while nobody holds lockFolderIdentity(folder, holder), EWOULDBLOCK while someone does, else
// the system's error number of why it cannot be told. The test takes nothing: a concurrent
// lockFolderIdentity is never refused because of it.
int testFolderIdentityLock(const std::string& folder, const std::string& holder);

// True when the open descriptor `fd` is a descriptor of the folder `folder` (the same device and
// inode).
bool isDescriptorOfFolder(int fd, const std::string& folder);

// True when something stands at the old lock path `path` that is not a regular file (a link, a
// named pipe, a folder, a socket, a device): it was not made by this program, and the lock
// counts as held while it is there.
bool oldLoggerLockBlocks(const std::string& path);

} // namespace formats
