// Records exchanged between libzelkdb and its clients. They are plain structs
// owned by the caller and zero-initialisable with `= {}`.
//
// Wide text sits in fixed wchar_t arrays whose size counts the terminator (a
// 65-element array holds at most 64 characters); the library cuts longer text
// to fit and always terminates what it writes. Narrow text is UTF-8. Members
// marked "not used" are the client's; the library neither reads nor writes
// them unless a comment says otherwise.
#ifndef ZELKDB_ZELKDBRECORDS_H_
#define ZELKDB_ZELKDBRECORDS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBEnums.h"

// ---- tasks -------------------------------------------------------------------

// The task's strategy, stored and returned byte for byte (36 bytes).
struct _tag_POLICY_PARAM {
  std::uint8_t bytes[36];
};
static_assert(sizeof(_tag_POLICY_PARAM) == 36);

// The task's command settings, stored and returned byte for byte (15350
// bytes): a 2-byte value followed by two parts of equal size.
struct _tag_ZELK_CMD_INFO {
  std::int16_t flags;
  char before[7674];
  char after[7674];
};
static_assert(sizeof(_tag_ZELK_CMD_INFO) == 15350);

// One task as the client sees it (a row of the tasks table).
struct _tag_ZELK_TASK_BASE_INFO {
  bool haspcid;           // pcid is not empty (read only)
  bool isneedretry;
  std::int32_t type;      // a ZELK_TASK_TYPE value
  std::int32_t taskfamily;  // 2 when type has flag 0x40, else 1 (read only)
  std::int32_t cloudtype;   // an XR_CLOUD_TYPE value
  std::int32_t validstate;  // 0 while the destination is valid, 2 otherwise
  _tag_POLICY_PARAM policy;  // filled only by the all-tasks list
  std::int64_t createtime;
  std::int64_t lastexectime;
  std::int64_t lastresexectime;
  std::int64_t lastrestime;
  std::int64_t laststarttime;
  wchar_t uid[65];
  wchar_t name[260];
  wchar_t displayname[260];
  wchar_t clouduid[260];
  wchar_t taskPathFromCloud[260];
  wchar_t location[767];
  wchar_t pcid[4096];
  wchar_t hostname[260];
  std::int64_t file;
  std::int64_t datasize;
  std::int64_t lastfilesize;
  std::int64_t lastfiletotalsize;
  std::int64_t lastfilecount;
  std::int64_t lastfiletotalcount;
  std::int64_t bversion;   // read only
  // Read: bversion for type 1, else rversion. addTask stores it as bversion
  // for a new task, and for an existing one only when type is 1.
  std::int32_t curversion;
  std::int32_t errcode;    // number between the brackets of progress (read only)
  std::string progress;    // last error text: "[" code "]" then text
  std::int32_t taskstatus; // the record's own status numbering
  bool enable;             // schedule enabled
  std::string encrypt;     // encryption description; empty when not encrypted
};

// One row of the tasks table in its stored numbering.
struct _tag_ZELK_TASKLIST_INFO {
  std::int32_t isneeddb;
  std::int32_t rversion;
  std::int32_t isvalid;
  std::int32_t isneedretry;
  std::int32_t type;
  std::int32_t cloudtype;
  std::int32_t status;
  std::int32_t stoptype;
  std::int32_t enable;
  std::int32_t bversion;
  std::int64_t createtime;
  std::int64_t lastexectime;
  std::int64_t laststarttime;
  std::int64_t lastrestime;
  std::int64_t lastresexectime;
  std::int64_t datasize;
  std::int64_t file;
  std::int64_t lastfilecount;
  std::int64_t lastfiletotalcount;
  std::int64_t lastfilesize;
  std::int64_t lastfiletotalsize;
  std::int64_t udata;  // change stamp, renewed whenever status is written
  std::string uid;
  std::string name;
  std::string displayname;
  std::string clouduid;
  std::string location;
  std::string taskPathFromCloud;
  std::string pcid;
  std::string hostname;
  std::string progress;
  std::string encrypt;
};

// ---- users, clouds, configuration --------------------------------------------

// One signed-in account of this computer.
struct _tag_ZELK_NATIVE_USER_INFO {
  std::int32_t iscuruser;
  bool isautolog;
  wchar_t userid[65];
  wchar_t token[1024];
  wchar_t account[1024];  // filled by reads; writes take the account argument
  wchar_t cookie[1024];
  wchar_t remberme[1024];
  wchar_t sessionid[1024];
};

// One cloud account (drive) with its space figures and data folder.
struct _tag_ZELK_NATIVE_CLOUD_INFO {
  std::int32_t sapcemag;
  std::string account;
  std::int32_t errorcode;
  std::int32_t cloudtype;  // an XR_CLOUD_TYPE value
  std::int64_t totalspace;
  std::int64_t totalbackupspace;
  std::int64_t usespace;
  std::int64_t usebackupspace;
  std::int64_t limitspace;
  std::int64_t updatetime;
  std::string destid;
  std::string destpath;
  wchar_t clouduid[260];  // filled by reads; writes take the clouduid argument
  wchar_t userid[65];
  wchar_t name[65];
};

// One member of a merge cloud (a group of cloud accounts).
struct MergeCloudItem {
  bool isExistData;
  std::string cloudId;
};

// A merge cloud with its members.
struct MergeCloudInfo {
  std::int64_t update_time;
  std::string group_cloud_name;
  std::string group_cloud_id;
  std::vector<MergeCloudItem> members;
};

// MergeCloudItem with wide text.
struct MergeCloudItemW {
  bool isExistData;
  std::wstring cloudId;
};

// MergeCloudInfo with wide text.
struct MergeCloudInfoW {
  std::int64_t update_time;
  std::wstring group_cloud_name;
  std::wstring group_cloud_id;
  std::vector<MergeCloudItemW> members;
};

// The client's settings for one computer: speed and CPU limits, cache folder
// and proxy.
struct _tag_ZELK_PARAM_DETAIL {
  std::int32_t reserved;  // not used
  bool proxyoffaccount;   // proxy used without an account
  std::string proxyservice;
  std::string proxyport;
  std::string proxyaccount;
  std::string proxypass;  // stored protected; never logged
  std::int32_t proxytype;
  bool offspeed;
  bool offcpu;
  bool offcachepath;
  bool offproxy;
  std::int64_t maxuploadspeed;
  std::int64_t maxdownloadspeed;
  std::int32_t cpu;
  wchar_t cachefullpath[260];
};

// ---- sources and destinations, bookkeeping, settings -------------------------

// One id of a source or destination item with its flag.
struct _tag_ZELK_TASK_ITEM_ID {
  std::string id;
  std::int32_t flag;
};

// What a task reads from or writes to: paths and the ids of the items or
// clouds, or a merge cloud.
struct _tag_ZELK_TASK_ITEAM_INFO {
  std::string taskuid;    // set to the task uid by destination reads
  bool isgroup;           // the item is a merge cloud
  std::string groupid;    // the merge cloud's id
  std::string groupname;  // the merge cloud's name (filled by reads)
  std::vector<_tag_ZELK_TASK_ITEM_ID> ids;
  std::vector<std::string> paths;
  std::vector<std::string> extras;  // not used
};

// Which user owns a task.
struct _tag_ZELK_NATIVE_TASK_INFO {
  wchar_t taskuid[65];
  wchar_t userid[65];
};

// The two change times of a task.
struct type_ZELK_TASKUID_DATATIME {
  std::string taskuid;
  std::string extra;  // left empty by the library
  std::int64_t revisetime;           // change time of the task's settings
  std::int64_t otherInfoRevisetime;  // change time of its other information
};

// A task's settings page: notification, scheme, cleanup, sources and
// destinations as shown, items to skip.
struct _tag_ZELK_WEB_TASK_SETTING_INFO {
  bool notice;
  bool delitem;
  wchar_t zone[64];
  wchar_t email[767];
  wchar_t way[64];
  std::vector<std::array<wchar_t, 100>> items;
  wchar_t type[64];
  wchar_t clean[64];
  std::vector<std::array<wchar_t, 767>> srcinfo;
  std::vector<std::array<wchar_t, 767>> destinfo;
};

// A restore task's settings page: notification, version, date, target path.
struct _tag_ZELK_WEB_RESTORY_SETTING_INFO {
  bool notice;
  bool reserved;  // not used
  wchar_t zone[64];
  wchar_t email[767];
  wchar_t way[64];
  wchar_t items[767];
  std::int32_t vid;
  std::int64_t date;
  wchar_t path[1024];
};

// One item chosen for a restore in the user interface.
struct _tag_ZELK_RESTORE_UI_ITEM {
  std::int32_t itemtype;
  std::int32_t itemid;  // not used
  wchar_t itemname[767];
};

// The parameters of a restore prepared in the user interface. The library
// reads the first itemcount entries of items (at most items.size()).
struct _tag_ZELK_RESTORE_UI_TASK_INFO {
  wchar_t tid[195];
  std::int32_t iversion;
  wchar_t destid[260];
  bool isroot;
  wchar_t path[767];
  std::int32_t type;
  std::int32_t strategy;
  wchar_t srcid[260];
  std::int32_t itemcount;
  std::vector<_tag_ZELK_RESTORE_UI_ITEM> items;
};

// ---- drives -------------------------------------------------------------------

// One drive of a version (a row of the drive table).
struct _tag_ZELK_DRIVE_ITEM {
  std::int32_t id;
  XR_CLOUD_TYPE type;
  std::string did;
  std::string node;
};

// The client's definition of a cloud location. The library fills cloudtype,
// did and node; it leaves isvalid and kind as the caller set them.
struct _tag_ZELK_CLOUD_ITEM_DEF {
  bool isvalid;
  XR_CLOUD_TYPE cloudtype;
  std::int32_t kind;
  wchar_t did[260];
  wchar_t node[767];
};

// One drive of a version as the version summary lists it.
struct DriveEntry {
  std::int32_t id;
  std::string typeName;  // cloud type name; empty for an unnamed type
  std::string node;
  std::string did;
};

// ---- task information of a run ------------------------------------------------

// The destination of a run, laid out like _tag_ZELK_CLOUD_ITEM_DEF, with the
// additional destinations. isvalid is written to the task row by
// setBakTaskInfo/setSyncTaskInfo.
struct _tag_ZELK_TASK_DEST_INFO {
  bool isvalid;
  XR_CLOUD_TYPE cloudtype;
  std::int32_t kind;
  wchar_t did[260];
  wchar_t node[767];
  std::vector<_tag_ZELK_CLOUD_ITEM_DEF> others;
};

// One source item of a run: its path and the drive it is read from.
struct _tag_ZELK_TASK_SRC_ITEM {
  _tag_ZELK_DRIVE_ITEM drive;  // cloudtype (type), did and node are read
  std::wstring path;           // not used
};

// Task information of a backup run: the task, its times, destination and
// sources. The library reports its size as 17184 bytes for one source item
// plus 4696 per further item (getBakTaskInfoSize).
struct _tag_ZELK_BACKUP_TASK_INFO {
  std::int32_t index;          // -1 in a record made by getBakTaskInfo(**)
  std::int32_t flags;          // 0 in such a record
  std::int32_t tasktype;       // a ZELK_TASK_TYPE value
  wchar_t taskuid[65];
  wchar_t taskname[260];
  wchar_t displayname[260];
  std::int64_t recoverytime;   // dates a recovery version
  std::int64_t backuptime;     // dates a backup version
  std::int32_t option;         // 0 in a record made by getBakTaskInfo(**)
  std::int16_t formatversion;  // 256 in such a record
  std::int32_t refversion;     // -1 in such a record
  std::uint8_t marker;         // 0 in such a record
  _tag_POLICY_PARAM policy;    // zero-filled in such a record
  _tag_ZELK_TASK_DEST_INFO destination;
  std::vector<_tag_ZELK_TASK_SRC_ITEM> sources;
};

// Task information of a sync run; same members and roles as
// _tag_ZELK_BACKUP_TASK_INFO. Its size is reported with 3104 bytes per
// further source item (getSyncTaskInfoSize).
struct _tag_ZELK_SYNC_TASK_INFO {
  std::int32_t index;
  std::int32_t flags;
  std::int32_t tasktype;
  wchar_t taskuid[65];
  wchar_t taskname[260];
  wchar_t displayname[260];
  std::int64_t recoverytime;
  std::int64_t backuptime;
  std::int32_t option;
  std::int16_t formatversion;
  std::int32_t refversion;
  std::uint8_t marker;
  _tag_POLICY_PARAM policy;
  _tag_ZELK_TASK_DEST_INFO destination;
  std::vector<_tag_ZELK_TASK_SRC_ITEM> sources;
};

// One version of a backup task; getBakTaskVersionInfo writes only date.
struct _tag_ZELK_BACK_TASK_VERSION_INFO {
  std::int32_t version;  // not used
  std::int64_t date;
};

// ---- files, folders, trees -------------------------------------------------------

// A file or chunk of a backup version as the client sees it. extraValue64,
// extraValue32 and the three extra texts are not stored: reads give 0 and
// empty texts.
struct _tag_ZELK_FILE_INFO {
  std::int32_t id;
  std::int32_t pid;   // the file's folder, or for a chunk its file
  std::int32_t sDid;  // source drive id
  std::int32_t tDid;  // target drive id
  std::int32_t bfid;
  std::int32_t code;  // last error code
  std::int64_t size;  // on read: the uploaded size when one is stored
  std::int64_t extraValue64;
  std::int64_t time;
  std::int32_t extraValue32;
  ZELK_TASK_STATE status;
  ZELK_ITEM_TYPE type;
  wchar_t md5[65];
  wchar_t sName[767];  // filled on read (and sName2 with it); writes use sName2
  wchar_t sNode[767];
  wchar_t tNode[767];
  wchar_t extraText1[767];
  wchar_t fullPath[767];  // not stored; the parent-id readers set the item's name
  wchar_t extraText2[767];
  wchar_t extraText3[767];
  wchar_t sName2[767];
  wchar_t tName[767];
};

// One row of a files table as stored (status in the stored numbering). A
// fresh row has every number 0 and every text empty, so that a reader leaves
// 0 in whatever no column fills.
struct _tag_ZELK_DB_FILE_INFO {
  std::int32_t id = 0;
  std::int32_t pid = 0;
  std::int32_t type = 0;
  std::int32_t sDid = 0;
  std::int32_t tDid = 0;
  std::int32_t bfid = 0;
  std::int32_t extraValue32 = 0;
  std::int32_t status = 0;
  std::int32_t code = 0;
  std::int64_t size = 0;
  std::int64_t extraValue64 = 0;
  std::int64_t time = 0;
  std::string sName;
  std::string tName;
  std::string sNode;
  std::string tNode;
  std::string extraText1;
  std::string extraText2;
  std::string extraText3;
  std::string md5;
  std::string msg;
  std::string uploadSize;
};

// A folder of a backup version. extraValue64, extraData and extraValue32 are
// not stored: reads give zeros.
struct _tag_ZELK_FOLDER_INFO {
  std::int32_t id;
  std::int32_t pid;  // parent folder; -1 for a top folder
  std::int32_t guid;
  std::int32_t sDid;
  std::int32_t tDid;
  std::int32_t flag;
  std::int32_t fileid;
  std::int32_t code;
  std::int64_t extraValue64;
  ZELK_TASK_STATE status;
  wchar_t fullPath[767];  // not stored: reads back empty
  wchar_t sName[767];
  wchar_t tName[767];
  wchar_t sNode[767];
  wchar_t tNode[767];
  std::uint8_t extraData[48];
  std::int32_t extraValue32;
};

// A file or chunk of a sync version; extraText2 carries the item's message.
// extraValue64, extraValue32, extraText1, extraText3 and fullPath are not
// stored.
struct _tag_ZELK_FILE_INFO_Sync {
  std::int32_t id;
  std::int32_t pid;
  std::int32_t sDid;
  std::int32_t tDid;
  std::int32_t bfid;
  std::int32_t code;
  std::int64_t size;
  std::int64_t extraValue64;
  std::int64_t time;
  std::int32_t extraValue32;
  ZELK_TASK_STATE status;
  ZELK_ITEM_TYPE type;
  wchar_t md5[65];
  wchar_t sName[767];
  wchar_t sNode[767];
  wchar_t tNode[767];
  wchar_t extraText1[767];
  wchar_t fullPath[767];
  wchar_t extraText2[767];
  wchar_t extraText3[767];
  wchar_t sName2[767];
  wchar_t tName[767];
};

// A folder of a sync version; fullPath, extraValue64, extraData and
// extraValue32 are not stored.
struct _tag_ZELK_FOLDER_INFO_Sync {
  std::int32_t id;
  std::int32_t pid;
  std::int32_t guid;
  std::int32_t sDid;
  std::int32_t tDid;
  std::int32_t flag;
  std::int32_t fileid;
  std::int32_t code;
  std::int64_t extraValue64;
  ZELK_TASK_STATE status;
  wchar_t fullPath[767];
  wchar_t sName[767];
  wchar_t tName[767];
  wchar_t sNode[767];
  wchar_t tNode[767];
  std::uint8_t extraData[48];
  std::int32_t extraValue32;
};

// One node of a version's source tree; folder children (kind 1) and the
// other children are kept apart.
struct _tag_ZELK_TREE_NODE {
  std::int32_t kind;  // 1 for a folder, else the item's type
  wchar_t name[767];
  wchar_t path[767];
  std::vector<_tag_ZELK_TREE_NODE> files;
  std::vector<_tag_ZELK_TREE_NODE> folders;
};

// ---- errors and reports ------------------------------------------------------------

// One failed item of a task.
struct _tag_ZELK_ERROR_INFO {
  std::int32_t id;
  std::int32_t reserved;  // not used; 0 in a new record
  std::string transtaskid;
  std::string note;       // not used
  std::string itemfullpath;
  std::uint32_t errorcode;
};

// The summary of one version for the user interface.
struct _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO {
  std::string versionText;  // the version number in decimal
  std::string taskName;
  bool selected;            // set to false by the summary
  std::int64_t size;
  std::int64_t startTime;
  std::int64_t execTime;
  std::int64_t totalsize;
  std::int64_t count;
  std::int64_t totalfile;
  std::string taskUid;
  std::string userId;
  std::string note;         // not used
  std::vector<DriveEntry> drives;  // appended to
  std::int32_t id;
  std::string type;
  std::int64_t date;
  std::string status;
  std::string fromjson;
  std::string tojson;
  std::string diffjson;
};

// One page of a version's items; both lists are appended to.
struct _tag_ZELK_TASK_FILES_FOLADERS_INFO {
  std::vector<_tag_ZELK_FOLDER_INFO> folders;
  std::vector<_tag_ZELK_FILE_INFO> files;
};

// One item of an error list with its path.
struct _tag_ZELK_FILE_AND_FLODER_ERROR_INFO {
  std::string tNode;
  std::string note;         // not written by the library
  std::string topName;      // name of the top folder
  std::int32_t id;
  std::int32_t status;      // stored status of a file; 0 for a folder
  std::string transtaskid;  // not written by the library
  std::string msg;
  std::string itemfullpath;
  std::uint32_t errorcode;
};

#endif  // ZELKDB_ZELKDBRECORDS_H_
