/*
 * Paints a small picture from shapes given in grid units, scaled to whatever pixel size is asked
 * for. DrawProgramPicture paints into the caller's device context, while MakeProgramIcon runs it
 * on a bitmap of its own and adds a mask made from the same body outline. Both go through At, so
 * their edges fall on the same pixels.
 */
#include "win32window/ProgramPicture.h"

#include "forms/ProgramPicture.h"

namespace zqx::win32 {
namespace {

COLORREF Rgb(const picture::Colour& colour) { return RGB(colour.red, colour.green, colour.blue); }

void Fill(HDC dc, COLORREF color, int left, int top, int right, int bottom) {
  HBRUSH brush = CreateSolidBrush(color);
  const RECT rect{left, top, right, bottom};
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// The fraction is dropped: half of kGrid at size 33 gives 16.5 and lands on pixel 16.
int At(double units, int size) { return static_cast<int>(units * size / picture::kGrid); }

// The body's rounded rectangle at x, y in the current brush, `grown` pixels
// wider and taller.
void RoundBody(HDC dc, int x, int y, int size, int grown) {
  const picture::Box& body = picture::kBody;
  // RoundRect takes the full width and height of the corner ellipse, hence twice the radius.
  const int corner = At(2 * picture::kBodyRadius, size);
  RoundRect(dc, x + At(body.left, size), y + At(body.top, size), x + At(body.right, size) + grown,
            y + At(body.bottom, size) + grown, corner, corner);
}

}  // namespace

void DrawProgramPicture(HDC dc, const RECT& room) {
  // The scale comes from the width alone; the height of room is not read.
  const int size = room.right - room.left;
  auto at = [size](double units) { return At(units, size); };
  const int x = room.left;
  const int y = room.top;
  HBRUSH body = CreateSolidBrush(Rgb(picture::kBodyColour));
  HGDIOBJ oldBrush = SelectObject(dc, body);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  RoundBody(dc, x, y, size, 0);
  // The old pen and brush go back first, because a brush still selected in a device context must
  // not be deleted.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(body);
  const picture::Box& screen = picture::kScreen;
  Fill(dc, Rgb(picture::kScreenColour), x + at(screen.left), y + at(screen.top), x + at(screen.right),
       y + at(screen.bottom));
  for (const picture::Box& bar : picture::Bars()) {
    // FillRect leaves out the right edge, so the extra pixel keeps a thin bar visible: left and
    // right both scaled to 5 still fill column 5.
    Fill(dc, Rgb(picture::kBarColour), x + at(bar.left), y + at(bar.top), x + at(bar.right) + 1, y + at(bar.bottom));
  }
}

HICON MakeProgramIcon(int size) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's context: a new memory context holds a monochrome bitmap and would yield
  // another one.
  HBITMAP colour = CreateCompatibleBitmap(screen, size, size);
  HGDIOBJ old = SelectObject(dc, colour);
  const RECT all{0, 0, size, size};
  // Where the mask is clear the colour must be black, or it would tint the background.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  DrawProgramPicture(dc, all);
  SelectObject(dc, old);
  // The mask: the body's rounded rectangle opaque, the corners clear.
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  old = SelectObject(dc, mask);
  // White mask pixels let the background through, black ones show the colour bitmap.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  SelectObject(dc, GetStockObject(NULL_PEN));
  RoundBody(dc, 0, 0, size, 1);
  SelectObject(dc, old);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = colour;
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are released here while the icon lives on.
  DeleteObject(mask);
  DeleteObject(colour);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return icon;
}

}  // namespace zqx::win32
