// zelkdb repair: rewrites every missing or damaged object of the versions
// DEST holds (of one task, or of every task) whose content the source still
// has. Each file item that names such an object is read again from the
// source folder its version record names and cut as the backup cut it; a
// chunk is written again only when its bytes still give the object's name.
// The chunk list of a large file is made again from the catalog alone.
// What cannot be repaired (the source changed or is gone, a catalog is
// damaged) is reported by version and path, with exit code 3.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ChunkList.h"
#include "CliContext.h"
#include "Commands.h"
#include "ItemPaths.h"
#include "ObjectStore.h"
#include "Output.h"
#include "StoreCatalog.h"
#include "SystemCalls.h"
#include "TextConv.h"
#include "format/CatalogFormat.h"
#include "format/Chunker.h"

namespace zelkdb::cli {
namespace {

constexpr std::size_t kReadBlock = 1024 * 1024;

struct Unrepaired {
  std::string task;
  std::uint64_t version = 0;
  std::string path;
  std::string reason;
};

class Repair {
 public:
  explicit Repair(ObjectStore& store) : store_(store) {}

  // Repairs what the items of one version name.
  void version(const format::VersionRecord& record) {
    for (const auto& name : record.catalogObjects) {
      if (bad(name)) {
        fail(record, "(catalog)", "its catalog is damaged; a new backup makes a new one");
        return;
      }
    }
    StoreCatalogSource source(store_, record.catalogObjects);
    format::CatalogReader reader(source);
    format::CatalogItem item;
    std::string error;
    for (bool more = true; more;) {
      if (reader.next(item, more, error) != format::FormatCode::kOk) {
        fail(record, "(catalog)", "its catalog cannot be read: " + error);
        return;
      }
      if (more && item.type == format::ItemType::kFile) file(record, item);
    }
  }

  unsigned int finish() { return store_.commit(); }

  std::int64_t rewritten() const { return rewritten_; }
  unsigned int writeError() const { return writeError_; }
  const std::vector<Unrepaired>& unrepaired() const { return unrepaired_; }

 private:
  // Whether the object fails its read (missing or damaged); read once.
  bool bad(const std::string& name) {
    auto it = checked_.find(name);
    if (it == checked_.end()) {
      std::string data;
      it = checked_.emplace(name, store_.read(name, data) != 0).first;
    }
    return it->second;
  }

  void fail(const format::VersionRecord& record, const std::string& path,
            const std::string& reason) {
    unrepaired_.push_back({record.taskName, record.version, path, reason});
  }

  // Writes bytes again under name; it is sound from then on.
  bool rewrite(const std::string& name, const char* data, std::size_t size) {
    if (unsigned int code = store_.rewrite(name, data, size)) {
      if (writeError_ == 0) writeError_ = code;
      return false;
    }
    checked_[name] = false;
    ++rewritten_;
    return true;
  }

  void file(const format::VersionRecord& record, const format::CatalogItem& item) {
    bool content = false;
    for (const auto& extent : item.extents) content = bad(extent.object) || content;
    const std::string list = chunkListNameOf(store_, item);
    if (!list.empty() && bad(list)) {
      std::vector<ChunkRef> chunks;
      for (const auto& extent : item.extents) {
        chunks.push_back(ChunkRef{extent.object, static_cast<std::int64_t>(extent.length)});
      }
      const std::string text = chunkListText(chunks);
      if (!rewrite(list, text.data(), text.size())) {
        fail(record, item.path, "writing into the store failed");
      }
    }
    if (!content) return;
    std::string reason;
    if (!fromSource(record, item, reason)) fail(record, item.path, reason);
  }

  // Reads the item's source file, cuts it as the backup did and rewrites
  // each bad chunk whose bytes still give its name; false with a reason
  // when one stays bad.
  bool fromSource(const format::VersionRecord& record, const format::CatalogItem& item,
                  std::string& reason) {
    const std::string path = record.sourcePath + "/" + item.path;
    sys::File file;
    if (unsigned int code = file.openRead(path)) {
      reason = "the source file " + path + " cannot be read: " + sys::errorText(code);
      return false;
    }
    std::unique_ptr<format::Chunker> chunker;
    std::vector<std::uint64_t> cuts;
    std::string held;
    std::uint64_t base = 0;  // offset of held's first byte
    std::size_t next = 0;    // the extent the next chunk must match
    bool changed = false;
    // Checks the chunk [base, base + size) of held against its extent.
    auto chunk = [&](std::size_t from, std::size_t size) {
      if (next >= item.extents.size()) {
        changed = true;
        return;
      }
      const format::Extent& extent = item.extents[next++];
      if (extent.offset != base + from || extent.length != size) {
        changed = true;
        return;
      }
      if (!bad(extent.object)) return;
      if (store_.nameOf(held.data() + from, size) != extent.object) {
        changed = true;
      } else if (!rewrite(extent.object, held.data() + from, size)) {
        reason = "writing into the store failed";
      }
    };
    for (bool end = false; !end && !changed;) {
      const std::size_t at = held.size();
      held.resize(at + kReadBlock);
      std::size_t got = 0;
      if (unsigned int code = file.readFull(held.data() + at, kReadBlock, got)) {
        reason = "the source file " + path + " cannot be read: " + sys::errorText(code);
        return false;
      }
      held.resize(at + got);
      end = got < kReadBlock;
      // A file of at most kChunkSize bytes is one object; a larger one is
      // cut by content from its first byte on.
      if (!chunker && base + held.size() > static_cast<std::uint64_t>(kChunkSize)) {
        chunker = store_.makeChunker();
        if (!chunker) {
          reason = "the store cuts no chunks by content";
          return false;
        }
        chunker->feed(held.data(), held.size(), cuts);
      } else if (chunker) {
        chunker->feed(held.data() + at, got, cuts);
      }
      if (!chunker) {
        if (end) chunk(0, held.size());
        continue;
      }
      if (end) chunker->finish(cuts);
      std::size_t from = 0;
      for (std::uint64_t cut : cuts) {
        const auto to = static_cast<std::size_t>(cut - base);
        chunk(from, to - from);
        from = to;
      }
      cuts.clear();
      held.erase(0, from);
      base += from;
    }
    if (changed || next != item.extents.size()) {
      reason = "the source file " + path + " changed since version " +
               std::to_string(record.version) + " was made";
      return false;
    }
    return reason.empty();
  }

  ObjectStore& store_;
  std::unordered_map<std::string, bool> checked_;
  std::vector<Unrepaired> unrepaired_;
  std::int64_t rewritten_ = 0;
  unsigned int writeError_ = 0;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "zelkdb: %s\n", message.c_str());
  return kExitError;
}

}  // namespace

int runRepair(const RepairOptions& options) {
  // TARGET is DEST when it is a folder, else a task of the database.
  std::string destination;
  std::string taskId;
  sys::FileStatus status;
  if (sys::statusOf(absolutePath(options.target), true, status) == 0 &&
      status.kind == sys::Kind::kFolder) {
    destination = absolutePath(options.target);
  } else {
    std::wstring uid;
    auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
    if (!openTask(options.db, options.target, uid, *task)) return kExitError;
    destination = absolutePath(toUtf8(task->taskPathFromCloud));
    taskId = storeTaskIdOf(*task);
  }
  std::unique_ptr<ObjectStore> store = makeStore(destination);
  std::string error;
  if (store->open(false, "", error) != ObjectStore::OpenResult::kOk) return fail(error);
  if (store->formatVersion() < 2) {
    return fail("DEST " + destination +
                " is a store of format 1: it can be restored and verified, not repaired");
  }
  if (!store->lock(StoreUse::kWrite)) {
    return fail("DEST " + destination + " is being pruned; try again when the prune is done");
  }
  std::vector<format::VersionRecord> records;
  if (!store->readRecords(records, error)) return fail(error);

  Repair repair(*store);
  int versions = 0;
  for (const auto& record : records) {
    if (!taskId.empty() && record.taskId != taskId) continue;
    ++versions;
    repair.version(record);
  }
  unsigned int code = repair.finish();
  if (code == 0) code = repair.writeError();
  if (code != 0) {
    return fail("writing into DEST " + destination + " failed (" + itemErrorText(code) +
                "); run the repair again");
  }
  const auto& left = repair.unrepaired();
  if (options.json) {
    Json::Value j(Json::objectValue);
    j["store"] = destination;
    j["versions"] = versions;
    j["rewritten"] = jsonInt(repair.rewritten());
    j["unrepaired"] = Json::Value(Json::arrayValue);
    for (const auto& u : left) {
      Json::Value one(Json::objectValue);
      one["task"] = u.task;
      one["version"] = jsonInt(static_cast<long long>(u.version));
      one["path"] = u.path;
      one["reason"] = u.reason;
      j["unrepaired"].append(one);
    }
    printJson(std::cout, j);
  } else {
    if (!left.empty()) {
      Table table({"task", "version", "path", "why it cannot be repaired"}, {false, true});
      for (const auto& u : left) table.addRow({u.task, std::to_string(u.version), u.path, u.reason});
      table.print(std::cout);
    }
    std::cout << "repair " << escapeControls(destination) << ": " << versions << " versions, "
              << repair.rewritten() << " objects written again, " << left.size()
              << " items cannot be repaired\n";
  }
  return left.empty() ? kExitOk : kExitItemsFailed;
}

}  // namespace zelkdb::cli
