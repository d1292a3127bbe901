// Enumerations shared by libzelkdb and its clients. Their numeric values are
// part of the interface: they travel through the exported signatures and some
// of them are stored in the databases, as numbers or through fixed
// translations to text. Every enumeration is a 32-bit signed integer; a value
// that has no named member still passes through unchanged.
#ifndef ZELKDB_ZELKDBENUMS_H_
#define ZELKDB_ZELKDBENUMS_H_

#include <cstdint>

// State of a task, a file, a chunk or a folder. A task's state is stored as
// the number itself; the files, folders and restore tables keep their own
// status numbers (noted in brackets) and translate on the way in and out, so
// a stored 0 reads back as NONE. The sync tables store FINISHED as 1 (it
// reads back as TRANSFERRING) and read a stored 9 as NONE.
enum ZELK_TASK_STATE : std::int32_t {
  ZELK_TASK_STATE_NONE = 0,         // no state [0]
  ZELK_TASK_STATE_WAITING = 1,      // waiting to be transferred [0]
  ZELK_TASK_STATE_PREPARED = 2,     // prepared, not yet waiting [0]
  ZELK_TASK_STATE_TRANSFERRING = 3, // transfer under way: the current list [1]
  ZELK_TASK_STATE_SOURCE_ITEM = 4,  // found by the scan: the source tree [7]
  ZELK_TASK_STATE_SUSPENDED = 5,    // held back [5]
  ZELK_TASK_STATE_FINISHED = 6,     // finished (for chunks: a finished chunk) [9]
  ZELK_TASK_STATE_SUCCESS = 7,      // done successfully [2]
  ZELK_TASK_STATE_FAILED = 8,       // failed, to be retried; a crashed task [4]
  ZELK_TASK_STATE_FINAL = 9,        // final without error (e.g. skipped) [3]
};

// Stage of a version's transfer, stored as text in the version row.
enum ZELK_TASKTRANS_STAGE : std::int32_t {
  ZELK_TASKTRANS_STAGE_UNKNOWN = -1,  // written "create"; any unknown text reads as this
  ZELK_TASKTRANS_STAGE_NONE = 0,      // written as the empty text
  ZELK_TASKTRANS_STAGE_IDLE = 1,      // written as the empty text
  ZELK_TASKTRANS_STAGE_QUEUED = 2,    // written "create"
  ZELK_TASKTRANS_STAGE_CREATE = 3,    // "create"
  ZELK_TASKTRANS_STAGE_PARSE = 4,     // "parse"
  ZELK_TASKTRANS_STAGE_INIT = 5,      // "init"
  ZELK_TASKTRANS_STAGE_SUCCESS = 6,   // "success", or "canceld" with code 20490
  ZELK_TASKTRANS_STAGE_FAIL = 7,      // "fail"
  ZELK_TASKTRANS_STAGE_RESTART = 8,   // written "create" (reads back as CREATE)
};

// Stage of one file's transfer; accepted by the file stage exports, which
// ignore it.
enum ZELK_FILETRANS_STAGE : std::int32_t {
  ZELK_FILETRANS_STAGE_NONE = 0,
};

// Kind of an item in a files table (column "type").
enum ZELK_ITEM_TYPE : std::int32_t {
  ZELK_ITEM_TYPE_FILE = 0,         // a whole file
  ZELK_ITEM_TYPE_FOLDER = 1,       // a folder node; skipped by the parent-id readers
  ZELK_ITEM_TYPE_CHUNK = 2,        // a chunk of a file; its pid is the file's id
  ZELK_ITEM_TYPE_CHUNK_GROUP = 3,  // the items listed by getBakChunksByState
};

// Kind of a task. The low values are whole types; 0x20 and 0x40 are flags
// that some readers test (0x40 marks the second task family).
enum ZELK_TASK_TYPE : std::int32_t {
  ZELK_TASK_TYPE_NONE = 0,
  ZELK_TASK_TYPE_BACKUP = 1,
  ZELK_TASK_TYPE_RESTORE = 2,
  ZELK_TASK_TYPE_SYNC = 4,
  ZELK_TASK_TYPE_RESTORE_FLAG = 0x20,
  ZELK_TASK_TYPE_SYNC_RESTORE = 33,  // restore of a sync task (0x21)
  ZELK_TASK_TYPE_FAMILY2_FLAG = 0x40,
};

// Kind of cloud storage behind a drive; stored by name in the drive tables.
enum XR_CLOUD_TYPE : std::int32_t {
  XR_CLOUD_TYPE_UNKNOWN = -1,      // a stored name that is not recognised
  XR_CLOUD_TYPE_NONE = 0,          // the empty name
  XR_CLOUD_TYPE_GOOGLEDRIVE = 3,   // "GoogleDrive"
  XR_CLOUD_TYPE_ONEDRIVE = 4,      // "OneDrive"
  XR_CLOUD_TYPE_DROPBOX = 8,       // "Dropbox"
  XR_CLOUD_TYPE_FTP = 9,           // "FTP"
  XR_CLOUD_TYPE_VELMORA = 12,      // "Velmora Cloud"
};

// Backup strategy of a task; accepted by getBakTaskStrategy, which leaves it
// unchanged.
enum BACKUP_STRATEGY : std::int32_t {
  BACKUP_STRATEGY_NONE = 0,
};

// Automatic sign-in of a user; stored unchanged, 0 is off.
enum AUTOLOGIN_TYPE : std::int32_t {
  AUTOLOGIN_TYPE_OFF = 0,
};

// Side of a task that a source/destination export addresses.
enum TASK_SRC_OR_DEST_TYPE : std::int32_t {
  TASK_SRC_OR_DEST_TYPE_SOURCE = 1,
  TASK_SRC_OR_DEST_TYPE_DESTINATION = 2,
};

#endif  // ZELKDB_ZELKDBENUMS_H_
