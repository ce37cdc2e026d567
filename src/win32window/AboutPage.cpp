/*
 * Shows the program's picture and a link to its folder. The constructor fills the link from the
 * model and routes its notifications to OpenFolder, which calls a replaceable opener and reports a
 * failure through the context's messages. The picture is painted on request, when its control
 * sends WM_DRAWITEM.
 */
#include "win32window/AboutPage.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "forms/ControlNames.h"
#include "win32window/ProgramPicture.h"
#include "win32window/Wide.h"

namespace zqx::win32 {
namespace {

bool OpenInShell(const std::wstring& folder) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32; smaller values are error codes.
  return result > 32;
}

namespace names = control_names::about_page;

}  // namespace

AboutPage::AboutPage(const PageContext& context, HWND parent, const AboutPageModel& model)
    : Panel(context, parent, PageDescription(Page::About).name.data()),
      model_(model),
      controls_(context, *this, PageDescription(Page::About)),
      openFolder_(OpenInShell) {
  picture_ = controls_[names::kPicture];
  // A link, reached by Tab too; a folder's name holds no '<' to escape.
  folderLink_ = controls_[names::kFolderLink];
  SetText(folderLink_, L"<a>" + FromNarrow(model.ProgramDirectory()) + L"</a>");
  OnNotify(folderLink_, [this](NMHDR& header) -> LRESULT {
    // NM_CLICK comes from the mouse, NM_RETURN from Enter while the link has the focus.
    if (header.code == NM_CLICK || header.code == NM_RETURN) OpenFolder();
    return 0;
  });
}

void AboutPage::OpenFolder() {
  if (!openFolder_(FromNarrow(model_.ProgramDirectory()))) {
    context_.messages.ShowMessage(model_.OpenFailedText().In(context_.messages.ShownLanguage()));
  }
}

std::optional<LRESULT> AboutPage::Message(UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_DRAWITEM) return std::nullopt;
  const auto& item = *reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (item.hwndItem != picture_) return std::nullopt;
  RECT room = item.rcItem;
  // Keeps the picture square at the left edge: a room of 200 by 120 becomes 120 by 120.
  room.right = room.left + std::min(room.right - room.left, room.bottom - room.top);
  DrawProgramPicture(item.hDC, room);
  return TRUE;
}

}  // namespace zqx::win32
