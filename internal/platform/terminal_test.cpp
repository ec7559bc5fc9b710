#include "internal/platform/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

namespace qen::platform {
namespace {

// A pseudo-terminal pair: the test types on the master side, ReadPassword reads the slave.
class Pty {
 public:
  Pty() { EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty() {
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  void type(const std::string& keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void hangUp() {
    close(master_);
    master_ = -1;
  }
  [[nodiscard]] int slave() const { return slave_; }
  [[nodiscard]] int master() const { return master_; }

  // Types the keys once ReadPassword has switched the terminal's line editing off, as a user
  // at the prompt would; keys typed earlier would be edited by the terminal itself.
  Result<std::string> readWhileTyping(const std::string& keys) const {
    auto reading = std::async(std::launch::async, [this] { return ReadPassword(slave_); });
    for (int i = 0; i < 5000; ++i) {
      termios mode{};
      if (tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ICANON) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    type(keys);
    return reading.get();
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(TerminalTest, ReadPasswordLineEditingAndModeRestore) {
  struct Case {
    const char* name;
    std::string keys;
    std::string want;
  };
  const Case cases[] = {
      {"line feed ends", "secret\n", "secret"},
      {"carriage return ends", "secret\r", "secret"},
      {"trailing space stays", "pass \n", "pass "},
      {"backspace and delete",
       "abcd\b\x7f"
       "e\n",
       "abe"},
      {"backspace removes a whole character", "x\u00e9\x7f\n", "x"},
      {"end of input after text", "abc\x04", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    auto got = pty.readWhileTyping(c.keys);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, c.want);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
}

TEST(TerminalTest, EndOfInputBeforeAnyCharacterIsAnError) {
  Pty pty;
  EXPECT_FALSE(pty.readWhileTyping("\x04").ok());
  Pty closed;
  closed.hangUp();
  EXPECT_FALSE(ReadPassword(closed.slave()).ok());
}

// Ctrl-C at the prompt: the mode and the previous SIGINT disposition come back, the line is
// ended on the terminal, and the error says it was an interrupt.
TEST(TerminalTest, InterruptRestoresTheTerminalAndEndsTheLine) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  Result<std::string> got = Error("not run");
  std::thread reader([&] { got = ReadPassword(pty.slave()); });
  for (int i = 0; i < 5000; ++i) {
    termios mode{};
    if (tcgetattr(pty.slave(), &mode) == 0 && (mode.c_lflag & ICANON) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Delivered to the reading thread, as the terminal's Ctrl-C reaches a one-thread program.
  ASSERT_EQ(pthread_kill(reader.native_handle(), SIGINT), 0);
  reader.join();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(IsInterrupt(got.error()));
  EXPECT_TRUE(IsInterrupt(got.error().Wrap("read password")));
  EXPECT_FALSE(IsInterrupt(Error("other")));
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
  std::array<char, 16> shown{};
  const ssize_t n = read(pty.master(), shown.data(), shown.size());
  EXPECT_EQ(std::string(shown.data(), n > 0 ? static_cast<std::size_t>(n) : 0), "\r\n");
}

TEST(TerminalTest, NotATerminalFailsWithSystemText) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto got = ReadPassword(fds[0]);
  close(fds[0]);
  close(fds[1]);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "inappropriate ioctl for device");
  EXPECT_FALSE(IsTerminal(fds[0]));
}

TEST(TerminalTest, WidthOfNonTerminalIs80) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(TerminalWidth(fds[1]), 80);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace qen::platform
