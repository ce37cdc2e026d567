// The spool in a build without central records: it cannot be opened, and
// says so.
#include "fleet/ScanSpool.h"

#include "platform/Error.h"

namespace zqx {

// Throws whatever the arguments, so no ScanSpool object ever exists in this build and callers meet
// the error at opening.
ScanSpool::ScanSpool(const std::string& path, std::uint64_t capacity) : path_(path), capacity_(capacity) {
  throw Error("Scan records are not available in this build: it keeps no spool " + path);
}

ScanSpool::~ScanSpool() = default;

// From here on the bodies only satisfy the linker: without an object none of them can run, and
// their empty results carry no meaning.
ScanSpool::Added ScanSpool::Add(ScanRecord&, bool, std::int64_t) { return {}; }
std::size_t ScanSpool::Keep(const std::vector<MadeRecord>&) { return 0; }
std::vector<SpooledRecord> ScanSpool::Oldest(std::size_t) { return {}; }
void ScanSpool::Remove(const std::vector<std::int64_t>&) {}
void ScanSpool::SetAside(std::int64_t) {}
void ScanSpool::HoldConflict(std::int64_t) {}
std::uint64_t ScanSpool::ReturnSetAside() { return 0; }
void ScanSpool::NumberAfter(const std::string&, std::int64_t) {}
std::uint64_t ScanSpool::Rows() { return 0; }
std::uint64_t ScanSpool::SetAsideRows() { return 0; }
std::uint64_t ScanSpool::ConflictRows() { return 0; }
std::optional<std::int64_t> ScanSpool::OldestMadeMs() { return std::nullopt; }
// NextOf, NoteGiven and Insert need no body, since nothing here calls them.
void ScanSpool::Exec(const char*) {}

}  // namespace zqx
