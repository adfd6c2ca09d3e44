#pragma once
// The main window's description: size, settings and its controls in tab order.
// Places are left, top, width, height within the parent at 96 dpi.

#include <windows.h>

#include "ResourceIds.h"
#include "app/FormIds.h"
#include "ui/Layout.h"
#include "ui/Texts.h"

namespace app {

inline constexpr ui::FormSpec kForm1 = {
    .className = kFormClassName, .caption = ui::texts::kFormCaption,
    .width = 341, .height = 196,
    .style = WS_OVERLAPPEDWINDOW, .exStyle = WS_EX_CONTROLPARENT,
    .defaultButtonId = kIdChg,  // pressed by Enter
    .fontFace = L"MS Sans Serif", .fontHeight = -11, .iconId = QUILLANE_IDI_MAIN,
};

// Labels do not wrap: a substituted font a little wider than the original
// would push the rest of a caption onto an invisible second line.
inline constexpr DWORD kLabelStyle = SS_LEFTNOWORDWRAP;

// "Set to" as an OK button: check mark, bold red caption.
inline constexpr ui::ButtonLook kChgLook = {
    .glyph = ui::Glyph::Check, .fontWeight = FW_BOLD, .textColor = RGB(255, 0, 0)};

using ui::ControlKind;

inline constexpr ui::ControlSpec kForm1Layout[] = {
    {.kind = ControlKind::GroupBox, .id = kIdGroupBox1,
     .place = {.left = 16, .top = 16, .width = 297, .height = 73},
     .style = WS_CLIPSIBLINGS, .text = ui::texts::kGroupBox1Caption},
    {.kind = ControlKind::Label, .id = kIdLabel1, .parentId = kIdGroupBox1,
     .place = {.left = 48, .top = 16, .width = 80, .height = 13},
     .style = kLabelStyle, .text = ui::texts::kLabel1Caption},
    // The count stays right of its caption however wide that turns out.
    {.kind = ControlKind::Label, .id = kIdLabel2, .parentId = kIdGroupBox1,
     .place = {.left = 128, .top = 16, .width = 3, .height = 13},
     .style = kLabelStyle, .followsId = kIdLabel1},
    {.kind = ControlKind::ComboBox, .id = kIdProfList, .parentId = kIdGroupBox1,
     .place = {.left = 8, .top = 40, .width = 281, .height = 21},
     .style = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, .itemHeight = 13},
    {.kind = ControlKind::Label, .id = kIdLabel3,
     .place = {.left = 8, .top = 112, .width = 57, .height = 13},
     .style = kLabelStyle, .text = ui::texts::kLabel3Caption},
    {.kind = ControlKind::Edit, .id = kIdProfNm,
     .place = {.left = 8, .top = 136, .width = 185, .height = 21},
     .style = ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, .exStyle = WS_EX_CLIENTEDGE,
     .maxLength = 29},
    // The "Set to" button; disabled until the name box holds a new name.
    // Owner-drawn, so the form draws its default-button frame too.
    {.kind = ControlKind::Button, .id = kIdChg,
     .place = {.left = 216, .top = 136, .width = 75, .height = 25},
     .style = BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_DISABLED,
     .text = ui::texts::kChgCaption, .look = &kChgLook},
};

}  // namespace app
