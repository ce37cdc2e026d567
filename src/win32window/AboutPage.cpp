#include "win32window/AboutPage.h"

#include <commctrl.h>

#include <algorithm>

#include "win32window/ProgramPicture.h"
#include "win32window/Wide.h"

namespace zqx::win32 {

AboutPage::AboutPage(const PageContext& context, HWND parent, const AboutPageModel& model)
    : Panel(context, parent, "TabSheet6") {
  Image1 = Make(WC_STATICW, "Image1", L"", SS_OWNERDRAW, 16, 16, 128, 128);
  Make(WC_STATICW, "FolderCaption", Wide(AboutPageModel::FolderCaption()), SS_LEFT | SS_NOPREFIX, 16, 160, 480, 18);
  // A read-only field without a border, so the folder's name can be selected and copied.
  Make(WC_EDITW, "FolderLabel", FromNarrow(model.ProgramDirectory()), ES_MULTILINE | ES_READONLY, 16, 180, 480, 54);
}

std::optional<LRESULT> AboutPage::Message(UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_DRAWITEM) return std::nullopt;
  const auto& item = *reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (item.hwndItem != Image1) return std::nullopt;
  RECT room = item.rcItem;
  room.right = room.left + std::min(room.right - room.left, room.bottom - room.top);
  DrawProgramPicture(item.hDC, room);
  return TRUE;
}

}  // namespace zqx::win32
