// Staged replacement of a file: the one rule by which every writer of the product (telva, the
// analyzer's Save, the sound device's SAVE) makes a new file appear under its name only when it
// is complete.
//
// The file is written into a private folder (mode 0700) made beside its final name, so the final
// rename stays on one file system and nobody can plant anything under the name being written;
// until the rename an existing file keeps its old contents, and a failed or unwound job removes
// what it staged. The folder holds a file `lock` that its job keeps locked (flock) while it
// lives: the kernel releases it when the job dies however it dies, and the next job that stages
// in the same folder removes the dead job's folder. A lock, unlike a process id, is neither fooled
// by a reused pid nor by a job on another machine sharing the folder.
//
// After it is made, everything is done through descriptors of the folder and of the private
// folder, never again by path: a folder renamed or swapped meanwhile cannot make a clean-up miss
// the partial file, nor a rename land somewhere else.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace os2 {

class StagedFile {
 public:
  // Makes the private folder in `folder`, after removing dead ones of other jobs there; the file
  // to be written is `name` inside it, and commit() renames it onto `finalName` in `folder`
  // (empty: a file that is not renamed anywhere, for which commit() is refused). Nothing, and a
  // cause in error, on failure.
  static std::optional<StagedFile> create(const std::string& folder, const std::string& name,
                                          const std::string& finalName, std::string& error);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile() { discard(); }

  // Where the file is written, and the private folder holding it.
  const std::string& path() const { return path_; }
  const std::string& directory() const { return directory_; }
  // Bytes this user may still write in the private folder's file system; nothing when the
  // system cannot say.
  std::optional<std::uint64_t> freeBytes() const;
  // Renames the staged file onto the final name. An existing file there must still be a regular
  // file and hands on its mode and, where the process may set them, its owner and group (owner
  // first: a change of owner clears the set-id bits); the new file is flushed to the disk before
  // it replaces one. False and a cause in error when it cannot.
  bool commit(std::string& error);
  // Removes the staged file, anything else in the private folder and the folder itself; true
  // when nothing is left of them. Only system calls: safe while a thread unwinds from a kill.
  bool discard();

 private:
  StagedFile(int folderFd, int dirFd, int lockFd, std::string dirName, std::string name,
             std::string finalName, std::string directory);
  int folderFd_ = -1;
  int dirFd_ = -1;
  int lockFd_ = -1;
  std::string dirName_;
  std::string name_;
  std::string finalName_;
  std::string directory_;
  std::string path_;
  bool done_ = false;
};

// Removes the private folders in `folder` whose jobs are gone: those whose lock can be taken, and
// those without a lock (a job killed between making its folder and locking it) that have not
// changed for an hour. Another user's, a live job's and names that only look like ours are left.
void removeDeadStagings(const std::string& folder);

// Why a name cannot be the target of a staged replacement. Only a regular file is replaced: the
// rename would put a plain file in the place of anything else, and whatever reads a pipe or a
// device there would never get the data.
struct TargetProblem {
  enum class Kind {
    NotRegular,         // the name is a folder, a FIFO, a device, a socket (`mode`)
    LinkToNotRegular,   // a symbolic link leads to one of them (`mode`)
    LinkLeadsNowhere,   // a symbolic link whose file does not exist
    LinkIntoOpenFiles,  // a chain of links through /proc/.../fd or /dev/fd: some process's file
    ProtectedLink,      // a link the kernel's protected_symlinks rule would not follow (`link`)
  };
  Kind kind;
  mode_t mode = 0;
  std::string link;
};
std::optional<TargetProblem> targetProblem(const std::string& target);

// Where a new file for `target` really lands: the file a symbolic link points to when the name is
// one (writing through links as cp does), else the name itself. The links are followed one by
// one, so the folders on the way are still looked up by the kernel under its own rules.
std::string resolveTarget(const std::string& target);

// "a directory", "a pipe (FIFO)", "a character device", ... for a mode that is not a regular file.
const char* fileKindText(mode_t mode);

// True when both names are the same file (same device and inode, links followed).
bool sameFile(const std::string& a, const std::string& b);

// The longest file name the folder holding path accepts (NAME_MAX where it cannot be asked).
std::size_t longestName(const std::string& path);
// The last component of a path, and the folder holding it ("." for a bare name).
std::string baseOf(const std::string& path);
std::string directoryOf(const std::string& path);

}  // namespace os2
