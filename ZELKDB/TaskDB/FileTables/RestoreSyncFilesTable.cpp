#include "ZELKDB/TaskDB/FileTables/RestoreSyncFilesTable.h"
