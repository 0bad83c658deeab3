// Dialog and control ids of the page library's templates, and its raw data resources.
//
// Ids are the ones the hosts load the pages by and the ones the page procedures address their
// controls with; they never change once a template carries them.
#pragma once

#include "os2/types.h"

// ---- dialog templates -----------------------------------------------------------------------
inline constexpr USHORT IDD_SETUP = 100;      // PCM File Setup, English
inline constexpr USHORT IDD_PRODUCT = 200;    // product information, English
inline constexpr USHORT IDD_SETUP_JA = 400;   // PCM File Setup, Japanese
inline constexpr USHORT IDD_ANALYZER = 500;   // PCM File Analyzer (both languages)
inline constexpr USHORT IDD_LOG = 600;        // log page (both languages)
inline constexpr USHORT IDD_PRODUCT_JA = 700; // product information, Japanese

// ---- raw data -------------------------------------------------------------------------------
// "module,entry" under which the setup-page registration names this library.
inline constexpr USHORT IDR_SETUP_ENTRY = 33;

// ---- PCM File Setup page (100, 400) ---------------------------------------------------------
inline constexpr USHORT IDC_SETUP_FRAME = 190;
inline constexpr USHORT IDC_NAME_LABEL = 111;
inline constexpr USHORT IDC_NAME = 112;
inline constexpr USHORT IDC_SAVE = 141;
inline constexpr USHORT IDC_DEFAULT = 130;
inline constexpr USHORT IDC_UNDO = 114;
inline constexpr USHORT IDC_HELP = 115;
inline constexpr USHORT IDC_SERVICE_TITLE = 116;
inline constexpr USHORT IDC_READ_GROUP = 117;
inline constexpr USHORT IDC_FREQUENCY_LABEL = 121;
inline constexpr USHORT IDC_FREQUENCY = 131;
inline constexpr USHORT IDC_FREQUENCY_DOWN = 152;
inline constexpr USHORT IDC_FREQUENCY_UP = 153;
inline constexpr USHORT IDC_FREQUENCY_UNIT = 134;
inline constexpr USHORT IDC_BITS_LABEL = 123;
inline constexpr USHORT IDC_BITS = 132;
inline constexpr USHORT IDC_BITS_UNIT = 136;
inline constexpr USHORT IDC_CHANNELS_LABEL = 126;
inline constexpr USHORT IDC_CHANNELS = 133;
inline constexpr USHORT IDC_CHANNELS_UNIT = 137;
inline constexpr USHORT IDC_CONVERT_LABEL = 142;
inline constexpr USHORT IDC_CONVERT = 154;
inline constexpr USHORT IDC_IDENTIFY_LABEL = 109;
inline constexpr USHORT IDC_AUTO_IDENTIFY = 139;
inline constexpr USHORT IDC_READ_HEADER = 101;
inline constexpr USHORT IDC_GET_FORMATS = 102;
inline constexpr USHORT IDC_LOOP_ENABLE = 128;
inline constexpr USHORT IDC_ADD_EXT = 104;
inline constexpr USHORT IDC_EXT = 105;
inline constexpr USHORT IDC_WRITE_GROUP = 113;
inline constexpr USHORT IDC_WRITE_HEADER = 118;
inline constexpr USHORT IDC_LOOP_GROUP = 127;
inline constexpr USHORT IDC_TIMES_LABEL = 129;
inline constexpr USHORT IDC_TIMES = 135;
inline constexpr USHORT IDC_HEAD_LABEL = 145;
inline constexpr USHORT IDC_HEAD_POS = 146;
inline constexpr USHORT IDC_TAIL_LABEL = 147;
inline constexpr USHORT IDC_TAIL_POS = 148;
inline constexpr USHORT IDC_ADDRESS_LABEL = 149;
inline constexpr USHORT IDC_ADDRESS = 401;
inline constexpr USHORT IDC_CALC = 150;
inline constexpr USHORT IDC_PAGE_NAME = 402;

// ---- product information page (200, 700) ----------------------------------------------------
inline constexpr USHORT IDC_PRODUCT_FRAME = 590;
inline constexpr USHORT IDC_PRODUCT_GROUP = 208;
inline constexpr USHORT IDC_PRODUCT_WIDE_NAME = 701;  // Japanese template only
inline constexpr USHORT IDC_PRODUCT_LINE1 = 201;
inline constexpr USHORT IDC_PRODUCT_LINE2 = 202;
inline constexpr USHORT IDC_PRODUCT_LINE3 = 203;
inline constexpr USHORT IDC_PRODUCT_LINE4 = 204;
inline constexpr USHORT IDC_PRODUCT_LINE5 = 205;
inline constexpr USHORT IDC_PRODUCT_MAIL = 206;
inline constexpr USHORT IDC_PRODUCT_WEB = 207;
inline constexpr USHORT IDC_PRODUCT_MAKER = 209;
inline constexpr USHORT IDC_PRODUCT_MOTTO = 210;
