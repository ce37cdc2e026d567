#include "win32window/ProgramPicture.h"

namespace zqx::win32 {
namespace {

void Fill(HDC dc, COLORREF color, int left, int top, int right, int bottom) {
  HBRUSH brush = CreateSolidBrush(color);
  const RECT rect{left, top, right, bottom};
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

}  // namespace

// A dark body, a green screen, a barcode under it, on a 16-unit grid.
void DrawProgramPicture(HDC dc, const RECT& room) {
  const int size = room.right - room.left;
  auto at = [size](double units) { return static_cast<int>(units * size / 16.0); };
  const int x = room.left;
  const int y = room.top;
  HBRUSH body = CreateSolidBrush(RGB(40, 60, 90));
  HGDIOBJ oldBrush = SelectObject(dc, body);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  RoundRect(dc, x + at(1), y + at(1), x + at(15), y + at(15), at(4), at(4));
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(body);
  Fill(dc, RGB(120, 220, 140), x + at(3), y + at(3), x + at(13), y + at(8));
  const double bars[] = {1, 2, 1, 1, 3, 1, 2, 1};
  double left = 3;
  for (int i = 0; i < 8; ++i) {
    const double width = bars[i] * 0.6;
    if (i % 2 == 0) Fill(dc, RGB(255, 255, 255), x + at(left), y + at(10), x + at(left + width) + 1, y + at(13));
    left += width + 0.3;
  }
}

HICON MakeProgramIcon(int size) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP colour = CreateCompatibleBitmap(screen, size, size);
  HGDIOBJ old = SelectObject(dc, colour);
  const RECT all{0, 0, size, size};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  DrawProgramPicture(dc, all);
  SelectObject(dc, old);
  // The mask: the body's rounded rectangle opaque, the corners clear.
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  old = SelectObject(dc, mask);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  SelectObject(dc, GetStockObject(NULL_PEN));
  RoundRect(dc, size / 16, size / 16, size * 15 / 16 + 1, size * 15 / 16 + 1, size / 4, size / 4);
  SelectObject(dc, old);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = colour;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return icon;
}

}  // namespace zqx::win32
