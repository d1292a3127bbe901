// What the source files of SealedStore share: the codec lease, the pack
// being written, and a read of a whole file of DEST within an object
// frame's bound. Private to SealedStore*.cpp.
#ifndef ZELKDB_CLI_SEALEDSTORESHARED_H_
#define ZELKDB_CLI_SEALEDSTORESHARED_H_

#include <memory>
#include <mutex>
#include <string>

#include "SealedStore.h"
#include "StoreFiles.h"
#include "format/PackFormat.h"

namespace zelkdb::cli {

// A file of DEST, read whole: EFBIG past the largest frame an object has.
inline unsigned int readStoreFile(const std::string& path, std::string& data) {
  return storefiles::readWholeFile(path, data, format::kMaxObjectFrameBytes);
}

// A codec of the pool, given back when the lease goes.
class SealedStore::CodecLease {
 public:
  explicit CodecLease(const SealedStore& store) : store_(store) {
    std::lock_guard<std::mutex> lock(store.codecMutex_);
    if (!store.codecs_.empty()) {
      codec_ = std::move(store.codecs_.back());
      store.codecs_.pop_back();
    }
    if (!codec_) codec_ = std::make_unique<format::ObjectCodec>(store.keys_, store.compression_);
  }
  ~CodecLease() {
    std::lock_guard<std::mutex> lock(store_.codecMutex_);
    store_.codecs_.push_back(std::move(codec_));
  }
  CodecLease(const CodecLease&) = delete;
  CodecLease& operator=(const CodecLease&) = delete;
  format::ObjectCodec& operator*() { return *codec_; }

 private:
  const SealedStore& store_;
  std::unique_ptr<format::ObjectCodec> codec_;
};

// The pack being written: its temporary file and the format's writer over
// it (whose index is sealed with a codec of its own).
struct SealedStore::OpenPack {
  explicit OpenPack(const SealedStore& store) : codec(store.keys_, store.compression_) {}
  sys::File file;
  storefiles::FileWriter out{file};
  format::ObjectCodec codec;
  std::unique_ptr<format::PackWriter> writer;
  std::string temp;

  void abandon() {
    (void)file.close();
    (void)sys::removeFile(temp);
  }
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_SEALEDSTORESHARED_H_
