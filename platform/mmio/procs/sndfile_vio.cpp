// libsndfile's virtual I/O over the storage handle, so every byte goes through the file services.
//
// libsndfile does not look at what a seek or a tell answers: a failed seek lets it write the next
// bytes at the wrong place and report success. Every call is therefore checked here; the first
// failure is kept in the file's state, and the procedure turns it into a failed write or close.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>

#include "internal.h"
#include "sndfile_file.h"

namespace mmio::procs {
namespace {

SndFile& fileFrom(void* user) { return *static_cast<SndFile*>(user); }

void fail(SndFile& f, ULONG error) {
  if (f.storageError == 0) f.storageError = error;
}

// A storage that cannot reach a position of a large file says so; any other failed seek is one.
void failSeek(SndFile& f) {
  const ULONG why = detail::handleError(f.child);
  fail(f, why == MMIOERR_TOO_LARGE ? why : MMIOERR_SEEK_FAILED);
}

constexpr sf_count_t kMostPerCall = std::numeric_limits<LONG>::max();

// Nothing may unwind through libsndfile: whatever a storage procedure throws is held here and
// thrown again once libsndfile has returned (rethrowPending).
thread_local std::exception_ptr pending;

template <typename Call>
sf_count_t guarded(void* user, Call call) {
  try {
    return call(fileFrom(user));
  } catch (...) {
    if (!pending) pending = std::current_exception();
    fail(fileFrom(user), MMIOERR_READ_FAILED);
    return -1;
  }
}

// Positions are 64-bit here: a container may be larger than the 32-bit positions of the calls.
sf_count_t tell(SndFile& f) {
  const std::int64_t at = detail::seekHandle64(f.child, 0, SEEK_CUR_ORIGIN);
  if (at < 0) {
    failSeek(f);
    return -1;
  }
  return at;
}

sf_count_t length(SndFile& f) {
  const std::int64_t at = detail::seekHandle64(f.child, 0, SEEK_CUR_ORIGIN);
  const std::int64_t end = at < 0 ? -1 : detail::seekHandle64(f.child, 0, SEEK_END_ORIGIN);
  const std::int64_t back = end < 0 ? -1 : detail::seekHandle64(f.child, at, SEEK_SET_ORIGIN);
  if (back < 0) {
    failSeek(f);
    return -1;
  }
  return end;
}

sf_count_t seek(SndFile& f, sf_count_t offset, int whence) {
  LONG origin = SEEK_SET_ORIGIN;
  if (whence == SEEK_CUR) origin = SEEK_CUR_ORIGIN;
  if (whence == SEEK_END) origin = SEEK_END_ORIGIN;
  const std::int64_t at = detail::seekHandle64(f.child, offset, origin);
  if (at < 0) {
    failSeek(f);
    return -1;
  }
  return at;
}

sf_count_t read(SndFile& f, void* ptr, sf_count_t count) {
  sf_count_t done = 0;
  auto* out = static_cast<char*>(ptr);
  while (done < count) {
    const sf_count_t ask = std::min(count - done, kMostPerCall);
    const LONG got = detail::readHandle(f.child, out + done, static_cast<LONG>(ask));
    if (got < 0) {
      fail(f, MMIOERR_READ_FAILED);
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

sf_count_t write(SndFile& f, const void* ptr, sf_count_t count) {
  sf_count_t done = 0;
  const auto* in = static_cast<const char*>(ptr);
  while (done < count) {
    const sf_count_t ask = std::min(count - done, kMostPerCall);
    const LONG put = detail::writeHandle(f.child, in + done, static_cast<LONG>(ask));
    if (put <= 0) {
      const ULONG why = detail::handleError(f.child);
      fail(f, why != 0 ? why : MMIOERR_WRITE_FAILED);
      break;
    }
    done += put;
  }
  return done;
}

SF_VIRTUAL_IO kVirtualIo{
    [](void* user) { return guarded(user, [](SndFile& f) { return length(f); }); },
    [](sf_count_t offset, int whence, void* user) {
      return guarded(user, [&](SndFile& f) { return seek(f, offset, whence); });
    },
    [](void* ptr, sf_count_t count, void* user) {
      return guarded(user, [&](SndFile& f) { return read(f, ptr, count); });
    },
    [](const void* ptr, sf_count_t count, void* user) {
      return guarded(user, [&](SndFile& f) { return write(f, ptr, count); });
    },
    [](void* user) { return guarded(user, [](SndFile& f) { return tell(f); }); },
};

}  // namespace

SF_VIRTUAL_IO* virtualIo() { return &kVirtualIo; }

void rethrowPending() {
  if (pending) {
    std::exception_ptr e = pending;
    pending = nullptr;
    std::rethrow_exception(e);
  }
}

}  // namespace mmio::procs
