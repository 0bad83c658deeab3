// A module with one export, loaded by name in the loader tests.
extern "C" __attribute__((visibility("default"))) int OS2TESTMOD_ANSWER() { return 42; }
