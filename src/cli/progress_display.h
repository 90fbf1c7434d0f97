// The progress display on a terminal: one line per object the steps report,
// redrawn in place under a header that counts what is done, with each
// object's elapsed time. It draws from what it was told and the clock
// alone, never asking the engine, and follows the terminal's width on each
// redraw, so a resize needs no signal.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "async/loop.h"
#include "commands/progress.h"

namespace zc {

// One object as the display shows it; times in seconds of a steady clock.
struct ShownObject {
  ObjectKind kind;
  std::string name;
  ObjectState state;
  std::string detail;
  double started = 0;
  std::optional<double> ended;        // when it reached a done state or failed
  std::vector<std::string> messages;  // the engine's error output about it, line by line
};

struct Layout {
  size_t width = 80;  // columns: no line reaches the last one
  size_t rows = 24;   // lines: a live drawing keeps the header and the newest that fit
  bool dry_run = false;
  bool final = false;  // the last drawing: every line, messages whole
  size_t frame = 0;    // of the spinner of objects still at work
};

// The lines of one drawing, without line ends.
std::vector<std::string> progress_lines(const std::vector<ShownObject>& objects,
                                        const Layout& layout, double now);

// Columns a text takes (one per character; UTF-8 continuation bytes take none).
size_t text_columns(std::string_view text);
// The longest start of `text` that takes at most `columns` columns.
std::string fit_columns(std::string_view text, size_t columns);

class ProgressDisplay : public ProgressObserver {
 public:
  // Draws on `fd`. Nothing is written until the first object is reported.
  ProgressDisplay(int fd, bool dry_run);
  // The final drawing if the steps did not finish; the cursor and the log
  // are as they were before.
  ~ProgressDisplay() override;
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  void update(ObjectKind kind, std::string_view name, ObjectState state,
              std::string_view detail) override;
  void finish() override;

  // A streamed engine call whose output was captured for the display: its
  // error output is shown under the object that the call names.
  void engine_output(const std::vector<std::string>& argv, int status, std::string_view err);

  // One log record, written above the drawing.
  void log_line(std::string_view line);

  // Redraws with the time now (the ticker's call).
  void tick();

 private:
  void draw(std::string_view above = {});
  ShownObject* object_named_in(const std::vector<std::string>& argv);

  int m_fd;
  Layout m_layout;
  std::vector<ShownObject> m_objects;
  std::unordered_map<std::string, size_t> m_index;  // "<kind>\n<name>" to its place in m_objects
  size_t m_drawn = 0;                               // lines of the live drawing now on the screen
  double m_last_draw = 0;                           // when, on the steady clock
  bool m_started = false;
  bool m_finished = false;
  // The ticker holds this, so it stops touching the display once it is gone.
  std::shared_ptr<ProgressDisplay*> m_self;
  async::TaskHandle<void> m_ticker;
};

}  // namespace zc
