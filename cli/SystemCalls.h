// Everything the tool asks of the operating system that std::filesystem does
// not answer well enough: file status with the identity and change time of
// a file, reading a folder with the status of each entry, raw file handles
// with error codes, flushing to stable storage, permission bits and times,
// advisory locks, the text of error codes, the command line and the
// console. One source file per system implements it (SystemCalls_posix.cpp,
// SystemCalls_windows.cpp); nothing else in the tool asks which system it
// runs on.
//
// Paths are UTF-8 text, with "/" between components (on POSIX: the bytes as
// the system gives them; on Windows: converted to UTF-16 for the wide calls,
// where "\" separates too). Functions answer 0 or an error code in errno's
// numbering (ENOENT, ENOSPC, ...; the Windows file maps the system's codes to
// these); errorText gives the message of a code.
//
// Permission bits: POSIX keeps all of 07777. Windows has only the read-only
// attribute: a file reads as 0666 (0777 for a folder) without it and as
// 0444 (0555) with it, and setPermissions sets the attribute when the owner
// write bit is clear and clears it otherwise.
#ifndef ZELKDB_CLI_SYSTEMCALLS_H_
#define ZELKDB_CLI_SYSTEMCALLS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace zelkdb::cli::sys {

enum class Kind { kMissing, kRegular, kFolder, kLink, kOther };

struct FileStatus {
  Kind kind = Kind::kMissing;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;   // modification time, ns since 1970
  std::int64_t ctimeNs = 0;   // change time of the file's metadata, ns since 1970
  std::uint64_t fileId = 0;   // the file's identity on its volume (inode)
  std::uint32_t mode = 0;     // permission bits (07777)
  std::uint64_t linkCount = 0;  // names of the item; 0 where the status does not tell
};

// Status of path; a symbolic link itself unless followLinks.
[[nodiscard]] unsigned int statusOf(const std::string& path, bool followLinks, FileStatus& out);

struct FolderEntry {
  std::string name;
  FileStatus status;         // the entry itself (links not followed)
  unsigned int error = 0;    // when its status could not be read
};

// The entries of a folder ("." and ".." left out), in no particular order.
[[nodiscard]] unsigned int listFolder(const std::string& path, std::vector<FolderEntry>& out);

// An open file; closes itself.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens a regular file for reading (anything else answers ENXIO-like
  // "not a regular file" without blocking on a FIFO).
  [[nodiscard]] unsigned int openRead(const std::string& path);
  // Creates or truncates a file for writing with owner read and write.
  [[nodiscard]] unsigned int create(const std::string& path);
  bool isOpen() const { return handle_ != kNoHandle; }

  // Reads up to size bytes; got 0 at the end of the file.
  [[nodiscard]] unsigned int read(void* data, std::size_t size, std::size_t& got);
  // Reads until size bytes or the end of the file.
  [[nodiscard]] unsigned int readFull(void* data, std::size_t size, std::size_t& got);
  // Reads until size bytes or the end of the file from offset on; the
  // file's position is not used (it may move on Windows).
  [[nodiscard]] unsigned int readAt(std::int64_t offset, void* data, std::size_t size,
                                    std::size_t& got);
  [[nodiscard]] unsigned int writeAll(const void* data, std::size_t size);
  [[nodiscard]] unsigned int status(FileStatus& out) const;
  // Writes the file's data to stable storage.
  [[nodiscard]] unsigned int flush();
  // Closes, reporting a late write error.
  [[nodiscard]] unsigned int close();
  // Closes a file that a later flushGroup makes durable together with
  // others: where the system flushes a whole volume at once (syncfs) this
  // only closes; where it flushes file by file (Windows) the data goes to
  // stable storage through this handle first.
  [[nodiscard]] unsigned int closeForGroup();

 private:
  // A file descriptor (POSIX) or a HANDLE (Windows, whose invalid handle is
  // -1 as well).
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
};

// The code openRead answers for a path that is not a regular file.
unsigned int notRegularCode();

// Renames from to to, replacing a file at to (also a read-only one). On
// Windows the rename is on stable storage when the call returns.
[[nodiscard]] unsigned int renameReplace(const std::string& from, const std::string& to);
// Removes a file (also a read-only one, and a symbolic link or junction to
// a folder, which Windows removes as a folder, the folder it names left as
// it is); a missing file is no error.
[[nodiscard]] unsigned int removeFile(const std::string& path);
// Creates one folder; an existing folder is no error.
[[nodiscard]] unsigned int makeFolder(const std::string& path);

// Makes durable what was written below folder: the files closed with
// closeForGroup and the renames that named them. POSIX writes out the whole
// volume of folder in one call (syncfs), where a flush per file would wait
// for the disk once per file. On Windows each file was flushed as it was
// closed and each rename wrote through, so nothing is left to do.
[[nodiscard]] unsigned int flushGroup(const std::string& folder);

[[nodiscard]] unsigned int setPermissions(const std::string& path, std::uint32_t mode);
// Lets the owner write into the existing folder path where its bits do not
// (a restore going over a folder that an earlier one made read-only; the
// restore sets the folder's bits again when its items are in place). POSIX:
// adds 0300 for a user other than root, who needs none; Windows: nothing,
// as the read-only attribute of a folder does not stop writes into it.
[[nodiscard]] unsigned int letOwnerWriteInto(const std::string& folder);
[[nodiscard]] unsigned int setModifiedTime(const std::string& path, std::int64_t mtimeNs);

// True for the codes of a full volume or an exhausted quota.
bool isNoSpace(unsigned int code);
// The system's message for a code.
std::string errorText(unsigned int code);

// Identity of an existing folder (volume and file id), to tell whether two
// paths name the same folder; empty when it cannot be read.
std::string folderIdentity(const std::string& path);

// True when the current user may write into folder (Windows: a file can be
// created in it; a probe that is deleted when closed).
bool canWrite(const std::string& folder);
// The machine's common application-data folder as the library computes it
// for its default database folder, without a trailing "/"; empty when there
// is none. POSIX: $XDG_DATA_HOME when set, else /var/lib when writable, else
// $HOME/.local/share. Windows: the shell's common application-data folder.
std::string commonDataFolder();
// The program's arguments as UTF-8 (Windows hands main() the ANSI code page:
// they are read again from the wide command line).
std::vector<std::string> commandLineArguments(int argc, char** argv);
// Prepares a console for UTF-8 text and the progress line's control
// sequences (Windows console); nothing where the terminal takes them as
// they are.
void setUpConsole();
// True when the stream writes to a terminal (progress redraws in place).
bool isTerminal(std::FILE* stream);
// Writes prompt to the terminal and reads one line from it with the echo
// off (a passphrase); the line ends are not kept. EIO-like when the process
// has no terminal to ask.
[[nodiscard]] unsigned int readSecretLine(const std::string& prompt, std::string& line);
// Local calendar time of seconds since 1970; false when it cannot be had.
bool localTime(std::int64_t seconds, std::tm& out);
std::string hostName();
int processId();
// The value of an environment variable as it is now (on Windows read as
// UTF-16 and given as UTF-8, so that the same text means the same on every
// system); false when it is not set.
bool environmentValue(const char* name, std::string& value);

// A lock on a lock file, held until the object goes or the process ends
// (flock on POSIX; LockFileEx on the file's first byte on Windows, whose
// locks bind every reader of that byte: lock files hold nothing to read).
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens (creating when it can) path and takes the lock without waiting:
  // exclusive or shared. False when another process holds a conflicting
  // lock or the file cannot be opened.
  // Called again it changes the mode of the lock it holds (released, then
  // taken anew, as flock does).
  [[nodiscard]] bool tryLock(const std::string& path, bool exclusive);

 private:
  std::intptr_t handle_ = -1;  // as File's
  bool held_ = false;
};

// ---------------------------------------------------------------------------
// Items as a backup keeps them: every kind of item with its owner, times and
// identity, link targets, extended attributes and the data extents of sparse
// files, and the calls that make them again. None of these follows a
// symbolic link: each acts on the item that path names.
//
// Windows implements what the system has: symbolic links (created without
// privilege where the system allows it), hard links, times, the read-only
// attribute; FIFOs, devices, owners and extended attributes answer
// notSupportedCode(), and a file's data is one extent.

enum class ItemKind {
  kMissing,
  kRegular,
  kFolder,
  kSymlink,
  kFifo,
  kSocket,
  kCharDevice,
  kBlockDevice,
};

struct ItemFacts {
  ItemKind kind = ItemKind::kMissing;
  std::int64_t size = 0;       // bytes; a link's target length
  std::uint32_t mode = 0;      // permission bits (07777)
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::string userName;        // of uid, empty when this system does not know it
  std::string groupName;       // of gid, likewise
  std::int64_t mtimeNs = 0;    // modification time, ns since 1970
  std::int64_t ctimeNs = 0;    // change time of the metadata, ns since 1970
  std::int64_t atimeNs = 0;    // access time, ns since 1970
  std::uint64_t rdev = 0;      // the device a device node stands for
  std::uint64_t linkCount = 0; // names of the item (hard links)
  std::uint64_t device = 0;    // the volume holding the item
  std::uint64_t inode = 0;     // the item's identity on its volume
};

// The code of an operation that the system or the file system does not
// offer (no extended attributes, no FIFOs on Windows, ...); callers treat it
// as "none" where that is a fair reading.
unsigned int notSupportedCode();
bool isNotSupported(unsigned int code);

// True when the process may set owners, create devices and keep every
// namespace of extended attributes (root on POSIX; never on Windows, which
// keeps none of these).
bool runsPrivileged();

// Facts of path itself, with the names of its owner and group (looked up
// once per id and kept for the life of the process).
[[nodiscard]] unsigned int itemFactsOf(const std::string& path, ItemFacts& out);
// Name of a user or group id; empty when unknown. Cached as above.
std::string userNameOf(std::uint32_t uid);
std::string groupNameOf(std::uint32_t gid);
// Id of a user or group name on this system; false when it has none.
bool userIdOf(const std::string& name, std::uint32_t& uid);
bool groupIdOf(const std::string& name, std::uint32_t& gid);

// The target of the symbolic link path, as the bytes it holds (any length).
[[nodiscard]] unsigned int readLinkTarget(const std::string& path, std::string& target);
// Creates a symbolic link at path holding target; the target need not exist.
// Windows: the system's code when it refuses the user links, and
// notSupportedCode() when it answers success and makes none (wine).
[[nodiscard]] unsigned int makeSymlink(const std::string& target, const std::string& path);
// Gives the item at existing (also a symbolic link, and on Windows a
// read-only file) the further name path.
[[nodiscard]] unsigned int makeHardLink(const std::string& existing, const std::string& path);
// Creates a FIFO; the process's umask applies to mode, so set the bits after.
[[nodiscard]] unsigned int makeFifo(const std::string& path, std::uint32_t mode);
// Creates a character or block device node (kind says which: EINVAL for
// another); needs privilege (EPERM without it).
[[nodiscard]] unsigned int makeDevice(const std::string& path, ItemKind kind,
                                      std::uint32_t mode, std::uint64_t rdev);
// Sets the owner and group of path itself by number. A change of owner
// clears set-user-id and set-group-id bits: set them afterwards.
[[nodiscard]] unsigned int setOwner(const std::string& path, std::uint32_t uid,
                                    std::uint32_t gid);
// Sets the access and modification times of path itself (also a link).
[[nodiscard]] unsigned int setItemTimes(const std::string& path, std::int64_t atimeNs,
                                        std::int64_t mtimeNs);
// Sets the permission bits of path itself; a symbolic link, which has no
// bits of its own on POSIX, answers notSupportedCode().
[[nodiscard]] unsigned int setItemPermissions(const std::string& path, std::uint32_t mode);

// Extended attributes of path itself. A missing attribute answers ENODATA
// (Windows: notSupportedCode() for all three).
[[nodiscard]] unsigned int listAttributes(const std::string& path,
                                          std::vector<std::string>& names);
[[nodiscard]] unsigned int getAttribute(const std::string& path, const std::string& name,
                                        std::string& value);
[[nodiscard]] unsigned int setAttribute(const std::string& path, const std::string& name,
                                        const std::string& value);

// A run of bytes of a file that holds data; the rest of the file is holes.
struct Extent {
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// The data extents of the regular file path, in order, without reading its
// holes; one extent of the whole file where the system cannot tell (an
// empty file has none). size is the file's size, read on the same handle.
[[nodiscard]] unsigned int dataExtentsOf(const std::string& path, std::vector<Extent>& out,
                                         std::int64_t& size);

// A file written at offsets, whose unwritten ranges stay holes: write each
// extent at its offset, then finish with the file's size so that a trailing
// hole stays one. Closes itself (without setting the size) when dropped.
class SparseFile {
 public:
  SparseFile() = default;
  ~SparseFile();
  SparseFile(const SparseFile&) = delete;
  SparseFile& operator=(const SparseFile&) = delete;

  // Creates or truncates path for writing with owner read and write (on
  // Windows also marked sparse where the file system allows it).
  [[nodiscard]] unsigned int create(const std::string& path);
  // As create, but only where nothing is at path (not even a link): EEXIST
  // when something is.
  [[nodiscard]] unsigned int createNew(const std::string& path);
  [[nodiscard]] unsigned int writeAt(std::int64_t offset, const void* data, std::size_t size);
  // Sets the size and closes the file as File::closeForGroup does: a later
  // flushGroup makes it durable.
  [[nodiscard]] unsigned int finish(std::int64_t size);

 private:
  std::intptr_t handle_ = -1;  // as File's
  std::int64_t end_ = 0;       // the end of the bytes written: finish sets no size it has
};

}  // namespace zelkdb::cli::sys

#endif  // ZELKDB_CLI_SYSTEMCALLS_H_
