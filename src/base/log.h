// One-line log records on standard error: "LEVEL:zorvan-compose:message".
// The threshold is WARNING until the command line is parsed, then DEBUG with
// --verbose. Messages are formatted only when they pass the threshold.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string_view>

namespace zc {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

void set_log_threshold(LogLevel level);
bool log_enabled(LogLevel level);
void log_write(LogLevel level, std::string_view message);

// Where records go instead of standard error while something else draws
// there (a display redrawn in place); the sink gets each whole line. An empty
// sink restores standard error.
using LogSink = std::function<void(std::string_view line)>;
void set_log_sink(LogSink sink);

template <class... Args>
void log_at(LogLevel level, fmt::format_string<Args...> f, Args&&... args) {
  if (log_enabled(level)) log_write(level, fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
void log_debug(fmt::format_string<Args...> f, Args&&... args) {
  log_at(LogLevel::Debug, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_info(fmt::format_string<Args...> f, Args&&... args) {
  log_at(LogLevel::Info, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_warning(fmt::format_string<Args...> f, Args&&... args) {
  log_at(LogLevel::Warning, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_error(fmt::format_string<Args...> f, Args&&... args) {
  log_at(LogLevel::Error, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_critical(fmt::format_string<Args...> f, Args&&... args) {
  log_at(LogLevel::Critical, f, std::forward<Args>(args)...);
}

}  // namespace zc
