#include "convert/stagedtarget.h"

#include <sys/stat.h>

#include <string_view>

namespace telva {

namespace {

constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::string_view kShortPartialName = "partial";
// Room a staged name leaves below the folder's limit: a name that only just fits is staged as
// "partial", so that a writer adding to it cannot push it past the limit.
constexpr std::size_t kWriterSuffixRoom = 16;

// The name itself where it leaves a writer room for its suffix, else a short one.
std::string fittedName(const std::string& folder, const std::string& name) {
  return name.size() + kWriterSuffixRoom <= longestName(folder + "/.")
             ? name
             : std::string(kShortPartialName);
}

}  // namespace

std::optional<std::string> targetProblem(const std::string& target) {
  using Kind = os2::TargetProblem::Kind;
  constexpr std::string_view kOnlyRegular =
      "; telva replaces only regular files (- writes to standard output)";
  const auto problem = os2::targetProblem(target);
  if (!problem) return std::nullopt;
  switch (problem->kind) {
    case Kind::LinkIntoOpenFiles:
      return "is a link to an open file of a process (/proc/.../fd)" + std::string(kOnlyRegular);
    case Kind::NotRegular:
    case Kind::LinkToNotRegular: {
      std::string why = (problem->kind == Kind::NotRegular ? "is " : "leads to ") +
                        std::string(os2::fileKindText(problem->mode));
      if (S_ISDIR(problem->mode)) return why;
      return why + std::string(kOnlyRegular);
    }
    case Kind::LinkLeadsNowhere:
      return "is a symbolic link that leads nowhere; telva does not create files through it";
    case Kind::ProtectedLink:
      return (problem->link == target ? std::string("is")
                                      : "is reached through " + problem->link + ",") +
             " a symbolic link another user put in a shared sticky folder; telva does not write "
             "through it";
  }
  return std::nullopt;
}

std::optional<StagedTarget> StagedTarget::create(const std::string& target, std::string& error) {
  if (const auto problem = targetProblem(target)) {
    error = *problem;
    return std::nullopt;
  }
  const std::string final = resolveTargetPath(target);
  const std::string folder = directoryOf(final);
  const std::string base = baseOf(final);
  if (base.size() > longestName(final)) {
    error = "the name is longer than the " + std::to_string(longestName(final)) +
            " bytes its folder allows";
    return std::nullopt;
  }
  return stage(folder, fittedName(folder, base + std::string(kPartialSuffix)), base, error);
}

std::optional<StagedTarget> StagedTarget::createIn(const std::string& directory,
                                                   const std::string& name, std::string& error) {
  // The name kept as it is, so that the file services identify the file as they would the
  // original (its extension counts).
  return stage(directory, fittedName(directory, name), {}, error);
}

std::optional<StagedTarget> StagedTarget::stage(const std::string& folder, const std::string& name,
                                                const std::string& finalName, std::string& error) {
  auto file = os2::StagedFile::create(folder, name, finalName, error);
  if (!file) return std::nullopt;
  return StagedTarget(std::move(*file));
}

}  // namespace telva
