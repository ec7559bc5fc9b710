/*
 * Starts child processes for the end-to-end tests in three ways. runProcess waits and collects
 * standard output and standard error through two pipes. startProcess returns at once with the
 * output discarded, and the caller reaps the child with waitProcess. runOnTerminal runs the child
 * on a pseudo-terminal and lets a callback type answers based on the output so far and the echo
 * flag. Every child goes through execChild, so it sees only the options' environment and working
 * directory.
 */
#include "tests/e2e/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace qen::e2e {

namespace {

std::vector<std::string> envStrings(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  out.reserve(env.size());
  // Each entry becomes "key=value", in the map's sorted key order.
  for (const auto& [k, v] : env) out.push_back(fmt::format("{}={}", k, v));
  return out;
}

// The pointers point into `strings`, which must outlive the result and stay unchanged. The
// trailing null ends the list as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In the child: change directory and replace the process with the program.
[[noreturn]] void execChild(const std::string& program, const ProcessOptions& options) {
  // Exit codes 126 and 127 tell a failed chdir apart from a failed execve.
  if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = envStrings(options.env);
  auto argvp = pointers(argv);
  auto envp = pointers(env);
  execve(program.c_str(), argvp.data(), envp.data());
  _exit(127);
}

int waitExit(pid_t pid) {
  int status = 0;
  // waitpid is retried after EINTR. A child killed by a signal reports 128 plus the signal number,
  // for example 137 for SIGKILL's 9.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult runProcess(const std::string& program, const ProcessOptions& options) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    // Standard input is the given file, or /dev/null, which reads end-of-file at once.
    const int in = open(options.stdinFile ? options.stdinFile->c_str() : "/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    execChild(program, options);
  }
  // The parent must close its write ends; otherwise read would never return 0 and the loop would
  // never end.
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  std::array<pollfd, 2> fds{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open = 2;
  std::array<char, 4096> buf{};
  while (open > 0) {
    // Both pipes are drained together, so a child filling one of them never blocks while the other
    // is being read.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        sinks[i]->append(buf.data(), static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  result.exitCode = waitExit(pid);
  return result;
}

// Output goes to /dev/null, so nothing needs draining; the caller must later call waitProcess to
// reap the child.
pid_t startProcess(const std::string& program, const ProcessOptions& options) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(options.stdinFile ? options.stdinFile->c_str() : "/dev/null", O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    execChild(program, options);
  }
  return pid;
}

int waitProcess(pid_t pid) { return waitExit(pid); }

ProcessResult runOnTerminal(
    const std::string& program, const ProcessOptions& options,
    const std::function<std::optional<std::string>(const TerminalScreen&)>& answer) {
  int master = -1;
  // The child gets the pseudo-terminal as its standard input, output and error, and the parent
  // keeps the master side.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) execChild(program, options);
  ProcessResult result;
  std::array<char, 4096> buf{};
  // The answers are offered on every tick, not only when output arrives, because the
  // program may be waiting for its terminal mode to change before it prints anything.
  constexpr int kTickMillis = 20;
  // 10000 / 20 gives 500 quiet ticks, so 10 seconds without output stops the child.
  constexpr int kQuietTicksAllowed = 10000 / kTickMillis;
  int quietTicks = 0;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    const int ready = poll(&fd, 1, kTickMillis);
    if (ready > 0) {
      const ssize_t n = read(master, buf.data(), buf.size());
      if (n <= 0) break;  // EIO once the program has exited and closed the terminal
      result.out.append(buf.data(), static_cast<std::size_t>(n));
      quietTicks = 0;
    } else if (++quietTicks > kQuietTicksAllowed) {
      kill(pid, SIGKILL);  // the program hangs: stop it rather than block the test run
      break;
    }
    termios mode{};
    // The echo flag read through the master is the child's terminal setting, which lets the
    // callback wait until echo is off.
    const bool echo = tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    if (auto keys = answer(TerminalScreen{result.out, echo})) {
      if (write(master, keys->data(), keys->size()) < 0) break;
    }
  }
  close(master);
  result.exitCode = waitExit(pid);
  return result;
}

}  // namespace qen::e2e
