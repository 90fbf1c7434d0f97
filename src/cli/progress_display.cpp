#include "cli/progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "async/primitives.h"
#include "base/lines.h"
#include "base/log.h"
#include "base/output.h"

namespace zc {

namespace {

constexpr std::string_view k_hide_cursor = "\x1b[?25l";
constexpr std::string_view k_show_cursor = "\x1b[?25h";
// Back to the start of the line and everything below it cleared.
constexpr std::string_view k_clear_below = "\r\x1b[J";
constexpr std::string_view k_done_mark = "\u2714";
constexpr std::string_view k_error_mark = "\u2718";
constexpr std::string_view k_spinner[] = {"\u280b", "\u2819", "\u2839", "\u2838", "\u283c",
                                          "\u2834", "\u2826", "\u2827", "\u2807", "\u280f"};
constexpr double k_tick_seconds = 0.1;

// Each line ends in a carriage return and a line feed: a terminal in raw
// mode does not add the return, and one in cooked mode gains nothing from
// a second.
void append_lines(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    out += text.substr(0, end);
    out += "\r\n";
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

double clock_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The terminal's size now; a descriptor that is no terminal gets the
// classic one.
void measure(int fd, Layout& layout) {
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    layout.width = ws.ws_col;
    layout.rows = ws.ws_row;
  } else {
    layout.width = 80;
    layout.rows = 24;
  }
}

std::string_view mark_of(const ShownObject& object, size_t frame) {
  if (object.state == ObjectState::error) return k_error_mark;
  if (state_done(object.state)) return k_done_mark;
  return k_spinner[frame % std::size(k_spinner)];
}

// " ✔ Container proj_web_1  Started" and the elapsed time at the right
// edge; on a short line the end of the text gives way first.
std::string object_line(const ShownObject& object, const Layout& layout, double now) {
  std::string state(state_word(object.state));
  if (!object.detail.empty()) state += " " + object.detail;
  if (layout.dry_run) state += " (dry run)";
  const double end = object.ended.value_or(now);
  const std::string elapsed = fmt::format("{:.1f}s", std::max(0.0, end - object.started));
  std::string left = fmt::format(" {} {} {}  {}", mark_of(object, layout.frame),
                                 kind_word(object.kind), object.name, state);
  const size_t usable = layout.width > 1 ? layout.width - 1 : 0;
  const size_t left_columns = text_columns(left);
  if (left_columns + 1 + elapsed.size() <= usable)
    return left + std::string(usable - left_columns - elapsed.size(), ' ') + elapsed;
  // The time stays while the rest keeps a readable start; below that the
  // line is only cut.
  constexpr size_t k_readable = 12;
  if (usable >= k_readable + 1 + elapsed.size())
    return fit_columns(left, usable - 1 - elapsed.size()) + " " + elapsed;
  return fit_columns(left, usable);
}

}  // namespace

size_t text_columns(std::string_view text) {
  size_t columns = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++columns;
  return columns;
}

std::string fit_columns(std::string_view text, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == columns) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

std::vector<std::string> progress_lines(const std::vector<ShownObject>& objects,
                                        const Layout& layout, double now) {
  size_t done = 0;
  for (const auto& object : objects)
    if (state_done(object.state)) ++done;
  const size_t usable = layout.width > 1 ? layout.width - 1 : 0;
  auto lines_of = [&](const ShownObject& object, std::vector<std::string>& out) {
    out.push_back(object_line(object, layout, now));
    for (const auto& message : object.messages)
      out.push_back(layout.final ? "   " + message : fit_columns("   " + message, usable));
  };
  std::vector<std::string> lines;
  lines.push_back(fit_columns(fmt::format("[+] Running {}/{}", done, objects.size()), usable));
  if (layout.final || layout.rows < 2) {
    for (const auto& object : objects) lines_of(object, lines);
    return lines;
  }
  // A live drawing must fit the screen, or moving back up to redraw it
  // would miss the lines that scrolled away; the newest stay, and only
  // they are laid out, so a large stack costs no more per drawing.
  const size_t keep = layout.rows - 2;
  std::vector<std::string> newest;
  size_t first = objects.size();
  for (size_t count = 0; first > 0 && count < keep;) {
    --first;
    count += 1 + objects[first].messages.size();
  }
  for (size_t i = first; i < objects.size(); ++i) lines_of(objects[i], newest);
  const size_t skip = newest.size() > keep ? newest.size() - keep : 0;
  lines.insert(lines.end(), newest.begin() + static_cast<std::ptrdiff_t>(skip), newest.end());
  return lines;
}

namespace {

async::Task<void> tick_display(std::shared_ptr<ProgressDisplay*> display) {
  for (;;) {
    co_await async::sleep(k_tick_seconds);
    if (!*display) co_return;
    (*display)->tick();
  }
}

}  // namespace

ProgressDisplay::ProgressDisplay(int fd, bool dry_run)
    : m_fd(fd), m_self(std::make_shared<ProgressDisplay*>(this)) {
  m_layout.dry_run = dry_run;
}

ProgressDisplay::~ProgressDisplay() {
  finish();
  *m_self = nullptr;
}

void ProgressDisplay::update(ObjectKind kind, std::string_view name, ObjectState state,
                             std::string_view detail) {
  if (m_finished) return;
  const double now = clock_now();
  std::string key = std::string(kind_word(kind)) + '\n' + std::string(name);
  auto [at, added] = m_index.try_emplace(std::move(key), m_objects.size());
  if (added)
    m_objects.push_back({kind, std::string(name), state, std::string(detail), now, {}, {}});
  ShownObject* found = &m_objects[at->second];
  if (!added) {
    found->state = state;
    found->detail = std::string(detail);
  }
  if (state_done(state) || state == ObjectState::error)
    found->ended = now;
  else
    found->ended.reset();
  if (!m_started) {
    m_started = true;
    // Records now go above the drawing instead of through it.
    set_log_sink([this](std::string_view line) { log_line(line); });
    write_all(m_fd, k_hide_cursor);
    m_ticker = async::spawn(tick_display(m_self), "progress");
  }
  // A burst of reports (a large stack) is drawn once per tick, not once
  // per report: the ticker draws the rest.
  if (now - m_last_draw >= k_tick_seconds) draw();
}

ShownObject* ProgressDisplay::object_named_in(const std::vector<std::string>& argv) {
  for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it)
    for (const auto& arg : argv)
      if (arg == it->name || (arg.starts_with("--name=") && arg.substr(7) == it->name)) return &*it;
  return nullptr;
}

void ProgressDisplay::engine_output(const std::vector<std::string>& argv, int /*status*/,
                                    std::string_view err) {
  if (err.empty()) return;
  ShownObject* object = m_finished ? nullptr : object_named_in(argv);
  if (!object) {
    // Nothing of the drawing to put it under: it goes out as the engine wrote it.
    if (m_started && !m_finished) {
      draw(err);
    } else {
      print_err(err);
    }
    return;
  }
  for (auto& line : non_empty_lines(std::string(err))) object->messages.push_back(std::move(line));
  draw();
}

void ProgressDisplay::log_line(std::string_view line) { draw(line); }

void ProgressDisplay::tick() {
  if (m_finished || !m_started) return;
  ++m_layout.frame;
  draw();
}

void ProgressDisplay::draw(std::string_view above) {
  measure(m_fd, m_layout);
  std::string out;
  if (m_drawn > 0) out += fmt::format("\x1b[{}A", m_drawn);
  out += k_clear_below;
  append_lines(out, above);
  const auto lines = progress_lines(m_objects, m_layout, clock_now());
  for (const auto& line : lines) append_lines(out, line);
  m_drawn = lines.size();
  m_last_draw = clock_now();
  write_all(m_fd, out);
}

void ProgressDisplay::finish() {
  if (m_finished) return;
  m_finished = true;
  if (m_ticker.valid() && !m_ticker.done()) m_ticker.cancel("finished");
  *m_self = nullptr;
  if (!m_started) return;
  set_log_sink({});
  m_layout.final = true;
  std::string out;
  if (m_drawn > 0) out += fmt::format("\x1b[{}A", m_drawn);
  out += k_clear_below;
  measure(m_fd, m_layout);
  for (const auto& line : progress_lines(m_objects, m_layout, clock_now())) append_lines(out, line);
  out += k_show_cursor;
  m_drawn = 0;
  write_all(m_fd, out);
}

}  // namespace zc
