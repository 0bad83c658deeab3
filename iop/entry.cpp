// The module's one export. The file services call it for every operation on a file of ours; it
// keeps no state of its own, so loading and unloading the module need no work.

#include "instance.h"
#include "messages.h"

MODULE_EXPORT LONG MMIOENTRY(PVOID pmmioinfo, USHORT usMsg,
                                                                 LONG_PTR lParam1, LONG_PTR lParam2) {
  const auto info = static_cast<PMMIOINFO>(pmmioinfo);
  for (const IoMessage& m : kIoMessages) {
    if (m.usMsg == usMsg) return m.handler(info, lParam1, lParam2);
  }
  if (info == nullptr) return MMIO_ERROR;
  info->ulErrorRet = static_cast<ULONG>(MMIOERR_UNSUPPORTED_MESSAGE);
  return MMIOERR_UNSUPPORTED_MESSAGE;
}
