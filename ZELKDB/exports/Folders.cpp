// Folder exports of a backup version (table folder_N).
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/ExportShape.h"

using zelkdb::FilesHelper;
using namespace zelkdb::exports;

namespace {

// The shape of every folder export: the files helper of (uid, version), one
// operation, false when the helper cannot be made.
template <class Op>
bool withFolders(const wchar_t* uid, int version, Op&& op) {
  // The `false` is the answer when no helper can be made; op then never runs, so output arguments
  // keep what the caller had in them. Otherwise the result of op is returned unchanged.
  return withFilesHelper(uid, version, false, std::forward<Op>(op));
}

}  // namespace

// A false answer covers two cases that the caller can't tell apart here: no helper could be made
// for this uid and version, or the helper's own write answered false.
bool NS_ZELK_DB::setBakFolderInfo(const wchar_t* uid, int version,
                                  const _tag_ZELK_FOLDER_INFO& info) {
  // The lambda captures by reference, which is sound because op has to finish before its result
  // can be returned; nothing here keeps `info` after the call.
  return withFolders(uid, version, [&](FilesHelper& h) { return h.setFolderInfo(info); });
}

bool NS_ZELK_DB::updateBakFolderInfo(const wchar_t* uid, int version,
                                     const _tag_ZELK_FOLDER_INFO& info) {
  return withFolders(uid, version, [&](FilesHelper& h) { return h.updateFolderInfo(info); });
}

bool NS_ZELK_DB::getBakFolderInfo(const wchar_t* uid, int version, int id,
                                  _tag_ZELK_FOLDER_INFO& info) {
  return withFolders(uid, version, [&](FilesHelper& h) { return h.getFolderInfo(id, &info); });
}

bool NS_ZELK_DB::getBakFolderBysNode(const wchar_t* uid, int version, const std::string& sNode,
                                     _tag_ZELK_FOLDER_INFO& info) {
  // Fills a single record for the sNode, while getBakFoldersBysNode takes the same key and fills a
  // vector in pages.
  return withFolders(uid, version,
                     [&](FilesHelper& h) { return h.getFolderBySNode(sNode, &info); });
}

bool NS_ZELK_DB::getBakFoldersBysNode(const wchar_t* uid, int version, const std::string& sNode,
                                      int startId, int count,
                                      std::vector<_tag_ZELK_FOLDER_INFO>& folders) {
  return withFolders(uid, version, [&](FilesHelper& h) {
    // The order is startId, then count. getBakFolders takes them the other way round, and as both
    // are plain ints the compiler won't notice a swap.
    return h.getFoldersBySNode(sNode, startId, count, &folders);
  });
}

bool NS_ZELK_DB::setBakFolderState(const wchar_t* uid, int version, int id,
                                   ZELK_TASK_STATE state, unsigned int code) {
  // State and code go to the helper in one call, so an export that sets only one of them would
  // need a different helper method.
  return withFolders(uid, version,
                     [&](FilesHelper& h) { return h.setFolderState(id, state, code); });
}

bool NS_ZELK_DB::setBakFolderFlag(const wchar_t* uid, int version, int id, int flag) {
  return withFolders(uid, version, [&](FilesHelper& h) { return h.setFolderFlag(id, flag); });
}

bool NS_ZELK_DB::setBakFolderUidInCloudAndLastExecTime(const wchar_t* /*uid*/, int /*version*/,
                                                       int /*id*/, const wchar_t* /*cloudUid*/,
                                                       std::int64_t /*time*/) {
  // The folders table has no columns for a cloud uid or a last execution
  // time, so this write has never succeeded; it answers false without
  // touching the database.
  return false;
}

bool NS_ZELK_DB::getBakFolders(const wchar_t* uid, int version, int count, int startId,
                               std::vector<_tag_ZELK_FOLDER_INFO>& folders) {
  // Here count comes before startId, in the export and in the helper alike. For a page of 50 from
  // id 200 the call is (50, 200), whereas getFoldersByParent would take (200, 50).
  return withFolders(uid, version,
                     [&](FilesHelper& h) { return h.getFolders(count, startId, &folders); });
}

bool NS_ZELK_DB::getBakFoldersNum(const wchar_t* uid, int version, int& count) {
  // The number comes back through `count` and the return value only tells success, so read `count`
  // only after true; without a helper it's never written.
  return withFolders(uid, version, [&](FilesHelper& h) { return h.countFolders(&count); });
}

bool NS_ZELK_DB::getBakFoldesByParentId(const wchar_t* uid, int version, int pid, int startId,
                                        int count, std::vector<_tag_ZELK_FOLDER_INFO>& folders) {
  return withFolders(uid, version, [&](FilesHelper& h) {
    return h.getFoldersByParent(pid, startId, count, &folders);
  });
}

bool NS_ZELK_DB::getAllBakFolderByParentId(const wchar_t* uid, int version, int pid,
                                           std::vector<_tag_ZELK_FOLDER_INFO>* folders) {
  // The result vector is a pointer in this export, not a reference as in its neighbours, so null
  // is possible and is refused before any helper is made. There is also no startId or count: the
  // caller can't limit how many folders come back.
  if (folders == nullptr) return false;
  return withFolders(uid, version,
                     [&](FilesHelper& h) { return h.getAllFoldersOfParent(pid, folders); });
}

bool NS_ZELK_DB::getBakFoldesByTdid(const wchar_t* uid, int version, int tDid, int startId,
                                    int count, std::vector<_tag_ZELK_FOLDER_INFO>& folders) {
  return withFolders(uid, version, [&](FilesHelper& h) {
    return h.getFoldersByTDid(tDid, startId, count, &folders);
  });
}

bool NS_ZELK_DB::getBakFoldesByByGuid(const wchar_t* uid, int version, int guid, int startId,
                                      int count, std::vector<_tag_ZELK_FOLDER_INFO>& folders) {
  return withFolders(uid, version, [&](FilesHelper& h) {
    // The guid is an int in this lookup, not text, and is passed on as it is.
    return h.getFoldersByGuid(guid, startId, count, &folders);
  });
}

bool NS_ZELK_DB::getBakFoldeListsByItemUid(const wchar_t* uid, const int& version,
                                           const std::string& itemUid,
                                           std::vector<_tag_ZELK_FOLDER_INFO>& folders) {
  // The item is named by its uid text, and the helper answers with a list of ancestor folders
  // rather than a single parent.
  return withFolders(uid, version,
                     [&](FilesHelper& h) { return h.getAncestorsByItemUid(itemUid, &folders); });
}

bool NS_ZELK_DB::updateBakfoldersStateByState(const wchar_t* uid, const int& version,
                                              const ZELK_TASK_STATE& from,
                                              const ZELK_TASK_STATE& to) {
  // Both states have the same type, so their order is all that separates the old state from the
  // new one; swapping them would compile and move folders the wrong way.
  return withFolders(uid, version, [&](FilesHelper& h) { return h.moveFoldersState(from, to); });
}
