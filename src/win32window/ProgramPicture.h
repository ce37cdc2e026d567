#pragma once
// The program's picture: a reader with its display, drawn for the icon and
// for page "關於".

#include <windows.h>

namespace zqx::win32 {

void DrawProgramPicture(HDC dc, const RECT& room);
// An icon of that size; the caller destroys it.
HICON MakeProgramIcon(int size);

}  // namespace zqx::win32
