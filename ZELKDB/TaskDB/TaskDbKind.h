// Which kind of task a task database belongs to; it decides the file's folder
// and the classes of its files, folders and restore tables.
#ifndef ZELKDB_TASKDB_TASKDBKIND_H_
#define ZELKDB_TASKDB_TASKDBKIND_H_

namespace zelkdb {

enum class TaskDbKind { kBackup, kSync };

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_TASKDBKIND_H_
