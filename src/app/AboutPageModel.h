#pragma once
// Page "關於": the folder that holds the program's files.

#include <string>
#include <utility>

namespace zqx {

class AboutPageModel {
 public:
  explicit AboutPageModel(std::string programDirectory) : programDirectory_(std::move(programDirectory)) {}

  // Narrow, in the system's encoding for file names, with a trailing separator.
  const std::string& ProgramDirectory() const { return programDirectory_; }
  // The caption above it (UTF-8).
  static const char* FolderCaption() { return "程式資料夾:"; }

 private:
  std::string programDirectory_;
};

}  // namespace zqx
