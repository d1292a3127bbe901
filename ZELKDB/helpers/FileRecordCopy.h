// The numeric members that the file records of the exports and the rows of
// the backup and sync files tables carry under the same names. The status
// is not among them: each side translates it with its own numbering.
#ifndef ZELKDB_HELPERS_FILERECORDCOPY_H_
#define ZELKDB_HELPERS_FILERECORDCOPY_H_

#include <cstring>

namespace zelkdb {

// Copies id, pid, type, drive ids, bfid, code, size, time and the extra
// values from `from` to `to` (record to row or row to record).
template <class From, class To>
void copyFileNumbers(const From& from, To& to) {
  to.id = from.id;
  to.pid = from.pid;
  to.type = static_cast<decltype(to.type)>(from.type);
  to.sDid = from.sDid;
  to.tDid = from.tDid;
  to.bfid = from.bfid;
  to.code = from.code;
  to.size = from.size;
  to.extraValue64 = from.extraValue64;
  to.time = from.time;
  to.extraValue32 = from.extraValue32;
}

// The same for folder records and folder rows: id, pid, guid, drive ids,
// flag, fileid, code and the extra values and data.
template <class From, class To>
void copyFolderNumbers(const From& from, To& to) {
  static_assert(sizeof(from.extraData) == sizeof(to.extraData));
  to.id = from.id;
  to.pid = from.pid;
  to.guid = from.guid;
  to.sDid = from.sDid;
  to.tDid = from.tDid;
  to.flag = from.flag;
  to.fileid = from.fileid;
  to.code = from.code;
  to.extraValue64 = from.extraValue64;
  to.extraValue32 = from.extraValue32;
  std::memcpy(&to.extraData[0], &from.extraData[0], sizeof(to.extraData));
}

}  // namespace zelkdb

#endif  // ZELKDB_HELPERS_FILERECORDCOPY_H_
