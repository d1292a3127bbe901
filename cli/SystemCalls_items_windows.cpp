// The Windows implementation of the item calls of SystemCalls.h: what a
// backup keeps of an item beside its content, as far as Windows has it
// (kind, the read-only attribute, times, links, hard links, data extents of
// sparse files), and how a restore makes them again.
#include "SystemCalls.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>

#include "SystemCallsWindows.h"

namespace zelkdb::cli::sys {

using namespace win;

namespace {

// The start of the reparse data of a symbolic link or a junction, as
// FSCTL_GET_REPARSE_POINT answers it (the system's own declaration is in
// the driver kit's headers). The names' offsets count bytes from the path
// buffer, which follows a flags field for a symbolic link and this head
// for a junction.
struct LinkReparseHead {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
};

// 16 KiB, the largest reparse data there is.
constexpr std::size_t kReparseBufferSize = MAXIMUM_REPARSE_DATA_BUFFER_SIZE;

FILETIME fileTimeOf(std::int64_t ns) {
  // Whole 100 ns ticks, rounded down; 0 would mean "leave as it is".
  std::int64_t ticks = ns / 100 - (ns % 100 < 0 ? 1 : 0) + kUnixEpochTicks;
  if (ticks < 1) ticks = 1;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return time;
}

ItemKind itemKindOf(const FileStatus& status, HANDLE handle) {
  switch (status.kind) {
    case Kind::kRegular: return ItemKind::kRegular;
    case Kind::kFolder: return ItemKind::kFolder;
    case Kind::kLink: return ItemKind::kSymlink;
    case Kind::kOther:
      return ::GetFileType(handle) == FILE_TYPE_PIPE ? ItemKind::kFifo : ItemKind::kCharDevice;
    default: return ItemKind::kMissing;
  }
}

// The link text of reparse data: the name shown to users where there is
// one, else the name the system substitutes, without its "\??\" prefix.
bool linkTextOf(const char* data, DWORD size, std::wstring& text) {
  if (size < sizeof(LinkReparseHead)) return false;
  LinkReparseHead head;
  std::memcpy(&head, data, sizeof head);
  std::size_t names = sizeof head;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    names += sizeof(DWORD);
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return false;
  }
  const bool usePrint = head.printLength != 0;
  const std::size_t offset = names + (usePrint ? head.printOffset : head.substituteOffset);
  const std::size_t length = usePrint ? head.printLength : head.substituteLength;
  if (offset + length > size) return false;
  text.assign(length / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data + offset, text.size() * sizeof(wchar_t));
  if (!usePrint && text.starts_with(L"\\??\\")) text.erase(0, 4);
  return true;
}

// True when target, as a link at link would resolve it, is a folder: the
// flag CreateSymbolicLinkW needs, which a dangling link does without.
bool targetIsFolder(const std::wstring& link, const std::wstring& target) {
  const bool absolute = target.starts_with(L"\\") || (target.size() > 1 && target[1] == L':');
  std::wstring resolved = target;
  if (!absolute) {
    const std::size_t cut = link.find_last_of(L'\\');
    resolved = (cut == std::wstring::npos ? std::wstring() : link.substr(0, cut + 1)) + target;
  }
  const DWORD attributes = ::GetFileAttributesW(resolved.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

unsigned int notSupportedCode() { return EOPNOTSUPP; }

bool isNotSupported(unsigned int code) { return code == EOPNOTSUPP || code == ENOTSUP; }

bool runsPrivileged() { return false; }

unsigned int itemFactsOf(const std::string& path, ItemFacts& out) {
  out = ItemFacts{};
  ScopedHandle handle(openForAttributes(path, FILE_READ_ATTRIBUTES, false));
  if (!handle.valid()) return lastError();
  FileStatus status;
  if (unsigned int code = statusOfHandle(handle.get(), status)) return code;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) return lastError();
  out.kind = itemKindOf(status, handle.get());
  out.size = status.size;
  out.mode = status.mode;
  out.mtimeNs = status.mtimeNs;
  out.ctimeNs = status.ctimeNs;
  out.atimeNs = nanosOf(info.ftLastAccessTime);
  out.linkCount = info.nNumberOfLinks;
  out.device = info.dwVolumeSerialNumber;
  out.inode = status.fileId;
  return 0;
}

std::string userNameOf(std::uint32_t) { return {}; }
std::string groupNameOf(std::uint32_t) { return {}; }
bool userIdOf(const std::string&, std::uint32_t&) { return false; }
bool groupIdOf(const std::string&, std::uint32_t&) { return false; }

unsigned int readLinkTarget(const std::string& path, std::string& target) {
  target.clear();
  ScopedHandle handle(openForAttributes(path, FILE_READ_ATTRIBUTES, false));
  if (!handle.valid()) return lastError();
  std::vector<std::uint64_t> buffer(kReparseBufferSize / sizeof(std::uint64_t));
  DWORD got = 0;
  if (!::DeviceIoControl(handle.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(kReparseBufferSize), &got, nullptr)) {
    // As readlink answers for an item that is not a link.
    return ::GetLastError() == ERROR_NOT_A_REPARSE_POINT ? EINVAL : lastError();
  }
  std::wstring text;
  if (!linkTextOf(reinterpret_cast<const char*>(buffer.data()), got, text)) return EINVAL;
  target = utf8Of(text.data(), text.size());
  for (char& c : target) {
    if (c == '\\') c = '/';
  }
  return 0;
}

unsigned int makeSymlink(const std::string& target, const std::string& path) {
  std::wstring link;
  std::wstring wideTarget;
  if (!nativeOf(path, link) || !nativeOf(target, wideTarget)) return lastError();
  DWORD flags = targetIsFolder(link, wideTarget) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // Without privilege where developer mode allows it; systems that do not
  // know the flag refuse it as a parameter. Some systems that run Windows
  // programs answer success and make nothing: a link counts as made only
  // when it is there.
  if (::CreateSymbolicLinkW(link.c_str(), wideTarget.c_str(),
                            flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return reparseTagAt(link) == IO_REPARSE_TAG_SYMLINK ? 0 : notSupportedCode();
  }
  if (::GetLastError() != ERROR_INVALID_PARAMETER) return lastError();
  if (!::CreateSymbolicLinkW(link.c_str(), wideTarget.c_str(), flags)) return lastError();
  return reparseTagAt(link) == IO_REPARSE_TAG_SYMLINK ? 0 : notSupportedCode();
}

unsigned int makeHardLink(const std::string& existing, const std::string& path) {
  std::wstring source;
  std::wstring link;
  if (!nativeOf(existing, source) || !nativeOf(path, link)) return lastError();
  if (::CreateHardLinkW(link.c_str(), source.c_str(), nullptr)) return 0;
  const DWORD error = ::GetLastError();
  // A file with the read-only attribute may refuse a further name: the
  // attribute goes for the call and comes back, on both names then.
  const DWORD attributes = ::GetFileAttributesW(source.c_str());
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      !clearReadOnly(source)) {
    return errnoOf(error);
  }
  const unsigned int code =
      ::CreateHardLinkW(link.c_str(), source.c_str(), nullptr) ? 0 : lastError();
  ::SetFileAttributesW(source.c_str(), attributes & kSettableAttributes);
  return code;
}

unsigned int makeFifo(const std::string&, std::uint32_t) { return notSupportedCode(); }

unsigned int makeDevice(const std::string&, ItemKind, std::uint32_t, std::uint64_t) {
  return notSupportedCode();
}

unsigned int setOwner(const std::string&, std::uint32_t, std::uint32_t) {
  return notSupportedCode();
}

unsigned int setItemTimes(const std::string& path, std::int64_t atimeNs, std::int64_t mtimeNs) {
  ScopedHandle handle(openForAttributes(path, FILE_WRITE_ATTRIBUTES, false));
  if (!handle.valid()) return lastError();
  const FILETIME access = fileTimeOf(atimeNs);
  const FILETIME modified = fileTimeOf(mtimeNs);
  return ::SetFileTime(handle.get(), nullptr, &access, &modified) ? 0 : lastError();
}

// The attributes of a link are its own: the read-only attribute is set on
// the link, not on its target.
unsigned int setItemPermissions(const std::string& path, std::uint32_t mode) {
  return setPermissions(path, mode);
}

unsigned int listAttributes(const std::string&, std::vector<std::string>& names) {
  names.clear();
  return notSupportedCode();
}

unsigned int getAttribute(const std::string&, const std::string&, std::string& value) {
  value.clear();
  return notSupportedCode();
}

unsigned int setAttribute(const std::string&, const std::string&, const std::string&) {
  return notSupportedCode();
}

unsigned int dataExtentsOf(const std::string& path, std::vector<Extent>& out,
                           std::int64_t& size) {
  out.clear();
  size = 0;
  FileStatus status;
  if (unsigned int code = statusOf(path, false, status)) return code;
  if (status.kind != Kind::kRegular) return notRegularCode();
  // The allocated ranges are not asked for: the whole file is one extent.
  size = status.size;
  if (size > 0) out.push_back(Extent{0, size});
  return 0;
}

SparseFile::~SparseFile() {
  if (handle_ != -1) ::CloseHandle(asHandle(handle_));
}

namespace {

// Opens path for a SparseFile as disposition says (CREATE_ALWAYS, CREATE_NEW).
// Opens (disposition) a file to write sparse into handle, closing what
// handle held. Unwritten ranges of a sparse file are holes; where the file
// system has no sparse files they are written as zeros, and the file is the
// same.
unsigned int openSparseFile(const std::string& path, DWORD disposition, std::intptr_t& handle,
                            std::int64_t& end) {
  if (handle != -1) ::CloseHandle(asHandle(handle));
  HANDLE opened = openPath(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           disposition, FILE_ATTRIBUTE_NORMAL);
  handle = fromHandle(opened);
  if (opened == INVALID_HANDLE_VALUE) return lastError();
  end = 0;
  DWORD unused = 0;
  ::DeviceIoControl(opened, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
  return 0;
}

}  // namespace

unsigned int SparseFile::createNew(const std::string& path) {
  return openSparseFile(path, CREATE_NEW, handle_, end_);
}

unsigned int SparseFile::create(const std::string& path) {
  return openSparseFile(path, CREATE_ALWAYS, handle_, end_);
}

unsigned int SparseFile::writeAt(std::int64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const auto at = static_cast<std::uint64_t>(offset);
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (!::WriteFile(asHandle(handle_), bytes, static_cast<DWORD>(std::min(size, kMaxTransfer)),
                     &n, &where)) {
      return lastError();
    }
    if (n == 0) return EIO;
    bytes += n;
    offset += n;
    size -= n;
  }
  end_ = std::max(end_, offset);
  return 0;
}

unsigned int SparseFile::finish(std::int64_t size) {
  HANDLE handle = asHandle(handle_);
  if (handle_ == -1) return EBADF;
  handle_ = -1;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  unsigned int code = 0;
  // A file whose last bytes were written has its size already (it was
  // made empty).
  if (size != end_ &&
      !::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
    code = lastError();
  } else if (!::FlushFileBuffers(handle)) {
    // As File::closeForGroup: each file goes to stable storage as it closes.
    code = lastError();
  }
  if (!::CloseHandle(handle) && code == 0) code = lastError();
  return code;
}

}  // namespace zelkdb::cli::sys
