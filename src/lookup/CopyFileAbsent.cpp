// The offline copy in a build without SQLite: there is never a copy, and
// making one says that this build lacks it.

#include "lookup/CopyFile.h"

#include "platform/Error.h"

namespace zqx {

bool CopyInfo::MadeFrom(const CopyIdentity&) const { return false; }

struct CopyWriter::Building {};

CopyWriter::CopyWriter(std::string path, const CopyIdentity&, bool) : path_(std::move(path)) {
  throw Error("The offline copy is not available in this build (it needs SQLite)");
}

CopyWriter::~CopyWriter() = default;

void CopyWriter::Add(const std::string&, const std::vector<std::string>&) {}

std::size_t CopyWriter::Finish(CopyClock::time_point) { return 0; }

std::optional<CopyInfo> ReadCopyInfo(const std::string&) { return std::nullopt; }

struct CopyReader::Open {};

CopyReader::CopyReader(std::string path) : path_(std::move(path)) {}

CopyReader::~CopyReader() = default;

const std::optional<CopyInfo>& CopyReader::Info() { return info_; }

CopyMatch CopyReader::Find(const std::string&) { throw Error("There is no offline copy"); }

}  // namespace zqx
