#pragma once
// Files that another program or a later step reads are never seen half-written: they are
// written under a temporary name in the same folder and renamed into place. They survive a
// power cut as well: the new file is synced before the rename, and the folder after it.

#include <string>
#include <string_view>
#include <vector>

namespace formats {

// Whether a written file must outlast a power cut. A working file that is deleted once its job
// ends (and never read after a restart) is spared the syncs; readers never see it half-written
// all the same.
enum class Durability { Synced, WorkingFile };

// Writes the whole content to a temporary file beside `path`, syncs it, renames it into place
// and syncs the folder (a WorkingFile: no sync). Returns an empty string on success, else a
// message that names the path (when only the folder's sync failed, the new file is in place but
// may not outlast a power cut).
std::string saveFileAtomic(const std::string& path, std::string_view content,
                           Durability durability = Durability::Synced);

// Appends the whole content to `path` (created when missing and `create` is true), writing
// until every byte is out. Returns an empty string on success, else a message naming the path.
std::string appendToFile(const std::string& path, std::string_view content, bool create = true);

// Gives `from` the new name `to` only when no file has that name: an existing file is never
// replaced. Where the file system cannot rename that way, the file is linked under the new
// name and the old name removed. Returns an empty string on success, else a message naming
// `to` ("Cannot rename FROM to TO: TO already exists" when the name is taken).
std::string renameNoReplace(const std::string& from, const std::string& to);

// Writes the whole content under a temporary name beside `path` and gives it that name only
// when no file has it (see renameNoReplace), synced as saveFileAtomic does. Empty on success,
// else a message.
std::string saveFileNoReplace(const std::string& path, std::string_view content);

// Makes the bytes written to the open file `fd` durable (they survive a power cut). False, with
// errno set, when the disk does not confirm them.
bool syncFile(int fd);

// Makes the names given, taken or removed in `folder` durable. Empty on success, else a message
// naming the folder. A file system that cannot sync a folder counts as synced.
std::string syncFolder(const std::string& folder);

// The folder of `path` ("." for a bare name).
std::string folderOf(const std::string& path);

// A temporary name in the same folder as `path`, unique within this process: the name, ".tmp",
// the process id, "_" and a count.
std::string temporaryNameFor(const std::string& path);

// Removes from `folder` what writers killed on the way left under the temporary names of the
// files `names`: only a regular file (never a link, nor anything through one) whose name is
// exactly such a temporary name of one of `names` (that of temporaryNameFor, or a download's
// "." name ".part" pid "_" count), and only when the process named in it no longer runs (a
// writer of another program, or of this one, may still be writing it). A "*" in one of `names`
// stands for one or more digits (the frames of a run: "c10_0_0_7f*.jpg").
void removeLeftTemporaries(const std::string& folder, const std::vector<std::string>& names);

} // namespace formats
