#pragma once
// Where the running program lives, and where it keeps its files.

#include <string>

namespace zqx {

// The folder of the running executable as narrow text, with a trailing
// separator; the current folder when the system cannot tell.
std::string ExecutableDirectory();

// The folder where the window keeps ConFig.INI, its run log and its data
// file, as narrow text with a trailing separator. A copy run from a folder
// of its own uses that folder. Where the executable's folder cannot be
// written, or it is the folder the programs are installed to
// (`installedDirectory`; empty for none), each user gets a folder of their
// own instead: `$XDG_DATA_HOME/<name>` (default `~/.local/share/<name>`),
// made when missing. On Windows: the executable's folder when the user can
// write there, else `%LOCALAPPDATA%\<name>` (an install for all users).
// Throws Error when the user's folder cannot be made.
std::string ProgramFilesDirectory(const std::string& executableDirectory,
                                  const std::string& installedDirectory, const std::string& name);

}  // namespace zqx
