/*
 * Builds a file's stamp from its size and last write time, once the path is known to name an
 * existing regular file.
 */
#include <chrono>
#include <filesystem>
#include <system_error>

#include "lookup/data/FileCache.h"
#include "platform/Error.h"

namespace zqx::data {

FileStamp StampOf(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  std::error_code ec;
  const fs::file_status status = fs::status(p, ec);
  if (!fs::exists(status)) throw Error("File not found: " + PathForMessage(path));
  if (!fs::is_regular_file(status)) throw Error("Not a file: " + PathForMessage(path));
  FileStamp stamp;
  stamp.size = fs::file_size(p, ec);
  const auto modified = fs::last_write_time(p, ec);
  if (ec) throw Error("Cannot read " + PathForMessage(path) + ": " + ec.message());
  // The count starts at the file clock's own epoch, so it serves to compare stamps and is no
  // calendar time.
  stamp.modifiedNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
  return stamp;
}

}  // namespace zqx::data
