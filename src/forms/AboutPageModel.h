#pragma once
// Page "關於": the folder that holds the program's files (ConFig.INI, the
// data files and the run logs), shown as a link that opens it in the file
// manager.

#include <string>
#include <utility>

#include "platform/Messages.h"
#include "platform/NarrowPath.h"

namespace zqx {

class AboutPageModel {
 public:
  explicit AboutPageModel(std::string programDirectory) : programDirectory_(std::move(programDirectory)) {}

  // Narrow, in the system's encoding for file names, with a trailing separator.
  const std::string& ProgramDirectory() const { return programDirectory_; }
  // The caption above it (UTF-8).
  static const char* FolderCaption() { return "程式資料夾:"; }
  // Under the link (UTF-8): what the folder holds and how to open it.
  static const char* FolderNote() { return "ConFig.INI、資料檔和執行記錄都在這個資料夾；按一下路徑即可開啟。"; }
  // The message when the folder could not be opened.
  Message OpenFailedText() const {
    return Compose(MessageId::FolderOpenFailed, {Utf8FromNarrowPath(programDirectory_)});
  }

 private:
  std::string programDirectory_;
};

}  // namespace zqx
