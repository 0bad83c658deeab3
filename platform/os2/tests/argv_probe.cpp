// A program for the program-start tests: writes the arguments it was given, and the PROBE_
// variables of its environment, NUL-separated into the file named by OS2_PROBE_OUT; exits with
// the number of arguments. "--sleep" as the only argument makes it wait instead, "--abort"
// ends it by a trap.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--sleep") == 0) {
    sleep(600);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--abort") == 0) std::abort();
  if (const char* out = std::getenv("OS2_PROBE_OUT")) {
    if (std::FILE* f = std::fopen(out, "wb")) {
      for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
      std::fputs("--env", f);
      std::fputc('\0', f);
      for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "PROBE_", 6) == 0) std::fwrite(*e, 1, std::strlen(*e) + 1, f);
      }
      std::fclose(f);
    }
  }
  return argc - 1;
}
