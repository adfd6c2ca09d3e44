#pragma once
// The main window's description: size, settings and its controls in tab order.
// Places are left, top, width, height within the parent at 96 dpi.

#include <windows.h>

#include "ResourceIds.h"
#include "app/FormIds.h"
#include "ui/Layout.h"

namespace app {

inline constexpr ui::FormSpec kForm1 = {
    kFormClassName, kFormCaption, 341, 196,
    WS_OVERLAPPEDWINDOW, WS_EX_CONTROLPARENT,
    kIdChg,  // the default button
    "MS Sans Serif", -11, QUILLANE_IDI_MAIN,
};

// Labels do not wrap: a substituted font a little wider than the original
// would push the rest of a caption onto an invisible second line.
inline constexpr DWORD kLabelStyle = SS_LEFTNOWORDWRAP;

// "Set to" as an OK button: check mark, bold red caption.
inline constexpr ui::ButtonLook kChgLook = {ui::Glyph::Check, FW_BOLD, RGB(255, 0, 0)};

inline constexpr ui::ControlSpec kForm1Layout[] = {
    {"BUTTON", kIdGroupBox1, 0, {16, 16, 297, 73}, BS_GROUPBOX | WS_CLIPSIBLINGS, 0, "Profile"},
    {"STATIC", kIdLabel1, kIdGroupBox1, {48, 16, 80, 13}, kLabelStyle, 0, "Total number of :"},
    // The count stays right of its caption however wide that turns out.
    {"STATIC", kIdLabel2, kIdGroupBox1, {128, 16, 3, 13}, kLabelStyle, 0, "", 0, 0, nullptr,
     kIdLabel1},
    {"COMBOBOX", kIdProfList, kIdGroupBox1, {8, 40, 281, 21},
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, 0, "", 0, 13},
    {"STATIC", kIdLabel3, 0, {8, 112, 57, 13}, kLabelStyle, 0, "Real name :"},
    {"EDIT", kIdProfNm, 0, {8, 136, 185, 21}, ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP,
     WS_EX_CLIENTEDGE, "", 29},
    // The "Set to" button; disabled until the name box holds a new name.
    // Owner-drawn, so the form draws its default-button frame too.
    {"BUTTON", kIdChg, 0, {216, 136, 75, 25},
     BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_DISABLED, 0, "Set to", 0, 0, &kChgLook},
};

}  // namespace app
