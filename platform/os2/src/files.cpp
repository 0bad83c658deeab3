// Files: deletion with the error numbers the callers act on, and file-system figures.
//
// There are no drive letters: the figures are those of the file system holding a path. A path
// that does not exist yet (a file about to be created) is answered for its nearest existing
// directory, which is where it would be created.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files.h"
#include "os2/dos.h"
#include "os2/utf8.h"

namespace os2::detail {

FSALLOCATE allocationFigures(std::uint64_t blockBytes, std::uint64_t blocks,
                             std::uint64_t blocksFree) {
  FSALLOCATE figures{};
  if (blockBytes == 0) blockBytes = 512;
  std::uint64_t sector = 512;
  std::uint64_t sectorsPerUnit = blockBytes / 512;
  if (blockBytes % 512 != 0) {
    sector = blockBytes <= 0xFFFF ? blockBytes : 1;
    sectorsPerUnit = blockBytes / sector;
  }
  constexpr std::uint64_t kMax = 0xFFFFFFFF;
  while (blocks > kMax && sectorsPerUnit <= kMax / 2) {
    sectorsPerUnit *= 2;
    blocks /= 2;
    blocksFree /= 2;
  }
  figures.cSectorUnit = static_cast<ULONG>(sectorsPerUnit > kMax ? kMax : sectorsPerUnit);
  figures.cUnit = static_cast<ULONG>(blocks > kMax ? kMax : blocks);
  figures.cUnitAvail = static_cast<ULONG>(blocksFree > kMax ? kMax : blocksFree);
  figures.cbSector = static_cast<USHORT>(sector);
  return figures;
}

}  // namespace os2::detail

namespace {

std::string parentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// The nearest existing directory (or the file itself) on the way up from `path`.
bool nearestExisting(const std::string& path, std::string& found, struct stat& st) {
  std::string p = path;
  for (;;) {
    if (stat(p.c_str(), &st) == 0) {
      found = p;
      return true;
    }
    if (errno != ENOENT && errno != ENOTDIR) return false;
    const std::string up = parentOf(p);
    if (up == p) return false;
    p = up;
  }
}

// The label of a file system: the last component of the directory it is mounted on, "LINUX"
// for the root. The mount point is where the device changes on the way up.
std::string labelOf(const std::string& existing) {
  char* resolved = realpath(existing.c_str(), nullptr);
  if (resolved == nullptr) return "LINUX";
  std::string path = resolved;
  std::free(resolved);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "LINUX";
  if (!S_ISDIR(st.st_mode)) path = parentOf(path);
  if (stat(path.c_str(), &st) != 0) return "LINUX";
  while (path != "/") {
    const std::string up = parentOf(path);
    struct stat upSt {};
    if (stat(up.c_str(), &upSt) != 0 || upSt.st_dev != st.st_dev) break;
    path = up;
  }
  if (path == "/") return "LINUX";
  return path.substr(path.rfind('/') + 1);
}

// At most `room` bytes, not ending inside a UTF-8 sequence.
std::string cutUtf8(const std::string& text, std::size_t room) {
  return text.substr(0, os2::utf8Fit(text, room));
}

}  // namespace

APIRET DosDelete(PCSZ pszFile) {
  os2::killPoint();
  if (pszFile == nullptr) return ERROR_INVALID_PARAMETER;
  if (unlink(pszFile) == 0) return NO_ERROR;
  switch (errno) {
    case ENOENT: {
      // Missing file or missing directory on the way: the callers tell these apart.
      struct stat st {};
      const std::string dir = parentOf(pszFile);
      return *pszFile != '\0' && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
                 ? ERROR_FILE_NOT_FOUND
                 : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY:
      return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

APIRET DosQueryPathFSInfo(PCSZ path, ULONG level, PVOID pBuf, ULONG cbBuf) {
  os2::killPoint();
  if (path == nullptr || *path == '\0' || pBuf == nullptr) return ERROR_INVALID_PARAMETER;
  // The records are filled field by field up to their last field: callers may size their
  // buffers by the fields (18 and 17 bytes), without the records' tail padding.
  constexpr ULONG kAllocBytes = offsetof(FSALLOCATE, cbSector) + sizeof(USHORT);
  constexpr ULONG kInfoBytes = offsetof(FSINFO, vol) + sizeof(VOLUMELABEL);
  if (level != FSIL_ALLOC && level != FSIL_VOLSER) return ERROR_INVALID_LEVEL;
  if (cbBuf < (level == FSIL_ALLOC ? kAllocBytes : kInfoBytes)) return ERROR_BUFFER_OVERFLOW;

  std::string existing;
  struct stat st {};
  if (!nearestExisting(path, existing, st)) {
    return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
  }
  struct statvfs vfs {};
  if (statvfs(existing.c_str(), &vfs) != 0) {
    return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
  }

  auto* out = static_cast<unsigned char*>(pBuf);
  if (level == FSIL_ALLOC) {
    const std::uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    // Free means free to this user: the blocks kept for the superuser are not.
    const FSALLOCATE figures = os2::detail::allocationFigures(unit, vfs.f_blocks, vfs.f_bavail);
    std::memcpy(out, &figures, kAllocBytes);
    return NO_ERROR;
  }

  FSINFO info{};
  const auto fsid = static_cast<std::uint64_t>(vfs.f_fsid);
  info.ulVSN = static_cast<ULONG>(fsid ^ (fsid >> 32));
  const std::string label = cutUtf8(labelOf(existing), sizeof info.vol.szVolLabel - 1);
  std::memcpy(info.vol.szVolLabel, label.data(), label.size());
  info.vol.cch = static_cast<BYTE>(label.size());
  std::memcpy(out, &info, kInfoBytes);
  return NO_ERROR;
}
