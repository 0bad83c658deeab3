// libsndfile, loaded when a file first needs it. Most starts of a program never touch a container
// that needs libsndfile (a plain WAVE file is read here without it), and loading it with the seven
// codec libraries under it cost more than half a millisecond of every start. So it is not linked:
// the calls go through this table, filled by dlopen and dlsym at the first need.
#pragma once

#include <sndfile.h>

#include <string>

namespace mmio::procs {

struct SndfileCalls {
  decltype(&::sf_open_virtual) open_virtual;
  decltype(&::sf_close) close;
  decltype(&::sf_command) command;
  decltype(&::sf_format_check) format_check;
  decltype(&::sf_seek) seek;
  decltype(&::sf_read_raw) read_raw;
  decltype(&::sf_write_raw) write_raw;
  decltype(&::sf_readf_short) readf_short;
  decltype(&::sf_readf_int) readf_int;
  decltype(&::sf_readf_float) readf_float;
  decltype(&::sf_readf_double) readf_double;
  decltype(&::sf_writef_short) writef_short;
  decltype(&::sf_writef_int) writef_int;
  decltype(&::sf_writef_float) writef_float;
  decltype(&::sf_writef_double) writef_double;
};

// The calls, loading the library on the first use; null when it cannot be loaded (the reason in
// sndfileFailure()). Asked again after a failure, it answers the same without trying again.
const SndfileCalls* loadSndfile();
// Why the library could not be loaded: the name and dlerror's words.
std::string sndfileFailure();
// The calls once a file holds an open SNDFILE (so the library is loaded).
const SndfileCalls& sndfile();

namespace testing {
// The seam of the tests: the next load takes the library of this name (the state of an earlier
// load is forgotten). Only a test that compiles the procedures into itself reaches it.
void loadSndfileFrom(const char* soname);
// Whether the WAVE procedure may read plain files itself (so a test can compare the two ways),
// and how many opens it has served so.
void readWaveNatively(bool allowed);
int nativeWaveOpens();
}  // namespace testing

}  // namespace mmio::procs
