#pragma once
// The constant description a form is built from. Rows are written with
// designated initialisers, so that every value names its field. Texts are
// UTF-16 (see ui/Texts.h); class names are ASCII.

#include <windows.h>

#include "ui/BitButton.h"

namespace ui {

struct Bounds {
  int left;
  int top;
  int width;
  int height;
};

// What a control is; the builder takes its window class and its handling
// from here.
enum class ControlKind {
  GroupBox,  // a frame (BUTTON, BS_GROUPBOX) below the controls inside it
  Label,     // STATIC, as wide as its caption
  ComboBox,  // COMBOBOX, created as high as its open list
  Edit,      // EDIT
  Button,    // BUTTON; drawn by the form when the row gives it a look
};

// One child control. Rows are in tab order; a control "inside" another one
// (a group box) is placed relative to it but created as a sibling on the
// form, because a group box does not pass its children's notifications on.
struct ControlSpec {
  ControlKind kind;
  int id;                // never 1 or 2 (IDOK, IDCANCEL)
  int parentId = 0;      // 0: the form
  Bounds place;          // within the parent
  DWORD style = 0;       // WS_CHILD and WS_VISIBLE are added
  DWORD exStyle = 0;
  const wchar_t* text = L"";
  int maxLength = 0;     // Edit: limit for typing and pasting
  int itemHeight = 0;    // ComboBox: height of a list entry
  // Button: drawn by the form with a glyph, its own font weight and colour.
  const ButtonLook* look = nullptr;
  // Never further left than this sibling's right edge: a wider stand-in font
  // grows a label, and the one after it moves rather than overlap it.
  int followsId = 0;
};

struct FormSpec {
  const char* className;
  const wchar_t* caption;
  int width;  // outer size at the design dpi
  int height;
  DWORD style;
  DWORD exStyle = 0;
  int defaultButtonId = 0;  // pressed by Enter while it is enabled
  const wchar_t* fontFace;
  int fontHeight;
  int iconId = 0;  // resource id; 0 for the system's default icon
  // The dpi that sizes, places and the font height are given for; at another
  // one they all scale by its ratio to this.
  int designDpi = 96;
};

}  // namespace ui
