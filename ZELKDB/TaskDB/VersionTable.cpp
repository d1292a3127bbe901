#include "ZELKDB/TaskDB/VersionTable.h"

#include <memory>

#include "ZELKDB/common/TextUtils.h"

namespace zelkdb {

namespace {

constexpr const char* kVersionColumns =
    "id integer not null,"
    "type varchar(20) not null,"
    "date integer,"
    "status varchar(20) not null,"
    "fromjson varchar(2048) not null,"
    "tojson varchar(2048) not null,"
    "diffjson varchar(2048),"
    "oldstatus varchar(20),"
    "PRIMARY KEY(id)";

constexpr const char* kVersionEnsureList = "id,type,date,status,fromjson,tojson,diffjson,oldstatus";

}  // namespace

bool VersionTable::createTable() { return createWith(kVersionColumns, {}, kVersionEnsureList); }

bool VersionTable::getVersionIds(std::set<int>& ids) {
  if (handle() == nullptr) return false;
  std::unique_ptr<QueryResult> rows = handle()->select("id", "");
  if (rows == nullptr) return false;
  while (rows->next()) {
    std::int32_t id = 0;
    if (!textToInt32(rows->text(0), &id)) continue;
    if (id != 0) ids.insert(id);
  }
  return true;
}

}  // namespace zelkdb
