#include "procedures.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "internal.h"
#include "mmio/registry.h"

namespace mmio::detail {
namespace {

// What identifies one state of the registry file: a rewrite (always a rename) changes it.
struct FileStamp {
  std::string path;
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// A missing file, or an empty path when no base directory is known, still gives a comparable stamp
// with exists false, so a file that appears or vanishes counts as a change.
FileStamp stampOf(const std::string& path) {
  FileStamp s;
  s.path = path;
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  return s;
}

std::string registryPath() {
  const std::string base = registry::mmbaseDirectory();
  if (base.empty()) return {};
  return base + "/" + std::string(registry::kIoProcFile);
}

bool alwaysBuiltIn(FOURCC fcc) { return fcc == FOURCC_DOS || fcc == FOURCC_MEM; }

// Asks the procedure about itself with a null handle; unless it answers with success, the defaults
// of Procedure stay: file format, no media type.
Procedure describe(FOURCC fcc, PMMIOPROC proc) {
  Procedure p;
  p.fcc = fcc;
  p.proc = proc;
  MMFORMATINFO fi{};
  if (proc(nullptr, MMIOM_GETFORMATINFO, reinterpret_cast<LONG_PTR>(&fi), 0) == MMIO_SUCCESS) {
    if (fi.ulIOProcType == MMIO_IOPROC_STORAGESYSTEM) p.kind = MMIO_IOPROC_STORAGESYSTEM;
    p.media = fi.ulMediaType;
  }
  return p;
}

struct State {
  std::mutex lock;
  ProcedureList installed;  // by this process, newest first
  unsigned installedGeneration = 0;
  FileStamp stamp;
  ProcedureList registered;
  unsigned builtGeneration = ~0u;
  std::shared_ptr<const ProcedureList> current;
};

State& state() {
  static State s;
  return s;
}

// The first entry for a FOURCC wins, so the order of the calls in procedures() is the precedence.
void add(ProcedureList& out, const Procedure& p) {
  if (findIn(out, p.fcc) == nullptr) out.push_back(p);
}

// What this thread's registry scope (mmio::RegistryScope) found, and for which of the
// procedures this process installed.
struct ScopeView {
  int depth = 0;
  std::shared_ptr<const ProcedureList> seen;
  unsigned generation = 0;
};
thread_local ScopeView scopeView;

}  // namespace

const Procedure* findIn(const ProcedureList& list, FOURCC fcc) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const Procedure& p) { return p.fcc == fcc; });
  return it == list.end() ? nullptr : &*it;
}

namespace {

std::shared_ptr<const ProcedureList> currentProcedures(State& s) {
  FileStamp now = stampOf(registryPath());
  std::optional<ProcedureList> reread;
  bool changed = false;
  {
    std::lock_guard guard(s.lock);
    changed = !(now == s.stamp);
    if (!changed && s.current && s.builtGeneration == s.installedGeneration) return s.current;
  }
  // Loading a module runs its initialisers, which may call the file services: never under the lock.
  if (changed) reread = now.exists ? readRegistry(now.path) : ProcedureList{};
  std::lock_guard guard(s.lock);
  if (reread) {
    s.registered = std::move(*reread);
    s.stamp = std::move(now);
  }
  auto list = std::make_shared<ProcedureList>();
  for (const BuiltinProc& b : builtinProcs())
    if (alwaysBuiltIn(b.fcc)) add(*list, {b.fcc, b.proc, b.kind, b.media, {}});
  for (const Procedure& p : s.installed) add(*list, p);
  for (const Procedure& p : s.registered) add(*list, p);
  for (const BuiltinProc& b : builtinProcs()) add(*list, {b.fcc, b.proc, b.kind, b.media, {}});
  s.current = std::move(list);
  s.builtGeneration = s.installedGeneration;
  return s.current;
}

}  // namespace

std::shared_ptr<const ProcedureList> procedures() {
  State& s = state();
  if (scopeView.depth > 0 && scopeView.seen) {
    std::lock_guard guard(s.lock);
    if (scopeView.generation == s.installedGeneration) return scopeView.seen;
  }
  auto list = currentProcedures(s);
  if (scopeView.depth > 0) {
    std::lock_guard guard(s.lock);
    scopeView.seen = list;
    scopeView.generation = s.builtGeneration;
  }
  return list;
}

PMMIOPROC installProcedure(FOURCC fcc, PMMIOPROC proc, ULONG flags) {
  if ((flags & MMIO_FINDPROC) != 0) {
    const auto list = procedures();
    const Procedure* p = findIn(*list, fcc);
    return p == nullptr ? nullptr : p->proc;
  }
  State& s = state();
  if ((flags & MMIO_INSTALLPROC) != 0) {
    if (proc == nullptr || fcc == 0) return nullptr;
    // Called before the lock is taken: it runs the procedure's own code, and a thread cannot lock
    // a std::mutex it already holds.
    Procedure p = describe(fcc, proc);
    std::lock_guard guard(s.lock);
    // Reinstalling a code replaces its entry, so the list holds at most one per FOURCC.
    std::erase_if(s.installed, [&](const Procedure& q) { return q.fcc == fcc; });
    s.installed.insert(s.installed.begin(), p);
    ++s.installedGeneration;
    return proc;
  }
  if ((flags & MMIO_REMOVEPROC) != 0) {
    std::lock_guard guard(s.lock);
    // A null proc removes whatever is installed for the code; otherwise the pointer must match
    // too.
    const auto it = std::find_if(s.installed.begin(), s.installed.end(), [&](const Procedure& q) {
      return q.fcc == fcc && (proc == nullptr || q.proc == proc);
    });
    if (it == s.installed.end()) return nullptr;
    const PMMIOPROC removed = it->proc;
    s.installed.erase(it);
    ++s.installedGeneration;
    return removed;
  }
  return nullptr;
}

}  // namespace mmio::detail

namespace mmio {

RegistryScope::RegistryScope() { ++detail::scopeView.depth; }

RegistryScope::~RegistryScope() {
  if (--detail::scopeView.depth == 0) detail::scopeView.seen.reset();
}

}  // namespace mmio
