#include "ZELKDB/TaskDB/FileTables/RestoreFilesTable.h"
