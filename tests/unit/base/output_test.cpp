/*
 * Drives the output functions through holding, releasing, discarding and muting, and compares what
 * reaches the descriptors after each step. The holding state outlasts a single call, so teardown
 * discards it before the saved descriptors go back.
 */
#include "base/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace zc {
namespace {

// Points standard output and standard error at one pipe for the test, so
// that what the program wrote, and in which order, can be read back.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Non-blocking, because the process keeps the write end open itself: reading the drained pipe
    // returns -1 and ends the loop in written() instead of waiting forever.
    ASSERT_EQ(0, ::pipe2(m_pipe, O_NONBLOCK));
    m_saved_out = ::dup(1);
    m_saved_err = ::dup(2);
    ::dup2(m_pipe[1], 1);
    ::dup2(m_pipe[1], 2);
  }
  void TearDown() override {
    discard_output();
    ::dup2(m_saved_out, 1);
    ::dup2(m_saved_err, 2);
    for (int fd : {m_saved_out, m_saved_err, m_pipe[0], m_pipe[1]}) ::close(fd);
  }
  std::string written() {
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(m_pipe[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    return text;
  }

  int m_pipe[2] = {-1, -1};
  int m_saved_out = -1;
  int m_saved_err = -1;
};

TEST_F(OutputTest, HeldTextComesOutInOrderAfterWhatTheReleaseWritesFirst) {
  hold_output();
  print_out("a");
  print_err("b");
  print_out("c");
  EXPECT_EQ("", written());
  // The callback's text comes out ahead of the held "abc", though it is printed last.
  release_output([] { print_err("first "); });
  EXPECT_EQ("first abc", written());
  print_out("d");
  EXPECT_EQ("d", written());
}

TEST_F(OutputTest, DiscardDropsTheHeldTextAndMuteEverythingAfter) {
  hold_output();
  print_out("dropped");
  discard_output();
  print_err("shown");
  EXPECT_EQ("shown", written());
  hold_output();
  print_out("dropped");
  mute_output();
  print_out("dropped too");
  print_err("and this");
  EXPECT_EQ("", written());
  // Discarding also lifts the mute, so the final message is written.
  discard_output();
  print_err("the final message");
  EXPECT_EQ("the final message", written());
}

}  // namespace
}  // namespace zc
