// The messages the procedure answers; every other one is unsupported.
#pragma once

#include <array>

#include "instance.h"

// Since all handlers share one signature, a message number and a function pointer are enough to
// describe a message.
struct IoMessage {
  USHORT usMsg;
  MessageHandler handler;
};

inline constexpr std::array kIoMessages{
    IoMessage{MMIOM_CLOSE, ioClose},
    IoMessage{MMIOM_OPEN, ioOpen},
    IoMessage{MMIOM_READ, ioRead},
    IoMessage{MMIOM_SEEK, ioSeek},
    IoMessage{MMIOM_WRITE, ioWrite},
    IoMessage{MMIOM_IDENTIFYFILE, ioIdentifyFile},
    IoMessage{MMIOM_GETHEADER, ioGetHeader},
    IoMessage{MMIOM_SETHEADER, ioSetHeader},
    IoMessage{MMIOM_QUERYHEADERLENGTH, ioQueryHeaderLength},
    IoMessage{MMIOM_GETFORMATNAME, ioGetFormatName},
    IoMessage{MMIOM_GETFORMATINFO, ioGetFormatInfo},
    // Our own, beyond the messages of the file services' contract.
    IoMessage{MMIOM_GETLOOP, ioGetLoop},
    IoMessage{MMIOM_SETLOOP, ioSetLoop},
};
