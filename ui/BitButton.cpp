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

void DrawCaption(HDC dc, const std::string& caption, RECT rect, COLORREF colour) noexcept {
  ::SetTextColor(dc, colour);
  ::DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &rect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace

void DrawBitButton(const DRAWITEMSTRUCT& item, const ButtonLook& look, HFONT font,
                   bool isDefault) noexcept {
  const HDC dc = item.hDC;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;

  RECT face = item.rcItem;
  ::FillRect(dc, &face, ::GetSysColorBrush(COLOR_BTNFACE));
  if (isDefault) {
    ::FrameRect(dc, &face, ::GetSysColorBrush(COLOR_WINDOWFRAME));
    ::InflateRect(&face, -1, -1);
  }
  if (pressed && isDefault) {
    // A held default button is flat, as the system draws it.
    ::FrameRect(dc, &face, ::GetSysColorBrush(COLOR_BTNSHADOW));
  } else {
    RECT edge = face;
    ::DrawFrameControl(dc, &edge, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  }

  std::string caption;
  try {
    caption = Control(item.hwndItem).Text();
  } catch (...) {
    // No memory for a six-letter caption: draw the button without it.
  }
  const HGDIOBJ oldFont = font != nullptr ? ::SelectObject(dc, font) : nullptr;
  TEXTMETRICA metrics{};
  ::GetTextMetricsA(dc, &metrics);
  const int textHeight = metrics.tmHeight > 0 ? metrics.tmHeight : kBaseTextHeight;
  SIZE text{};
  ::GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &text);

  const int side = look.glyph == Glyph::None ? 0 : ::MulDiv(kGlyphGrid, textHeight, kBaseTextHeight);
  const int spacing = side == 0 || caption.empty()
                          ? 0
                          : ::MulDiv(kBaseSpacing, textHeight, kBaseTextHeight);
  const int width = item.rcItem.right - item.rcItem.left;
  const int height = item.rcItem.bottom - item.rcItem.top;
  const int shift = pressed ? 1 : 0;
  const int left = item.rcItem.left + (width - (side + spacing + text.cx)) / 2 + shift;
  const int glyphTop = item.rcItem.top + (height - side) / 2 + shift;
  RECT textRect = {left + side + spacing, item.rcItem.top + shift, item.rcItem.right,
                   item.rcItem.bottom + shift};

  ::SetBkMode(dc, TRANSPARENT);
  if (disabled) {
    // Embossed: a light copy one pixel down and right under a grey one.
    FillGlyph(dc, look.glyph, left + 1, glyphTop + 1, side, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    FillGlyph(dc, look.glyph, left, glyphTop, side, ::GetSysColor(COLOR_BTNSHADOW));
    RECT light = textRect;
    ::OffsetRect(&light, 1, 1);
    DrawCaption(dc, caption, light, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawCaption(dc, caption, textRect, ::GetSysColor(COLOR_BTNSHADOW));
  } else {
    FillGlyph(dc, look.glyph, left, glyphTop, side, kCheckColour);
    DrawCaption(dc, caption, textRect, look.textColor);
  }
  if (oldFont != nullptr) ::SelectObject(dc, oldFont);

  if (focused && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    RECT focus = item.rcItem;
    ::InflateRect(&focus, -4, -4);
    ::DrawFocusRect(dc, &focus);
  }
}

}  // namespace ui
