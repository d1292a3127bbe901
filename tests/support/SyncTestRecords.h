// Record builders for the sync file and folder tests.
#ifndef ZELKDB_TESTS_SUPPORT_SYNCTESTRECORDS_H_
#define ZELKDB_TESTS_SUPPORT_SYNCTESTRECORDS_H_

#include <cwchar>
#include <iterator>
#include <string>

#include "ZELKDB/ZELKDBRecords.h"

namespace zelkdb::testing {

// N comes from the array itself, so a plain pointer does not compile and the bound cannot disagree
// with the buffer. Text that is too long is cut: with N of 4, "abcdef" becomes "abc".
template <std::size_t N>
void setWide(wchar_t (&buffer)[N], const std::wstring& text) {
  std::wcsncpy(buffer, text.c_str(), N - 1);
  // wcsncpy writes no terminator when the text fills its limit.
  buffer[N - 1] = L'\0';
}

// A sync file or chunk; the name goes into sName2, the member writers use.
inline _tag_ZELK_FILE_INFO_Sync syncFile(int id, int pid, const std::wstring& name,
                                         ZELK_TASK_STATE state = ZELK_TASK_STATE_WAITING,
                                         ZELK_ITEM_TYPE type = ZELK_ITEM_TYPE_FILE,
                                         std::int64_t size = 0) {
  // The empty braces zero the members not set below, so they hold no leftover values.
  _tag_ZELK_FILE_INFO_Sync info{};
  info.id = id;
  info.pid = pid;
  info.status = state;
  info.type = type;
  info.size = size;
  setWide(info.sName2, name);
  setWide(info.tName, name);
  return info;
}

inline _tag_ZELK_FOLDER_INFO_Sync syncFolder(int id, int pid, const std::wstring& name,
                                             const std::wstring& tNode = L"",
                                             const std::wstring& sNode = L"") {
  _tag_ZELK_FOLDER_INFO_Sync info{};
  info.id = id;
  info.pid = pid;
  // sDid is not a parameter; a test that needs another value changes it on the returned record.
  info.sDid = 1;
  setWide(info.sName, name);
  setWide(info.tName, name);
  setWide(info.tNode, tNode);
  setWide(info.sNode, sNode);
  return info;
}

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_SUPPORT_SYNCTESTRECORDS_H_
