// Basic types of the host system that every layer shares.
//
// Numeric fields keep the host's widths (ULONG is 32 bits, USHORT 16 bits); everything that can
// carry a pointer (handles, message parameters, thread arguments) is pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using CHAR = char;
using UCHAR = unsigned char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = std::uint32_t;
using APIRET = ULONG;
using PSZ = char*;
using PCSZ = const char*;
using PCH = char*;
using PCHAR = char*;
using PVOID = void*;
using PBYTE = BYTE*;
using PULONG = ULONG*;
using PLONG = LONG*;
using PUSHORT = USHORT*;

// Pointer-sized integer for parameters that may carry an address.
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;

// Longest path the system's fixed path buffers hold, NUL included.
inline constexpr ULONG CCHMAXPATH = 260;

using LHANDLE = std::uintptr_t;
using HMODULE = LHANDLE;
using HINI = LHANDLE;
using HWND = LHANDLE;
using HAB = LHANDLE;
using HMQ = LHANDLE;
using HPS = LHANDLE;
using HPOINTER = LHANDLE;
using HMMIO = LHANDLE;
using TID = ULONG;
using PID = ULONG;
using PTID = TID*;
using PPID = PID*;
using FOURCC = ULONG;

using MPARAM = void*;
using MRESULT = void*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr LHANDLE NULLHANDLE = 0;

// Return codes of the control program that the system acts on.
constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_INVALID_DATA = 13;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_INVALID_THREADID = 309;
constexpr APIRET ERROR_INVALID_NAME = 123;
constexpr APIRET ERROR_MOD_NOT_FOUND = 126;
constexpr APIRET ERROR_INVALID_FUNCTION = 1;
constexpr APIRET ERROR_PROC_NOT_FOUND = 182;
constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
constexpr APIRET ERROR_WAIT_NO_CHILDREN = 128;
constexpr APIRET ERROR_CHILD_NOT_COMPLETE = 129;
constexpr APIRET ERROR_GEN_FAILURE = 31;
constexpr APIRET ERROR_NOT_FROZEN = 90;
constexpr APIRET ERROR_INTERRUPT = 95;
constexpr APIRET ERROR_INVALID_LEVEL = 124;
constexpr APIRET ERROR_BAD_EXE_FORMAT = 193;
constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
constexpr APIRET ERROR_INVALID_ADDRESS = 487;

// Four-character codes: the first character is the lowest byte.
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<FOURCC>(static_cast<unsigned char>(a)) |
         (static_cast<FOURCC>(static_cast<unsigned char>(b)) << 8) |
         (static_cast<FOURCC>(static_cast<unsigned char>(c)) << 16) |
         (static_cast<FOURCC>(static_cast<unsigned char>(d)) << 24);
}

// Message parameter packing.
inline MPARAM MPFROMLONG(ULONG_PTR v) { return reinterpret_cast<MPARAM>(v); }
inline MPARAM MPFROMP(const void* p) { return const_cast<void*>(p); }
inline MPARAM MPFROMHWND(HWND h) { return reinterpret_cast<MPARAM>(h); }
inline MPARAM MPFROMSHORT(USHORT s) { return reinterpret_cast<MPARAM>(static_cast<ULONG_PTR>(s)); }
inline MPARAM MPFROM2SHORT(USHORT lo, USHORT hi) {
  return reinterpret_cast<MPARAM>(static_cast<ULONG_PTR>(lo) | (static_cast<ULONG_PTR>(hi) << 16));
}
inline MPARAM MPFROMSH2CH(USHORT s, UCHAR c1, UCHAR c2) {
  return reinterpret_cast<MPARAM>(static_cast<ULONG_PTR>(s) | (static_cast<ULONG_PTR>(c1) << 16) |
                                  (static_cast<ULONG_PTR>(c2) << 24));
}
inline ULONG LONGFROMMP(MPARAM mp) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(mp)); }
inline ULONG_PTR ULONGPTRFROMMP(MPARAM mp) { return reinterpret_cast<ULONG_PTR>(mp); }
inline PVOID PVOIDFROMMP(MPARAM mp) { return mp; }
inline HWND HWNDFROMMP(MPARAM mp) { return reinterpret_cast<HWND>(mp); }
inline USHORT SHORT1FROMMP(MPARAM mp) { return static_cast<USHORT>(reinterpret_cast<ULONG_PTR>(mp) & 0xFFFF); }
inline USHORT SHORT2FROMMP(MPARAM mp) {
  return static_cast<USHORT>((reinterpret_cast<ULONG_PTR>(mp) >> 16) & 0xFFFF);
}
inline MRESULT MRFROMLONG(ULONG_PTR v) { return reinterpret_cast<MRESULT>(v); }
inline MRESULT MRFROMP(const void* p) { return const_cast<void*>(p); }
inline MRESULT MRFROMSHORT(USHORT s) { return reinterpret_cast<MRESULT>(static_cast<ULONG_PTR>(s)); }
inline ULONG LONGFROMMR(MRESULT mr) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(mr)); }
inline USHORT SHORT1FROMMR(MRESULT mr) { return static_cast<USHORT>(reinterpret_cast<ULONG_PTR>(mr) & 0xFFFF); }
inline PVOID PVOIDFROMMR(MRESULT mr) { return mr; }

// An entry a module exports by name, for DosQueryProcAddr to find: C linkage, so that the name
// is the one looked up, and seen outside the module even where it is built with hidden symbols.
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
