// The control program: memory, code pages, modules, threads, programs, files, beep.
//
// Kill points: on a thread that has been killed (DosKillThread), every call here that blocks or
// starts something (allocations, loads, thread and program starts, waits, sleeps, deletions,
// queries) unwinds the thread at once by os2::ThreadKilled. Releases (DosFreeMem,
// DosFreeModule) and DosQueryCurrentTid never do, so destructors may call them.
#pragma once

#include "os2/types.h"



// ---- memory --------------------------------------------------------------------------------
constexpr ULONG PAG_READ = 0x0001;
constexpr ULONG PAG_WRITE = 0x0002;
constexpr ULONG PAG_EXECUTE = 0x0004;
constexpr ULONG PAG_GUARD = 0x0008;
constexpr ULONG PAG_COMMIT = 0x0010;
constexpr ULONG PAG_DECOMMIT = 0x0020;
constexpr ULONG OBJ_TILE = 0x0040;
constexpr ULONG PAG_DEFAULT = 0x0400;

// Blocks are whole pages, zero-filled when committed. Reserved pages are inaccessible until
// committed. PAG_EXECUTE gives read access only: blocks hold data, never code.
// DosSetMem with PAG_DEFAULT uses the access given at reservation. An address that is not a
// block (or, for DosSetMem, a range outside one) gives ERROR_INVALID_ADDRESS.
APIRET DosAllocMem(PVOID* ppb, ULONG cb, ULONG flag);
APIRET DosSetMem(PVOID pb, ULONG cb, ULONG flag);
APIRET DosFreeMem(PVOID pb);

// ---- code pages ----------------------------------------------------------------------------
// Fills up to cb/4 code pages (the process's current one first, then the prepared ones) and
// stores the number of bytes written in *pcb; ERROR_BUFFER_OVERFLOW when the list was cut short.
// Current: 932 when the locale (LC_ALL, LC_CTYPE, LANG: the first set) starts with "ja", else
// 850. Prepared: TELVA_CODEPAGES ("850,932"), else the current one.
APIRET DosQueryCp(ULONG cb, PULONG arCP, PULONG pcb);

// ---- modules -------------------------------------------------------------------------------
// pszName/cbName receive the name of the object that failed to load (may be null/0).
// "NAME.DLL" or "NAME" (any case) loads libname.so from the directories of LIBPATH, then from
// os2::moduleDirectory(). A name holding a path separator gives ERROR_INVALID_NAME; a module
// found nowhere ERROR_MOD_NOT_FOUND. Exports are found by name only: an ordinal alone gives
// ERROR_PROC_NOT_FOUND.
APIRET DosLoadModule(PSZ pszName, ULONG cbName, PCSZ pszModname, HMODULE* phmod);
APIRET DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, void** ppfn);
APIRET DosFreeModule(HMODULE hmod);

// ---- threads -------------------------------------------------------------------------------
using PFNTHREAD = void (*)(ULONG_PTR);
constexpr ULONG CREATE_READY = 0;
constexpr ULONG CREATE_SUSPENDED = 1;
constexpr ULONG STACK_SPARSE = 0;
constexpr ULONG STACK_COMMITTED = 2;
constexpr ULONG DCWW_WAIT = 0;
constexpr ULONG DCWW_NOWAIT = 1;
constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFF;

// The new id is stored in *ptid before the thread first runs. Ids are never reused. cbStack
// only ever enlarges the platform's default stack.
APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG_PTR param, ULONG flag, ULONG cbStack);
// ERROR_NOT_FROZEN for a thread that is not suspended.
APIRET DosResumeThread(TID tid);
// Cooperative and immediate from the killer's view: never waits for the killed thread. Only
// threads started by DosCreateThread can be killed (others: ERROR_INVALID_THREADID); a thread
// may kill itself and then unwinds at its next kill point. A suspended thread that is killed
// never runs.
APIRET DosKillThread(TID tid);
// Waits for a thread of this process to end (DCWW_WAIT) or reports ERROR_THREAD_NOT_TERMINATED.
// *ptid must name a thread (0 and the calling thread give ERROR_INVALID_THREADID); one that
// has already ended gives NO_ERROR at once.
APIRET DosWaitThread(PTID ptid, ULONG option);
// A kill ends the sleep at once. DosSleep(0) gives up the rest of the time slice.
APIRET DosSleep(ULONG msec);
// Id of the calling thread: threads created by DosCreateThread have theirs; any other thread
// gets one on first use.
TID DosQueryCurrentTid();

constexpr APIRET ERROR_THREAD_NOT_TERMINATED = 294;

// ---- programs ------------------------------------------------------------------------------
struct RESULTCODES {
  ULONG codeTerminate;  // for EXEC_ASYNCRESULT: the process id
  ULONG codeResult;
};
constexpr ULONG EXEC_SYNC = 0;
constexpr ULONG EXEC_ASYNC = 1;
constexpr ULONG EXEC_ASYNCRESULT = 2;
constexpr ULONG DCWA_PROCESS = 0;
constexpr ULONG DCWA_PROCESSTREE = 1;
// Termination codes in codeTerminate after DosWaitChild.
constexpr ULONG TC_EXIT = 0;
constexpr ULONG TC_HARDERROR = 1;
constexpr ULONG TC_TRAP = 2;
constexpr ULONG TC_KILLPROCESS = 3;

// pArg is the argument block: the program name, a NUL, the arguments separated by blanks, two
// NULs. Arguments are split on blanks, with double quotes grouping; nothing is ever given to a
// shell. pEnv is null (inherit) or a block of NUL-terminated "NAME=VALUE" strings ending in an
// empty one. pName is found on PATH unless it holds a "/". EXEC_SYNC waits (a kill point) and
// gives what DosWaitChild gives; EXEC_ASYNCRESULT returns at once with the process id in
// codeTerminate, for DosWaitChild; EXEC_ASYNC returns at once and the result is discarded.
// A program that cannot be started: ERROR_FILE_NOT_FOUND (2), ERROR_ACCESS_DENIED (5) or
// ERROR_BAD_EXE_FORMAT, with its name in pObjname.
// With EXEC_ARGVECTOR added to the flag, pArg is an argument vector instead: every
// NUL-terminated entry is one argument exactly as it stands (the first is the program's own
// name), up to an empty entry. Nothing is split, so an argument may hold blanks and quotes, and
// the block has no length limit.
constexpr ULONG EXEC_ARGVECTOR = 0x100;
APIRET DosExecPgm(PCHAR pObjname, LONG cbObjname, ULONG execFlag, PCSZ pArg, PCSZ pEnv,
                  RESULTCODES* pRes, PCSZ pName);
// Waits for the child `pid` (0: any child) to end. codeTerminate is TC_EXIT with the exit code
// in codeResult, or, for a child ended by a signal, TC_KILLPROCESS (SIGKILL, SIGTERM, SIGINT,
// SIGHUP) or TC_TRAP, with the signal number in codeResult. DCWA_PROCESSTREE waits for the
// process only. ERROR_CHILD_NOT_COMPLETE (DCWW_NOWAIT, still running), ERROR_WAIT_NO_CHILDREN.
APIRET DosWaitChild(ULONG action, ULONG option, RESULTCODES* pRes, PPID ppid, PID pid);

// ---- files ---------------------------------------------------------------------------------
// 0, or ERROR_FILE_NOT_FOUND (2), ERROR_PATH_NOT_FOUND (3), ERROR_ACCESS_DENIED (5).
// 2: the directory exists, the file does not; 3: a directory on the way is missing or is not
// a directory; 5: no right to delete, or the name is a directory.
APIRET DosDelete(PCSZ pszFile);

// File-system information for the file system holding a path (there are no drive letters).
// Level 1 fills FSALLOCATE; level 2 fills FSINFO (serial and label).
constexpr ULONG FSIL_ALLOC = 1;
constexpr ULONG FSIL_VOLSER = 2;
struct FSALLOCATE {
  ULONG idFileSystem;
  ULONG cSectorUnit;
  ULONG cUnit;
  ULONG cUnitAvail;
  USHORT cbSector;
};
struct VOLUMELABEL {
  BYTE cch;
  CHAR szVolLabel[12];
};
struct FSINFO {
  ULONG ulVSN;
  VOLUMELABEL vol;
};
// A path that does not exist yet is answered for its nearest existing directory. Level 1:
// bytes per unit = cSectorUnit × cbSector (512-byte sectors where the block size allows);
// cUnitAvail counts the units this user may fill; units grow until the counts fit 32 bits.
// Level 2: a serial from the file-system id and the label, the last component of the mount
// point ("LINUX" for the root), at most 11 bytes. The buffer must hold the fields (18 or 17
// bytes); ERROR_BUFFER_OVERFLOW otherwise, ERROR_INVALID_LEVEL for other levels.
APIRET DosQueryPathFSInfo(PCSZ path, ULONG level, PVOID pBuf, ULONG cbBuf);

// ---- sound ---------------------------------------------------------------------------------
// 37 to 32767 Hz; returns after `duration` milliseconds (a kill ends it at once).
APIRET DosBeep(ULONG frequency, ULONG duration);



// ---- hooks for the layers above ------------------------------------------------------------
namespace os2 {

// Thrown by a platform call made on a killed thread; caught only by the thread's own start
// routine. Code must never catch it (no catch (...) without rethrow on a worker's path).
struct ThreadKilled {};

// Every blocking or long platform call starts with this: unwinds a killed thread at once.
void killPoint();
bool isKilled();

// Waits until ready() holds, a kill unwinds the thread, or the time runs out (false). Checks in
// short steps; used for cross-thread sends and device waits. SEM_INDEFINITE_WAIT waits for
// ever. While the thread unwinds from a kill it returns at once.
bool waitUntil(bool (*ready)(void*), void* ctx, ULONG timeoutMs);
// Makes a thread that waits in waitUntil check its condition now (when the condition has just
// become true), instead of at its next step. Unknown ids are ignored.
void wakeThread(TID tid);
// Whether a thread is inside a kill-aware wait right now (a sleep, a wait for a thread or a
// program, a cross-thread send, a device wait). For tests that must kill a thread in its wait
// and so wait for it to get there, rather than sleep and hope.
bool isWaiting(TID tid);

// The window layer registers how a message is posted to a window, so that layers below it
// (the device layer's notifications) can post without linking it.
using WindowPoster = bool (*)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void setWindowPoster(WindowPoster poster);
// False when no poster is registered or the poster refused the message.
bool postWindowMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The code page file names are encoded in, from the locale's character set (LC_ALL, LC_CTYPE,
// LANG: the first set; the part after the dot): 932 for Shift-JIS, 954 for EUC-JP, 1208 for
// UTF-8, 850 for any other and for a locale that names none. Independent of DosQueryCp, which
// follows the language: under ja_JP.UTF-8 the interface is Japanese (932) and names are UTF-8.
ULONG fileNameCodePage();

// True when a Japanese code page (932, 942, 943, 952, 953) is current or prepared: the user
// interface is then to be Japanese.
bool japaneseCodePageInUse();

// Directory holding the product's loadable modules (where this library itself lies).
const char* moduleDirectory();

// Sound for DosBeep: the device layer registers a tone player; without one (or when it returns
// false) the terminal bell, if standard error is a terminal. The player may return before the
// tone has ended but must not take longer than `duration`; DosBeep waits out the rest.
using BeepPlayer = bool (*)(ULONG frequency, ULONG duration);
void setBeepPlayer(BeepPlayer player);

}  // namespace os2
