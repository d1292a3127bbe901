// The export shape over one table of the short-lived NativeTablesHelper: the
// export fails when the helper cannot be made or the table is missing.
#ifndef ZELKDB_EXPORTS_NATIVETABLESHAPE_H_
#define ZELKDB_EXPORTS_NATIVETABLESHAPE_H_

#include <utility>

#include "ZELKDB/exports/ExportShape.h"

namespace zelkdb::exports {

// `table` names the helper's accessor, e.g. &NativeTablesHelper::backupSetting.
template <class Table, class Op>
bool withNativeTable(Table* (NativeTablesHelper::*table)() const, Op&& op) {
  return withNativeTables(false, [&](NativeTablesHelper& helper) {
    Table* t = (helper.*table)();
    return t != nullptr && std::forward<Op>(op)(*t);
  });
}

}  // namespace zelkdb::exports

#endif  // ZELKDB_EXPORTS_NATIVETABLESHAPE_H_
