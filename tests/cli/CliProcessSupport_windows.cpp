// The Windows side of the tool tests' support: CreateProcessW with the
// standard streams redirected to files, TerminateProcess, wide file calls.
// Only the core of the system headers; what else is needed is named below.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "CliContext.h"
#include "CliProcessSupport.h"

namespace zelkdb::cli::testing {
namespace fs = std::filesystem;

namespace {

// Other processes may read, write, rename or delete a file while a handle opened this way is still
// held.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The exit code killProcess gives a process, which waitForProcess answers
// as -1, as a POSIX wait does for a killed process.
constexpr UINT kKilledExitCode = 0x4B494C4C;
// 100 ns units from 1601-01-01 (FILETIME) to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

std::wstring wideOf(const std::string& utf8) { return pathOf(utf8).wstring(); }

// One argument as CommandLineToArgvW reads it back: quoted when it holds a
// space, a tab or a quote, with the backslashes before a quote doubled.
std::wstring quoted(const std::wstring& argument) {
  // An empty argument has to be quoted too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  // The loop has no end condition of its own: it leaves through the break, after counting the
  // backslashes that may end the argument.
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Twice the backslashes plus one for the quote itself: one backslash and a quote become
      // three backslashes and a quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      // Backslashes before other characters stand for themselves and stay as they are.
      out.append(backslashes, L'\\');
    }
    out += *it;
  }
  out += L'"';
  return out;
}

// The tool is built beside the test program (both beside libzelkdb.dll).
std::wstring toolPath() {
  wchar_t self[MAX_PATH * 4] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
  const fs::path folder = fs::path(std::wstring(self, length)).parent_path();
  // Just the file name of toolProgram() counts here; the folder is that of the running test
  // program, so the current directory plays no part.
  return (folder / fs::path(toolProgram()).filename()).wstring();
}

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  // The TRUE marks the handle as inheritable. Without it the child could not use the handle as a
  // standard stream, even with inheritance switched on in CreateProcessW.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, kShareAll, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProcessRef startTool(const std::vector<std::string>& args, const std::string& outPath,
                     const std::string& errPath) {
  const std::wstring program = toolPath();
  std::wstring commandLine = quoted(program);
  for (const auto& argument : args) commandLine += L" " + quoted(wideOf(argument));
  // Reading from NUL ends at once, so a tool that reads stdin does not hang.
  HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable(wideOf(outPath), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable(wideOf(errPath), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION started{};
  // The process is created only when all three files opened. CreateProcessW may write into the
  // command line, hence data() on a string that is not const. The null environment makes the child
  // inherit the current one.
  const bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
                  err != INVALID_HANDLE_VALUE &&
                  ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                   nullptr, nullptr, &startup, &started) != 0;
  // The child has its own copies by now. Closing these on success and failure alike keeps the test
  // program from holding the output files open.
  for (HANDLE handle : {in, out, err}) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  if (!ok) return 0;
  ::CloseHandle(started.hThread);
  // The caller now owns the process handle. waitForProcess closes it, so each started process is
  // to be waited for exactly once, a killed one included.
  return reinterpret_cast<ProcessRef>(started.hProcess);
}

int waitForProcess(ProcessRef process) {
  if (process == 0) return -1;
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  DWORD code = 0;
  // The exit code is read only after the process has ended; before that the system would answer
  // STILL_ACTIVE.
  const bool exited = ::WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0 &&
                      ::GetExitCodeProcess(handle, &code) != 0;
  ::CloseHandle(handle);
  return exited && code != kKilledExitCode ? static_cast<int>(code) : -1;
}

void killProcess(ProcessRef process) {
  // The call returns without waiting for the end of the process, and the handle stays open;
  // waitForProcess does the rest.
  if (process != 0) ::TerminateProcess(reinterpret_cast<HANDLE>(process), kKilledExitCode);
}

std::string makeTempFolder() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return {};
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process id separates test programs running side by side, the counter the folders of one
    // program, and the random part leftovers of an earlier process with the same id.
    const fs::path folder = base / (L"zelkdb-cli-" + std::to_wstring(::GetCurrentProcessId()) +
                                    L"-" + std::to_wstring(counter++) + L"-" +
                                    std::to_wstring(seed() % 100000));
    // CreateDirectoryW fails when the name is taken, so success means that the folder is new.
    // Otherwise the next attempt tries another name.
    if (::CreateDirectoryW(folder.c_str(), nullptr) != 0) return textOf(folder.lexically_normal());
  }
  return {};
}

void removeTree(const std::string& path) {
  std::error_code ec;
  const fs::path root = pathOf(path);
  // Read-only files cannot be deleted until the attribute goes.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(root, ec);
}

std::optional<std::string> environmentValue(const std::string& name) {
  const std::wstring key = wideOf(name);
  // The first call answers the length with the closing NUL, the second the length without it, so
  // the resize cuts the NUL off: for "abc" they give 4 and 3.
  const DWORD needed = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  value.resize(::GetEnvironmentVariableW(key.c_str(), value.data(), needed));
  // As it stands: not a path to put in the tool's form.
  const std::u8string text = fs::path(value).u8string();
  return std::string(text.begin(), text.end());
}

// A null value removes the variable. The converted strings live until the call has returned.
void setEnvironmentValue(const std::string& name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableW(wideOf(name).c_str(), value ? wideOf(*value).c_str() : nullptr);
}

FileFacts factsOf(const std::string& path) {
  FileFacts facts;
  // The system's own calls get backslashes, while the tests write paths with "/".
  const std::wstring native = pathOf(path).make_preferred().wstring();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) return facts;
  facts.exists = true;
  // The size comes in two halves of 32 bits: high 1 and low 5 give 4294967301.
  facts.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                         data.nFileSizeLow);
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  // One second after the Unix epoch is 10000000 ticks past the constant, and times 100 that gives
  // 1000000000 ns.
  facts.mtimeNs = (ticks - kUnixEpochTicks) * 100;
  const unsigned int all = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0777 : 0666;
  facts.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? all & ~0222u : all;
  // Folders open only with FILE_FLAG_BACKUP_SEMANTICS. When the open fails, fileId and links stay
  // 0 although exists is true.
  HANDLE handle = ::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info)) {
      facts.fileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
      facts.links = info.nNumberOfLinks;
    }
    ::CloseHandle(handle);
  }
  return facts;
}

bool setMode(const std::string& path, unsigned int mode) {
  const std::wstring native = pathOf(path).make_preferred().wstring();
  const DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // The folder attribute is reported by the system but cannot be set, so it is left out of what is
  // written back.
  DWORD wanted = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
  // The owner write bit alone decides: 0444 and 0555 make the item read-only, 0600 and 0755 clear
  // that.
  if ((mode & 0200) == 0) {
    wanted |= FILE_ATTRIBUTE_READONLY;
  } else {
    wanted &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  }
  // FILE_ATTRIBUTE_NORMAL stands for no attributes. It is needed when read-only was the last one
  // and has just been cleared.
  return ::SetFileAttributesW(native.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL) != 0;
}

bool modesStopReading() { return false; }

bool keepsEveryModeBit() { return false; }

std::int64_t modificationTimeStepNs() { return 100; }

bool namesMayHoldAnyByte() { return false; }

namespace {

// The head of the reparse data of a symbolic link or a junction (the
// system's declaration is in the driver kit's headers); a symbolic link's
// names follow a flags field, a junction's follow the head.
struct LinkReparseHead {
  // 16 bytes without padding. The offsets and lengths count bytes, and the offsets start at the
  // names, not at this head.
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
};

HANDLE openLinkItself(const std::wstring& native, DWORD access) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens the link and not what it points to, so this also works when
  // the target is gone.
  return ::CreateFileW(native.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The reparse data of the item at native; empty when it has none.
std::vector<char> reparseDataOf(const std::wstring& native) {
  HANDLE handle = openLinkItself(native, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return {};
  // The largest size the system allows for reparse data, so one call is enough.
  std::vector<char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  const bool ok = ::DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                    static_cast<DWORD>(data.size()), &got, nullptr) != 0;
  ::CloseHandle(handle);
  // The call fails for an ordinary file or folder, which then gives an empty vector.
  data.resize(ok ? got : 0);
  return data;
}

}  // namespace

bool makeLink(const std::string& target, const std::string& link, bool folder) {
  const std::wstring native = pathOf(link).make_preferred().wstring();
  const std::wstring to = pathOf(target).make_preferred().wstring();
  const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // Reading the link back catches a system that reports success without making one.
  return ::CreateSymbolicLinkW(native.c_str(), to.c_str(), flags) != 0 &&
         linkTargetOf(link).has_value();
}

bool makeJunction(const std::string& target, const std::string& link) {
  const std::wstring native = pathOf(link).make_preferred().wstring();
  const std::wstring print = pathOf(target).make_preferred().wstring();
  // The system follows the substitute name, which needs this prefix; the print name is the
  // readable form that linkTargetOf answers.
  const std::wstring substitute = L"\\??\\" + print;
  // A junction is set on an existing empty folder. An item already at link makes this fail, so the
  // cleanup below can only meet the folder made here.
  if (!::CreateDirectoryW(native.c_str(), nullptr)) return false;
  // The names, each ended by a NUL: the substitute name, then the print name.
  LinkReparseHead head{};
  head.tag = IO_REPARSE_TAG_MOUNT_POINT;
  head.substituteOffset = 0;
  head.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  // The print name starts behind the NUL of the substitute name. For C:\t the substitute name
  // takes 16 bytes, so the offset is 18 and the print length 8.
  head.printOffset = static_cast<WORD>(head.substituteLength + sizeof(wchar_t));
  head.printLength = static_cast<WORD>(print.size() * sizeof(wchar_t));
  const std::size_t total = sizeof head + head.printOffset + head.printLength + sizeof(wchar_t);
  // The length leaves out the first 8 bytes (tag, length, reserved). For C:\t the total is 16 + 18
  // + 8 + 2 = 44, so 36 is stored.
  head.dataLength = static_cast<WORD>(total - 8);
  // Filled with zeros, which supplies the NUL after each name.
  std::vector<char> data(total, '\0');
  std::memcpy(data.data(), &head, sizeof head);
  std::memcpy(data.data() + sizeof head, substitute.data(), head.substituteLength);
  std::memcpy(data.data() + sizeof head + head.printOffset, print.data(), head.printLength);
  HANDLE handle = openLinkItself(native, GENERIC_WRITE);
  DWORD unused = 0;
  const bool made = handle != INVALID_HANDLE_VALUE &&
                    ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(),
                                      static_cast<DWORD>(data.size()), nullptr, 0, &unused,
                                      nullptr) != 0;
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  // On failure the folder goes again, so that no plain folder is left where the test expects a
  // junction.
  if (!made || !linkTargetOf(link).has_value()) {
    ::RemoveDirectoryW(native.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> linkTargetOf(const std::string& path) {
  const std::vector<char> data = reparseDataOf(pathOf(path).make_preferred().wstring());
  LinkReparseHead head{};
  // This also covers an item that is no link or does not exist, since reparseDataOf is empty for
  // both.
  if (data.size() < sizeof head) return std::nullopt;
  std::memcpy(&head, data.data(), sizeof head);
  std::size_t names = sizeof head;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    // Skips the flags field that only symbolic links have; for a junction the names start right
    // after the head.
    names += sizeof(DWORD);
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return std::nullopt;
  }
  // Keeps the copy below inside the bytes the system returned.
  if (names + head.printOffset + head.printLength > data.size()) return std::nullopt;
  std::wstring text(head.printLength / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data.data() + names + head.printOffset,
              text.size() * sizeof(wchar_t));
  std::string target = textOf(fs::path(text));
  for (char& c : target) {
    if (c == '\\') c = '/';
  }
  return target;
}

bool symbolicLinksMayBeRefused() { return true; }

}  // namespace zelkdb::cli::testing
