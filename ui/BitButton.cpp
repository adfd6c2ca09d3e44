#include "ui/BitButton.h"

#include <string>

#include "ui/Controls.h"
#include "win/UniqueHandle.h"

namespace ui {
namespace {

// The check mark on a grid of kGlyphGrid by kGlyphGrid, drawn at the size of
// the caption's font: a thick tick, left arm short, right arm long.
constexpr int kGlyphGrid = 18;
constexpr POINT kCheckMark[] = {{2, 9}, {4, 7}, {7, 10}, {14, 3}, {16, 5}, {7, 14}};
// At the 13-pixel text of the 96-dpi font the glyph is 18 pixels square and
// 4 pixels from the caption.
constexpr int kBaseTextHeight = 13;
constexpr int kBaseSpacing = 4;
constexpr COLORREF kCheckColour = RGB(0, 128, 0);

void FillGlyph(HDC dc, Glyph glyph, int left, int top, int side, COLORREF colour) noexcept {
  if (glyph != Glyph::Check) return;
  POINT points[std::size(kCheckMark)];
  for (std::size_t i = 0; i < std::size(kCheckMark); ++i) {
    points[i].x = left + ::MulDiv(kCheckMark[i].x, side, kGlyphGrid);
    points[i].y = top + ::MulDiv(kCheckMark[i].y, side, kGlyphGrid);
  }
  const win::UniqueHBrush brush(::CreateSolidBrush(colour));
  const win::UniqueHPen pen(::CreatePen(PS_SOLID, 1, colour));
  if (!brush || !pen) return;
  const HGDIOBJ oldBrush = ::SelectObject(dc, brush.get());
  const HGDIOBJ oldPen = ::SelectObject(dc, pen.get());
  ::Polygon(dc, points, static_cast<int>(std::size(points)));
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldBrush);
}

void PaintText(HDC dc, const std::wstring& caption, RECT rect, COLORREF colour) noexcept {
  ::SetTextColor(dc, colour);
  ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &rect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

// Face and edge: the thick frame of a default button, flat while a default
// button is held, as the system draws it.
void DrawFrame(HDC dc, RECT face, bool pressed, bool isDefault) noexcept {
  ::FillRect(dc, &face, ::GetSysColorBrush(COLOR_BTNFACE));
  if (isDefault) {
    ::FrameRect(dc, &face, ::GetSysColorBrush(COLOR_WINDOWFRAME));
    ::InflateRect(&face, -1, -1);
  }
  if (pressed && isDefault) {
    ::FrameRect(dc, &face, ::GetSysColorBrush(COLOR_BTNSHADOW));
  } else {
    ::DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  }
}

// The button's own text; "" when it cannot be read.
std::wstring CaptionOf(HWND button) noexcept {
  try {
    return Control(button).TextW();
  } catch (...) {
    return {};  // no memory for it: the button is drawn without
  }
}

// Where glyph and caption go: side by side, centred together, one pixel
// down and right while the button is held.
struct Content {
  int glyphLeft;
  int glyphTop;
  int glyphSide;  // 0: no glyph
  RECT text;
};

// Measures in the font selected into `dc`.
Content PlaceContent(HDC dc, const RECT& button, Glyph glyph, const std::wstring& caption,
                     bool pressed) noexcept {
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  const int textHeight = metrics.tmHeight > 0 ? metrics.tmHeight : kBaseTextHeight;
  SIZE text{};
  ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &text);

  const int side = glyph == Glyph::None ? 0 : ::MulDiv(kGlyphGrid, textHeight, kBaseTextHeight);
  const int spacing = side == 0 || caption.empty()
                          ? 0
                          : ::MulDiv(kBaseSpacing, textHeight, kBaseTextHeight);
  const int width = button.right - button.left;
  const int height = button.bottom - button.top;
  const int shift = pressed ? 1 : 0;
  const int left = button.left + (width - (side + spacing + text.cx)) / 2 + shift;
  return {left, button.top + (height - side) / 2 + shift, side,
          {left + side + spacing, button.top + shift, button.right, button.bottom + shift}};
}

// Glyph and caption in their colours, or embossed while disabled: a light
// copy one pixel down and right under a grey one.
void DrawGlyph(HDC dc, Glyph glyph, const Content& at, bool disabled) noexcept {
  if (disabled) {
    FillGlyph(dc, glyph, at.glyphLeft + 1, at.glyphTop + 1, at.glyphSide,
              ::GetSysColor(COLOR_BTNHIGHLIGHT));
    FillGlyph(dc, glyph, at.glyphLeft, at.glyphTop, at.glyphSide, ::GetSysColor(COLOR_BTNSHADOW));
  } else {
    FillGlyph(dc, glyph, at.glyphLeft, at.glyphTop, at.glyphSide, kCheckColour);
  }
}

void DrawCaption(HDC dc, const std::wstring& caption, const RECT& rect, COLORREF colour,
                 bool disabled) noexcept {
  if (disabled) {
    RECT light = rect;
    ::OffsetRect(&light, 1, 1);
    PaintText(dc, caption, light, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    PaintText(dc, caption, rect, ::GetSysColor(COLOR_BTNSHADOW));
  } else {
    PaintText(dc, caption, rect, colour);
  }
}

void DrawFocus(HDC dc, RECT button, UINT state) noexcept {
  if ((state & ODS_FOCUS) == 0 || (state & ODS_NOFOCUSRECT) != 0) return;
  ::InflateRect(&button, -4, -4);
  ::DrawFocusRect(dc, &button);
}

}  // namespace

void DrawBitButton(const DRAWITEMSTRUCT& item, const ButtonLook& look, HFONT font,
                   bool isDefault) noexcept {
  const HDC dc = item.hDC;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;

  DrawFrame(dc, item.rcItem, pressed, isDefault);

  const std::wstring caption = CaptionOf(item.hwndItem);
  const HGDIOBJ oldFont = font != nullptr ? ::SelectObject(dc, font) : nullptr;
  const Content content = PlaceContent(dc, item.rcItem, look.glyph, caption, pressed);
  ::SetBkMode(dc, TRANSPARENT);
  DrawGlyph(dc, look.glyph, content, disabled);
  DrawCaption(dc, caption, content.text, look.textColor, disabled);
  if (oldFont != nullptr) ::SelectObject(dc, oldFont);

  DrawFocus(dc, item.rcItem, item.itemState);
}

void DrawnButtons::Add(int id, const ButtonLook& look, HFONT font) {
  buttons_.push_back({id, &look, font});
}

bool DrawnButtons::Draw(const DRAWITEMSTRUCT& item, int defaultButtonId) const noexcept {
  for (const Button& button : buttons_) {
    if (static_cast<UINT>(button.id) != item.CtlID) continue;
    DrawBitButton(item, *button.look, button.font, button.id == defaultButtonId);
    return true;
  }
  return false;
}

}  // namespace ui
