// Dialog and control ids of the page library's templates, and its raw data resources.
//
// Ids are the ones the hosts load the pages by and the ones the page procedures address their
// controls with; they never change once a template carries them.
#pragma once

#include "os2/types.h"

// ---- dialog templates -----------------------------------------------------------------------
inline constexpr USHORT IDD_SETUP = 100;      // PCM File Setup, English
// INSERTMMSETUPPAGE loads this template when fJapaneseUi is zero and 700 otherwise. Both run under
// MMSETUPPAGEDLGPROC2, so that procedure has to allow for a control that just one of them carries,
// such as 701.
inline constexpr USHORT IDD_PRODUCT = 200;    // product information, English
// Carries the same control ids as template 100, because MMSETUPPAGEDLGPROC serves both and
// addresses its controls by id without regard to the language.
inline constexpr USHORT IDD_SETUP_JA = 400;   // PCM File Setup, Japanese
inline constexpr USHORT IDD_ANALYZER = 500;   // PCM File Analyzer (both languages)
inline constexpr USHORT IDD_LOG = 600;        // log page (both languages)
inline constexpr USHORT IDD_PRODUCT_JA = 700; // product information, Japanese

// ---- raw data -------------------------------------------------------------------------------
// "module,entry" under which the setup-page registration names this library.
inline constexpr USHORT IDR_SETUP_ENTRY = 33;

// ---- PCM File Setup page (100, 400) ---------------------------------------------------------
inline constexpr USHORT IDC_SETUP_FRAME = 190;
// The numbers follow neither screen position nor tab order; the order of the rows in the template
// decides that. An id only has to be unique among the controls of its own page.
inline constexpr USHORT IDC_NAME_LABEL = 111;
inline constexpr USHORT IDC_NAME = 112;
inline constexpr USHORT IDC_SAVE = 141;
inline constexpr USHORT IDC_DEFAULT = 130;
inline constexpr USHORT IDC_UNDO = 114;
// The template gives this button BS_HELP, so pressing it raises WM_HELP instead of WM_COMMAND; a
// WM_COMMAND case for this id would not see the click.
inline constexpr USHORT IDC_HELP = 115;
inline constexpr USHORT IDC_SERVICE_TITLE = 116;
inline constexpr USHORT IDC_READ_GROUP = 117;
inline constexpr USHORT IDC_FREQUENCY_LABEL = 121;
inline constexpr USHORT IDC_FREQUENCY = 131;
// A plain push button, not half of a spin button, so the page has to step the frequency itself. It
// sits at y 120 and its "+" partner at y 129, which is higher because y grows upwards.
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
// Unlike the other combo boxes of this page it is a CBS_DROPDOWN, so the user can type into it and
// its text need not match a list entry.
inline constexpr USHORT IDC_CONVERT = 154;
inline constexpr USHORT IDC_IDENTIFY_LABEL = 109;
// Created with WS_DISABLED in both languages, so it takes no input unless something enables it.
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
// 401 and 402 lie outside the range of the other setup ids but are not tied to template 400: the
// English template 100 carries both controls too.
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

// ---- PCM File Analyzer page (500) -----------------------------------------------------------
inline constexpr USHORT IDC_AN_FRAME = 501;
inline constexpr USHORT IDC_AN_DROP = 502;
inline constexpr USHORT IDC_AN_CHANNEL1 = 504;      // channel 1 waveform window
inline constexpr USHORT IDC_AN_CHANNEL2 = 505;      // channel 2 waveform window
inline constexpr USHORT IDC_AN_CH1_ON = 506;
inline constexpr USHORT IDC_AN_CH2_ON = 507;
inline constexpr USHORT IDC_AN_RETRY = 508;
inline constexpr USHORT IDC_AN_FREQ_LABEL = 509;
inline constexpr USHORT IDC_AN_BITS_LABEL = 510;
inline constexpr USHORT IDC_AN_CHANNELS_LABEL = 511;
inline constexpr USHORT IDC_AN_FREQUENCY = 512;
inline constexpr USHORT IDC_AN_BITS = 513;
inline constexpr USHORT IDC_AN_CHANNELS = 514;
inline constexpr USHORT IDC_AN_FREQ_UNIT = 515;
inline constexpr USHORT IDC_AN_BITS_UNIT = 516;
inline constexpr USHORT IDC_AN_CHANNELS_UNIT = 517;
inline constexpr USHORT IDC_AN_STATUS = 518;
inline constexpr USHORT IDC_AN_EDIT_START = 519;
inline constexpr USHORT IDC_AN_EDIT_END = 520;
inline constexpr USHORT IDC_AN_TO_START = 521;      // <<
inline constexpr USHORT IDC_AN_TO_END = 522;        // >>
inline constexpr USHORT IDC_AN_RECT_CURSOR = 523;
inline constexpr USHORT IDC_AN_EDIT_LABEL = 524;
inline constexpr USHORT IDC_AN_PLAY = 525;
inline constexpr USHORT IDC_AN_CURSOR = 526;
inline constexpr USHORT IDC_AN_CURSOR_LABEL = 527;
inline constexpr USHORT IDC_AN_STOP = 528;
inline constexpr USHORT IDC_AN_FILE_LABEL = 529;
inline constexpr USHORT IDC_AN_CDDA = 530;
inline constexpr USHORT IDC_AN_FILENAME = 531;
inline constexpr USHORT IDC_AN_OPEN = 533;
inline constexpr USHORT IDC_AN_AUTOREW = 535;
inline constexpr USHORT IDC_AN_CAPACITY = 536;
inline constexpr USHORT IDC_AN_CAPACITY_LABEL = 537;
inline constexpr USHORT IDC_AN_REW = 538;
inline constexpr USHORT IDC_AN_REC = 539;
inline constexpr USHORT IDC_AN_GAIN_SLIDER = 540;
inline constexpr USHORT IDC_AN_VOLUME_SLIDER = 541;
inline constexpr USHORT IDC_AN_GAIN = 542;
inline constexpr USHORT IDC_AN_INPUT = 543;
inline constexpr USHORT IDC_AN_INPUT_LABEL = 544;
inline constexpr USHORT IDC_AN_BYTES_PER_COLUMN = 545;  // hidden
inline constexpr USHORT IDC_AN_SAVE = 546;
inline constexpr USHORT IDC_AN_RECORD_GROUP = 547;
inline constexpr USHORT IDC_AN_NEW = 548;
inline constexpr USHORT IDC_AN_GAIN_LABEL = 549;
inline constexpr USHORT IDC_AN_VOLUME = 550;
inline constexpr USHORT IDC_AN_VOLUME_LABEL = 551;
inline constexpr USHORT IDC_AN_VOICE = 552;
inline constexpr USHORT IDC_AN_MUSIC = 553;
inline constexpr USHORT IDC_AN_RECT_POSITION = 554;
inline constexpr USHORT IDC_AN_RECT_WAVE = 555;
inline constexpr USHORT IDC_AN_RECT_FILE = 556;
inline constexpr USHORT IDC_AN_HEAD = 557;
inline constexpr USHORT IDC_AN_TAIL = 558;
inline constexpr USHORT IDC_AN_FLAG = 559;
inline constexpr USHORT IDC_AN_SPIN_FREQ = 560;     // inert
inline constexpr USHORT IDC_AN_SPIN_BITS = 561;     // inert
inline constexpr USHORT IDC_AN_SPIN_CHANNELS = 562; // inert
inline constexpr USHORT IDC_AN_FORMAT = 563;
inline constexpr USHORT IDC_AN_FILE_TYPES = 564;
inline constexpr USHORT IDC_AN_EDITOR = 565;        // "-": the external editor
inline constexpr USHORT IDC_AN_FORMAT_TAGS = 566;
// Made by the page, in no template: the scroll bar of a zoomed view, and the time scale's
// labels (IDC_AN_TIME_SCALE and up).
inline constexpr USHORT IDC_AN_SCROLL = 567;
// The page's own commands from its keys (Ctrl+E, Ctrl+0), in no template.
inline constexpr USHORT IDC_AN_ZOOM_EDIT = 568;
inline constexpr USHORT IDC_AN_ZOOM_WHOLE = 569;
inline constexpr USHORT IDC_AN_TIME_SCALE = 900;

// ---- log page (600) -------------------------------------------------------------------------
inline constexpr USHORT IDC_LOG_LIST = 601;
// The frame is the first item of the log template although its id follows the list's.
inline constexpr USHORT IDC_LOG_FRAME = 602;
