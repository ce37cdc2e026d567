#pragma once
// Page "關於": the program's picture and the folder it keeps its files in,
// as a link that opens the folder in the file manager.

#include <functional>
#include <string>

#include "forms/AboutPageModel.h"
#include "win32window/DescribedControls.h"
#include "win32window/Panel.h"

namespace zqx::win32 {

class AboutPage : public Panel {
 public:
  AboutPage(const PageContext& context, HWND parent, const AboutPageModel& model);

  // Opens a folder; true when it opened. The shell by default.
  using FolderOpener = std::function<bool(const std::wstring& folder)>;
  void SetFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }

 private:
  std::optional<LRESULT> Message(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OpenFolder();

  const AboutPageModel& model_;
  DescribedControls controls_;
  HWND picture_;
  HWND folderLink_;
  FolderOpener openFolder_;
};

}  // namespace zqx::win32
