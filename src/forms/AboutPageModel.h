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
  // The message when the folder could not be opened.
  Message OpenFailedText() const {
    return Compose(MessageId::FolderOpenFailed, {Utf8FromNarrowPath(programDirectory_)});
  }

 private:
  std::string programDirectory_;
};

}  // namespace zqx
