#include "ZELKDB/common/Log.h"

#include <log4cplus/fileappender.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

#include <codecvt>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <locale>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>

#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/platform/Files.h"

namespace zelkdb {

namespace {

constexpr const char* kLoggerName = "ZELK_DB_CONSOLE_LOG";
constexpr const char* kLogFileName = "ZELK_DB_CONSOLE.log";
constexpr const char* kAppenderName = "ZELK_DB_CONSOLE_FILE";
constexpr const char* kPattern = "[ZELK_DB_CONSOLE]|[%-5p][%D][%t]| %m%n";

// State of the one file appender. It is guarded by configMutex() and never
// destroyed, so that a message written while other statics are being torn
// down at process exit still finds it.
struct LogState {
  bool attached = false;
  std::string filePath;
  std::string appenderName;
};

std::mutex& configMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

LogState& logState() {
  static auto* state = new LogState;
  return *state;
}

// log4cplus is built for narrow text on Linux and for wide text on Windows
// (where file names outside the ANSI code page need the wide calls).
constexpr bool kWideLog = std::is_same_v<log4cplus::tchar, wchar_t>;

// The library's UTF-8 text as log4cplus text and back: unchanged for the
// narrow build, converted for the wide one (ill-formed bytes become U+FFFD).
template <class Char>
std::basic_string<Char> textAs(std::string_view utf8) {
  if constexpr (std::is_same_v<Char, wchar_t>) {
    return utf8ToWideLenient(utf8);
  } else {
    return std::basic_string<Char>(utf8);
  }
}

template <class Char>
std::string utf8Of(const std::basic_string<Char>& text) {
  if constexpr (std::is_same_v<Char, wchar_t>) {
    return toUtf8(text);
  } else {
    return text;
  }
}

log4cplus::tstring logText(std::string_view utf8) { return textAs<log4cplus::tchar>(utf8); }

// The logger handle is created once and deliberately leaked: log4cplus keeps
// the logger itself alive through its hierarchy, and a handle that outlives
// every static destructor of this library keeps late messages safe.
log4cplus::Logger& logger() {
  static log4cplus::Logger* instance = [] {
    log4cplus::initialize();
    return new log4cplus::Logger(
        log4cplus::Logger::getInstance(logText(kLoggerName)));
  }();
  return *instance;
}

bool isConfigured() {
  std::lock_guard<std::mutex> lock(configMutex());
  return logState().attached;
}

log4cplus::LogLevel toLog4cplusLevel(LogLevel level) {
  return level == LogLevel::kError ? log4cplus::ERROR_LOG_LEVEL : log4cplus::INFO_LOG_LEVEL;
}

// Whether the log file can be opened for appending in `folder` (made when
// missing). Opening it is the test that counts: permission bits do not stop
// the superuser, and a folder may be writable yet full or read-only mounted.
bool canHoldLog(const std::string& folder) {
  if (folder.empty() || !ensureFolder(folder)) return false;
  std::ofstream probe(nativePath(joinPath(folder, kLogFileName)), std::ios::app | std::ios::binary);
  return probe.is_open();
}

}  // namespace

std::string chooseLogFolder(const std::string& preferred, const std::string& fallback) {
  if (canHoldLog(preferred)) return preferred;
  if (canHoldLog(fallback)) return fallback;
  return preferred;
}

void configureLogging(LogSettings& settings) {
  std::lock_guard<std::mutex> lock(configMutex());
  LogState& state = logState();
  if (!state.attached) {
    // A file that cannot be opened or written is the log's own affair: the
    // terminal belongs to the program that uses the library.
    log4cplus::helpers::LogLog::getLogLog()->setQuietMode(true);
    const std::string filePath = joinPath(settings.logFolder, kLogFileName);
    const int maxBackupIndex = settings.backupCount > 0 ? settings.backupCount - 1 : 0;
    // Start-up has created the log folder, so the appender creates none.
    auto* fileAppender = new log4cplus::RollingFileAppender(
        logText(filePath), settings.maxFileSize, maxBackupIndex,
        /*immediateFlush=*/true, /*createDirs=*/false);
    if constexpr (kWideLog) {
      // A wide stream writes through its locale's conversion; the classic one
      // stops at the first character outside ASCII. The file is UTF-8, as the
      // narrow build writes it.
      fileAppender->imbue(
          std::locale(std::locale::classic(), new std::codecvt_utf8_utf16<wchar_t>));
    }
    log4cplus::SharedAppenderPtr appender(fileAppender);
    appender->setName(logText(kAppenderName));
    appender->setLayout(std::make_unique<log4cplus::PatternLayout>(logText(kPattern)));
    log4cplus::Logger& log = logger();
    log.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    log.addAppender(appender);
    state.attached = true;
    state.filePath = filePath;
    state.appenderName = utf8Of(appender->getName());
  }
  settings.appenderName = state.appenderName;
}

std::string currentLogFilePath() {
  std::lock_guard<std::mutex> lock(configMutex());
  return logState().filePath;
}

void logWrite(LogLevel level, const char* file, int line, const char* function,
              const char* format, ...) {
  // Before the appender is attached there is nowhere to write; log4cplus would
  // only complain on stderr that the logger has no appender.
  if (format == nullptr || !isConfigured()) return;
  log4cplus::Logger& log = logger();
  const log4cplus::LogLevel ll = toLog4cplusLevel(level);
  if (!log.isEnabledFor(ll)) return;

  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message;
  if (needed > 0) {
    message.assign(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(message.data(), message.size(), format, args);
    message.resize(static_cast<std::size_t>(needed));
  }
  va_end(args);

  log.forcedLog(ll, logText(message), file, line, function);
}

}  // namespace zelkdb
