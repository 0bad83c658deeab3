// Other programs a test starts: found on PATH, started with an argument vector (never a shell),
// their standard output sent to a file of the test's.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Whether an executable of that name lies in a folder of PATH.
bool onPath(const std::string& program);

// Starts args[0] (looked up on PATH) with the arguments that follow, its standard output into
// `out` (made or emptied); the process id, or -1 when it could not be started.
pid_t startProgram(const std::vector<std::string>& args, const std::string& out = "/dev/null");

}  // namespace testsupport
