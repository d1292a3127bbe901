// The progress record of a backup version, its error code, the success
// figures of its files table and the drive lists of row 0.
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/VersionExports.h"
#include "ZELKDB/helpers/TaskInfoHelper.h"

using zelkdb::FilesHelper;
using zelkdb::ProgressRecord;
using zelkdb::TaskDbKind;
using zelkdb::TaskInfoHelper;
using namespace zelkdb::exports;

bool NS_ZELK_DB::updateVersionSuccessFileInfo(const wchar_t* uid, int version, int count,
                                              std::int64_t size, int totalfile,
                                              std::int64_t totalsize, bool bIsExistErrorList) {
  // kBackup selects the backup task databases in a function that takes the kind as an argument, so
  // a change inside it can reach callers of other kinds too.
  return updateSuccessFileInfo(TaskDbKind::kBackup, uid, version, count, size, totalfile,
                               totalsize, bIsExistErrorList);
}

bool NS_ZELK_DB::updateBakVersionErrorCode(const wchar_t* uid, int version, unsigned int errCode) {
  return updateErrorCode(TaskDbKind::kBackup, uid, version, errCode);
}

bool NS_ZELK_DB::getBakTaskSizeInCloud(const wchar_t* uid, int version, std::int64_t& size,
                                       std::int64_t& count, std::int64_t& totalfile,
                                       std::int64_t& totalsize) {
  // All four outputs are 64-bit integers passed by reference, so the compiler can't catch a wrong
  // order: size, count, totalfile, totalsize.
  return sizeInCloud(TaskDbKind::kBackup, uid, version, size, count, totalfile, totalsize);
}

bool NS_ZELK_DB::getBakVersionErrorCode(const wchar_t* uid, int version, unsigned int& errCode) {
  return withTaskInfoHelper(uid, version, false, [&](TaskInfoHelper& h) {
    // The version is used twice, first to make the helper and then as an argument of the lookup;
    // both must be the same value.
    return h.getBakVersionErrorCode(version, errCode);
  });
}

bool NS_ZELK_DB::getBakTaskSuccessSizeInCloud(const wchar_t* uid, int version, std::int64_t& size,
                                              std::int64_t& count) {
  return withFilesHelper(uid, version, false, [&](FilesHelper& h) {
    // The figures come from the files table of this version, so a files helper is made instead of
    // a task info helper; the TaskInfoHelper function is static and needs no object.
    return TaskInfoHelper::getSuccessSizeInCloud(h.filesTable(), version, size, count);
  });
}

bool NS_ZELK_DB::updateFromAndToJsonInfo(const wchar_t* uid, int version,
                                         const std::string& fromText, const std::string& toText) {
  // Here the version only chooses the helper and isn't passed to the update. Both texts are handed
  // on without being parsed or checked as JSON at this level.
  return withTaskInfoHelper(uid, version, false, [&](TaskInfoHelper& h) {
    return h.updateFromAndToJsonInfo(fromText, toText);
  });
}
