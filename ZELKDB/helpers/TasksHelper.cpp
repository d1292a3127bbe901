/*
 * Converts task records between the client's form, with fixed-size wide-character fields, and the
 * tasks table's row form, with UTF-8 strings, and reads and writes those rows through tasks_.
 * Saving a task goes through toTaskListInfo, and each read goes through convertTaskInfoFromDB. The
 * two are not exact inverses: several client statuses share one stored number, and reading picks
 * between them by the task type and the progress text. The write paths first ask whether the uid
 * has a row, then update or insert.
 */
#include "ZELKDB/helpers/TasksHelper.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "ZELKDB/MainDB/ChangeStamp.h"
#include "ZELKDB/MainDB/TasksTable.h"
#include "ZELKDB/MainDB/ZELKDB.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/TextUtils.h"

namespace zelkdb {

namespace {

// N is deduced from the array, so the bound passed on always matches the field's real size; a
// plain pointer would not compile here.
template <std::size_t N>
std::string fromWideField(const wchar_t (&field)[N]) {
  return toUtf8Bounded(field, N);
}

template <std::size_t N>
void toWideField(const std::string& text, wchar_t (&field)[N]) {
  toWideBounded(text, field, N);
}

// The number between the brackets of an error text: the text from just after
// the first "[" (or its start) to just before the first "]" (or its end).
void readErrorCode(const std::string& progress, std::int32_t* errcode) {
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes. The shortest bracketed
  // number, such as "[5]", has three characters, so anything shorter is rejected.
  if (std::count_if(progress.begin(), progress.end(), [](char c) { return (c & 0xC0) != 0x80; }) <= 2) {
    ZELK_LOG_ERROR("[TasksHelper]ErrMsg format error!");
    return;
  }
  const std::size_t open = progress.find('[');
  const std::size_t begin = open == std::string::npos ? 0 : open + 1;
  const std::size_t close = progress.find(']');
  const std::size_t end = close == std::string::npos ? progress.size() : close;
  // Covers "[]" and a "]" that stands before the "[". For "[12]", begin is 1 and end is 3, which
  // leaves "12".
  if (end <= begin) return;
  std::int32_t code = 0;
  // Text that does not parse leaves the caller's errcode as it was.
  if (textToInt32(std::string_view(progress).substr(begin, end - begin), &code)) *errcode = code;
}

}  // namespace

// Folds 2 with 3 and 7 with 8, and stores 4 and any unlisted status as 0. A client status of 0
// therefore reads back as 4.
int TasksHelper::toStoredTaskStatus(int taskStatus) {
  switch (taskStatus) {
    case 1: return 1;
    case 2:
    case 3: return 3;
    case 5: return 7;
    case 6: return 5;
    case 7:
    case 8: return 8;
    default: return 0;
  }
}

// Undoes toStoredTaskStatus with the help of the row: stored 3 is split by type bits, stored 8 by
// whether progress text exists. A task saved with status 7 but no text comes back as 8.
int TasksHelper::fromStoredTaskStatus(int status, int type, bool hasErrorText) {
  switch (status) {
    case 0: return 4;
    case 1: return 1;
    case 3:
      if ((type & 0x05) != 0) return 2;
      // Bit 0x01 was already taken by the test above, so only 0x02 and 0x20 decide here: type 2
      // gives status 3, type 4 has already given 2.
      if ((type & 0x23) != 0) return 3;
      return 0;
    case 5: return 6;
    case 7: return 5;
    case 8: return hasErrorText ? 7 : 8;
    default: return 0;
  }
}

_tag_ZELK_TASKLIST_INFO TasksHelper::toTaskListInfo(const _tag_ZELK_TASK_BASE_INFO& info) {
  _tag_ZELK_TASKLIST_INFO row{};
  row.type = info.type;
  row.cloudtype = info.cloudtype;
  row.createtime = info.createtime;
  row.lastexectime = info.lastexectime;
  row.laststarttime = info.laststarttime;
  row.lastrestime = info.lastrestime;
  row.lastresexectime = info.lastresexectime;
  row.datasize = info.datasize;
  row.file = info.file;
  row.lastfilecount = info.lastfilecount;
  row.lastfiletotalcount = info.lastfiletotalcount;
  row.lastfilesize = info.lastfilesize;
  row.lastfiletotalsize = info.lastfiletotalsize;
  row.progress = info.progress;
  row.encrypt = info.encrypt;
  // Any non-zero validstate is stored as 0 and reads back as 2.
  row.isvalid = info.validstate == 0 ? 1 : 0;
  row.isneedretry = info.isneedretry ? 1 : 0;
  row.uid = fromWideField(info.uid);
  row.name = fromWideField(info.name);
  row.displayname = fromWideField(info.displayname);
  row.clouduid = fromWideField(info.clouduid);
  row.location = fromWideField(info.location);
  row.taskPathFromCloud = fromWideField(info.taskPathFromCloud);
  row.pcid = fromWideField(info.pcid);
  row.hostname = fromWideField(info.hostname);
  row.bversion = info.curversion;
  row.status = toStoredTaskStatus(info.taskstatus);
  // The client fills the record byte-wise: only the byte value 1 enables.
  unsigned char enableByte = 0;
  // The raw byte is copied instead of being tested for truth, so a byte of 2 is stored as 0, not
  // 1.
  std::memcpy(&enableByte, &info.enable, 1);
  row.enable = enableByte == 1 ? 1 : 0;
  return row;
}

void TasksHelper::convertTaskInfoFromDB(const _tag_ZELK_TASKLIST_INFO& row,
                                        _tag_ZELK_TASK_BASE_INFO* info) {
  if (info == nullptr) return;
  info->type = row.type;
  info->cloudtype = row.cloudtype;
  info->createtime = row.createtime;
  info->lastexectime = row.lastexectime;
  info->laststarttime = row.laststarttime;
  info->lastrestime = row.lastrestime;
  info->lastresexectime = row.lastresexectime;
  info->datasize = row.datasize;
  info->file = row.file;
  info->lastfilecount = row.lastfilecount;
  info->lastfiletotalcount = row.lastfiletotalcount;
  info->lastfilesize = row.lastfilesize;
  info->lastfiletotalsize = row.lastfiletotalsize;
  info->isneedretry = row.isneedretry != 0;
  info->validstate = row.isvalid != 0 ? 0 : 2;
  info->enable = row.enable != 0;

  toWideField(row.uid, info->uid);
  toWideField(row.name, info->name);
  toWideField(row.displayname, info->displayname);
  toWideField(row.clouduid, info->clouduid);
  toWideField(row.location, info->location);
  toWideField(row.taskPathFromCloud, info->taskPathFromCloud);
  toWideField(row.pcid, info->pcid);
  toWideField(row.hostname, info->hostname);

  info->haspcid = !row.pcid.empty();
  info->taskfamily = (row.type & 0x40) != 0 ? 2 : 1;
  info->bversion = static_cast<std::int64_t>(row.bversion);
  // An exact comparison, unlike the bit tests on type elsewhere. With bversion 9 and rversion 4,
  // type 1 reports 9 and type 0x41 reports 4.
  info->curversion = row.type == 1 ? row.bversion : row.rversion;

  info->progress = row.progress;
  info->encrypt = row.encrypt;
  info->taskstatus = fromStoredTaskStatus(row.status, row.type, !row.progress.empty());
  // Without progress text errcode is not written, so a caller reusing a record keeps its earlier
  // value.
  if (!row.progress.empty()) readErrorCode(row.progress, &info->errcode);
}

// A null info turns this into an existence check, because the conversion then does nothing and the
// result is still true.
bool TasksHelper::getTaskRecord(const std::string& uid, _tag_ZELK_TASK_BASE_INFO* info) {
  _tag_ZELK_TASKLIST_INFO row{};
  if (!tasks_->getTaskRow(uid, &row)) return false;
  convertTaskInfoFromDB(row, info);
  return true;
}

bool TasksHelper::addTask(const _tag_ZELK_TASK_BASE_INFO& info) {
  _tag_ZELK_TASKLIST_INFO row = toTaskListInfo(info);
  // Set before the branch, so inserted and updated rows both carry a new stamp.
  row.udata = newChangeStamp();
  if (!tasks_->taskRowExists(row.uid)) return tasks_->insertTaskRow(row);
  // An existing task keeps its stored validity: the destination check, not
  // the client's copy of the record, decides it.
  int stored = row.isvalid;
  // If this read fails, the validity derived from the client's record stays in the row.
  if (tasks_->getTaskValid(row.uid, &stored)) row.isvalid = stored;
  // Nor does the record's version change the stored ones: getTask reports the
  // restore version in curversion for every type but 1, so only a backup
  // task's record carries its backup version. rversion is never written here.
  return tasks_->updateTaskRow(row, /*withBackupVersion=*/info.type == 1);
}

// For an unknown uid this creates a bare row holding just the uid and the validity, so a check
// result can be kept before addTask has stored the task; addTask then takes its update path and
// keeps that validity.
bool TasksHelper::writeValidity(const std::string& uid, int valid) {
  if (tasks_->taskRowExists(uid)) return tasks_->setTaskValid(uid, valid);
  _tag_ZELK_TASKLIST_INFO row{};
  row.uid = uid;
  row.isvalid = valid;
  return tasks_->insertTaskRow(row);
}

bool TasksHelper::writeEncrypt(const std::string& uid, const std::string& encrypt) {
  if (tasks_->taskRowExists(uid)) return tasks_->setTaskEncrypt(uid, encrypt);
  _tag_ZELK_TASKLIST_INFO row{};
  row.uid = uid;
  row.encrypt = encrypt;
  // A bare row's destination is valid until a check says otherwise, as the
  // column's default has it.
  row.isvalid = TasksTable::kDefaultValidity;
  return tasks_->insertTaskRow(row);
}

// Appends to the caller's list, and leaves it untouched when the rows cannot be read. Asking for
// policies costs one more table call per task.
bool TasksHelper::listTasks(bool withPolicy, std::vector<_tag_ZELK_TASK_BASE_INFO>* tasks) {
  std::vector<_tag_ZELK_TASKLIST_INFO> rows;
  if (!tasks_->listTaskRows(&rows)) return false;
  for (const _tag_ZELK_TASKLIST_INFO& row : rows) {
    _tag_ZELK_TASK_BASE_INFO info{};
    convertTaskInfoFromDB(row, &info);
    // A task without a strategy keeps the zero-filled policy.
    if (withPolicy) (void)tasks_->getTaskStrategy(row.uid, &info.policy);
    if (tasks != nullptr) tasks->push_back(std::move(info));
  }
  return true;
}

bool TasksHelper::listTasksOfType(int type, std::vector<_tag_ZELK_TASK_BASE_INFO>* tasks) {
  std::vector<_tag_ZELK_TASKLIST_INFO> rows;
  if (!tasks_->listTaskRows(type, &rows)) return false;
  for (const _tag_ZELK_TASKLIST_INFO& row : rows) {
    _tag_ZELK_TASK_BASE_INFO info{};
    convertTaskInfoFromDB(row, &info);
    if (tasks != nullptr) tasks->push_back(std::move(info));
  }
  return true;
}

// Groups by the exact type number, so only types that occur get a key. The caller's map is changed
// only after the whole list was read.
bool TasksHelper::listTasksByType(
    std::map<ZELK_TASK_TYPE, std::vector<_tag_ZELK_TASK_BASE_INFO>>* tasks) {
  std::vector<_tag_ZELK_TASK_BASE_INFO> all;
  if (!listTasks(false, &all)) return false;
  std::map<ZELK_TASK_TYPE, std::vector<_tag_ZELK_TASK_BASE_INFO>> grouped;
  for (_tag_ZELK_TASK_BASE_INFO& info : all) {
    grouped[static_cast<ZELK_TASK_TYPE>(info.type)].push_back(std::move(info));
  }
  if (tasks == nullptr) return true;
  // emplace does not replace: a type already present in the caller's map keeps its old list.
  for (auto& [type, list] : grouped) tasks->emplace(type, std::move(list));
  return true;
}

// The methods use tasks_ without a null check, so a missing database or table has to be caught
// here; callers must test the result for null.
std::unique_ptr<TasksHelper> makeTasksHelper(ZELKDB* db) {
  if (db == nullptr || db->tasks() == nullptr) return nullptr;
  return std::make_unique<TasksHelper>(db->tasks());
}

}  // namespace zelkdb
