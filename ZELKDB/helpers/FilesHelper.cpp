/*
 * Takes over the caller's shares of the tables first and then reads the plain pointers from the
 * members, since moved-from parameters no longer hold them.
 */
#include "ZELKDB/helpers/FilesHelper.h"

#include <utility>

namespace zelkdb {

FilesHelper::FilesHelper(std::shared_ptr<FilesTable> files, std::shared_ptr<FoldersTable> folders,
                         std::shared_ptr<RestoreFilesTable> restore)
    : filesShare_(std::move(files)),
      foldersShare_(std::move(folders)),
      restoreShare_(std::move(restore)),
      files_(filesShare_.get()),
      folders_(foldersShare_.get()),
      restore_(restoreShare_.get()) {}

}  // namespace zelkdb
