// The cloud-identifier columns (sNode, tNode) of a files table: backup and
// sync files tables and the restore tables "file_0" of both kinds.
#ifndef ZELKDB_TASKDB_FILETABLES_NODECOLUMNS_H_
#define ZELKDB_TASKDB_FILETABLES_NODECOLUMNS_H_

namespace zelkdb {

class TableBase;

// Older releases declared sNode and tNode integer, so SQLite stored every
// identifier that reads as a number as that number ("007" as 7). When either
// column of the attached table is declared with an affinity that converts
// values (integer, real or numeric), the table is rebuilt once with both
// declared text, in one transaction (see rebuildWithColumnTypes): each row
// keeps its stored values, so an identifier an older release already
// converted reads as before ("7"), and every identifier written from then on
// is kept exactly. True when nothing needed doing or the rebuild succeeded;
// false (logged, the table left as it was, tried again at the next attach)
// when it failed.
bool ensureTextNodeColumns(const TableBase& table);

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_NODECOLUMNS_H_
