// Placeholder until the Access and Excel readers land.

#include "lookup/data/FileBackends.h"
#include "platform/Error.h"

namespace zqx::data {

std::unique_ptr<DataBackend> OpenAccessBackend(const std::string&) {
  throw Error("Access databases are not supported in this build");
}
std::unique_ptr<DataBackend> OpenExcelBackend(const std::string&) {
  throw Error("Excel workbooks are not supported in this build");
}

}  // namespace zqx::data
