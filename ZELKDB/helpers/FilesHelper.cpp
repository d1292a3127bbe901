/*
 * Keeps the three borrowed table pointers, null or not, without checking them.
 */
#include "ZELKDB/helpers/FilesHelper.h"

namespace zelkdb {

FilesHelper::FilesHelper(FilesTable* files, FoldersTable* folders, RestoreFilesTable* restore)
    : files_(files), folders_(folders), restore_(restore) {}

}  // namespace zelkdb
