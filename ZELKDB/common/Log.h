// The library's log: the log4cplus logger "ZELK_DB_CONSOLE_LOG" with one
// rolling file appender, attached once per process. Call sites use the macros;
// they pass file, line and function, which the layout does not print.
// Never pass a secret to these macros.
#ifndef ZELKDB_COMMON_LOG_H_
#define ZELKDB_COMMON_LOG_H_

#include <cstdint>
#include <string>

#include "ZELKDB/platform/Platform.h"

namespace zelkdb {

struct LogSettings {
  std::int32_t maxFileSize = 26214400;
  std::int32_t backupCount = 100;
  std::string logFolder;     // UTF-8
  std::string appenderName;  // filled in after configuration
};

// The folder the log is written into: `preferred` when the log file can be
// opened for appending there (the folder is made when missing); else
// `fallback` when that can hold it; else `preferred`, where writing then fails
// quietly. An empty `fallback` is never chosen.
std::string chooseLogFolder(const std::string& preferred, const std::string& fallback);

// Configures logging from `settings`; the file appender is attached only the
// first time this runs in the process.
void configureLogging(LogSettings& settings);

// The file the appender writes to, UTF-8; empty until logging is configured.
// It stays that of the first configuration for the life of the process.
std::string currentLogFilePath();

enum class LogLevel { kInfo = 20000, kError = 40000 };

// printf-style message at `level`; does nothing while the logger is disabled
// for that level.
void logWrite(LogLevel level, const char* file, int line, const char* function,
              const char* format, ...) ZELKDB_PRINTF_FORMAT(5, 6);

}  // namespace zelkdb

#define ZELK_LOG_ERROR(...) \
  ::zelkdb::logWrite(::zelkdb::LogLevel::kError, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
#define ZELK_LOG_INFO(...) \
  ::zelkdb::logWrite(::zelkdb::LogLevel::kInfo, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)

#endif  // ZELKDB_COMMON_LOG_H_
