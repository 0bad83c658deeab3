// What the processor can run, asked once, by the code that has versions for it. Header only, so
// that the sample translation, which makes no platform call, can use it without the rest.
#pragma once

#include <cpuid.h>

namespace telva {

namespace cpu_detail {

inline bool askForAvx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return false;
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 0x6) != 0x6) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
}

}  // namespace cpu_detail

// AVX2 in the processor and its 256-bit registers saved by the operating system. Asked of the
// processor itself at the first call, not through the compiler's function versions: those link
// a table of features that fills itself with a dozen CPUID instructions (each a trap to the
// hypervisor on a virtual machine) whenever the module is loaded, and their resolvers run before
// the sanitizers' runtimes are ready.
inline bool canRunAvx2() {
  static const bool yes = cpu_detail::askForAvx2();
  return yes;
}

}  // namespace telva
