#include "base/log.h"

#include <string>

#include "base/output.h"

namespace zc {

namespace {

LogLevel g_threshold = LogLevel::Warning;
LogSink g_sink;

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARNING";
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Critical:
      return "CRITICAL";
  }
  return "?";
}

}  // namespace

void set_log_threshold(LogLevel level) { g_threshold = level; }

void set_log_sink(LogSink sink) { g_sink = std::move(sink); }

bool log_enabled(LogLevel level) { return level >= g_threshold; }

void log_write(LogLevel level, std::string_view message) {
  std::string line = level_name(level);
  line += ":zorvan-compose:";
  line += message;
  line += '\n';
  if (g_sink) {
    g_sink(line);
    return;
  }
  // One write per record, so records of concurrent tasks never interleave
  // mid-line with the engine output that goes to stdout.
  print_err(line);
}

}  // namespace zc
