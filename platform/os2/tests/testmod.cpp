// A module with one export, loaded by name in the loader tests.
#include "os2/types.h"

MODULE_EXPORT int OS2TESTMOD_ANSWER() { return 42; }
