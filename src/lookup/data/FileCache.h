#pragma once
// What the file backends read from a data file, kept by path while the file
// stays the same: a lookup opens its backend anew for every received line, and
// that must cost a stat() and a cache hit, not a read of the whole file.
// An entry is read again as soon as the file's identity, size or times differ
// from when it was read.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/DurableFile.h"

namespace zqx::data {

using FileStamp = durable::FileStamp;

// The stamp of the regular file at path (links followed). Throws zqx::Error
// "File not found: <path>" (or "Not a file: <path>") otherwise.
FileStamp StampOf(const std::string& path);

// A file path as UTF-8 for a message: kept when it already is UTF-8,
// otherwise read as narrow text.
std::string PathForMessage(const std::string& path);

// Content is what one read of a file yields; load(path, stamp) reads it, given
// the stamp the file had just before.
template <class Content>
class FileCache {
 public:
  using Loader = std::shared_ptr<const Content> (*)(const std::string& path, const FileStamp& stamp);

  explicit FileCache(Loader load, std::size_t capacity = 8) : load_(load), capacity_(capacity) {}

  // The content of the file as it is now: the kept one while the stamp is
  // unchanged, otherwise a fresh read (which may throw zqx::Error).
  std::shared_ptr<const Content> Get(const std::string& path) {
    std::lock_guard lock(mutex_);
    const FileStamp stamp = StampOf(path);  // before reading: a change during the read shows next time
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->path != path) continue;
      if (it->stamp == stamp) {
        entries_.splice(entries_.begin(), entries_, it);  // most recently used first
        return it->content;
      }
      entries_.erase(it);
      break;
    }
    auto content = load_(path, stamp);
    entries_.push_front(Entry{path, stamp, content});
    if (entries_.size() > capacity_) entries_.pop_back();
    return content;
  }

 private:
  struct Entry {
    std::string path;
    FileStamp stamp;
    std::shared_ptr<const Content> content;
  };

  Loader load_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::list<Entry> entries_;
};

// The one file a backend works on. Every Get works on the file as it is now
// (a stat and, while the file is unchanged, the kept read), so a backend kept
// open sees a rewritten file; the version got last stays alive while in use.
template <class Content>
class CurrentFile {
 public:
  CurrentFile(std::string path, std::shared_ptr<FileCache<Content>> cache)
      : path_(std::move(path)), cache_(std::move(cache)), content_(cache_->Get(path_)) {}

  const Content& Get() {
    content_ = cache_->Get(path_);
    return *content_;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::shared_ptr<FileCache<Content>> cache_;
  std::shared_ptr<const Content> content_;
};

}  // namespace zqx::data
