/*
 * Points USER_INI at OS2.INI in a scratch directory of its own, or leaves the variable alone when
 * that directory could not be made.
 */
#include "testsupport/private_profile.h"

namespace testsupport {

PrivateProfile::PrivateProfile(const std::filesystem::path& parent)
    : dir_(parent, "profile"), path_(dir_.path().empty() ? std::filesystem::path() : dir_.file("OS2.INI")) {
  if (!path_.empty()) env_.set("USER_INI", path_.string());
}

}  // namespace testsupport
