// Runs the real qen-devserver executable with the shipped sample data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "internal/fakes/fake_data.h"
#include "internal/fakes/fake_service.h"
#include "internal/qencli/client.h"

namespace {

using namespace std::chrono_literals;

// The server as a child process whose standard output and error are read through pipes.
class ServerProcess {
 public:
  // Forks and execs the built devserver with `args` after its path; the parent keeps only the read
  // ends of the two pipes. It aborts if a pipe cannot be made.
  explicit ServerProcess(const std::vector<std::string>& args) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(outPipe[1], 1);
      dup2(errPipe[1], 2);
      close(outPipe[0]);
      close(errPipe[0]);
      std::vector<std::string> argv{QEN_DEVSERVER_BINARY};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> pointers;
      pointers.reserve(argv.size() + 1);
      for (auto& arg : argv) pointers.push_back(arg.data());
      pointers.push_back(nullptr);
      execv(pointers[0], pointers.data());
      // Reached only if execv fails; the parent then sees exit status 127 from wait().
      _exit(127);
    }
    // The parent closes its write ends so that read() reports end of stream once the child exits;
    // otherwise the parent's own copies would keep both pipes open.
    close(outPipe[1]);
    close(errPipe[1]);
    out_.fd = outPipe[0];
    err_.fd = errPipe[0];
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  // If wait() already ran, pid_ is -1 and nothing is killed; otherwise the child is killed and
  // reaped before the pipes are closed.
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
    close(out_.fd);
    close(err_.fd);
  }

  // Reads standard output until it holds `text` or the time is up; what was read so far.
  const std::string& readUntil(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Stops when the text appears, when stdout closes, when the time is up, or when a poll round
    // times out.
    while (out_.text.find(text) == std::string::npos && out_.open) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms || !readSome(static_cast<int>(left.count()))) break;
    }
    return out_.text;
  }

  void signal(int sig) const { kill(pid_, sig); }

  // Reads both streams to their end and waits for the exit; the exit status.
  int wait() {
    // Drains both pipes until both close before reaping, so a child still writing cannot block on
    // a full pipe.
    while ((out_.open || err_.open) && readSome(-1)) {
    }
    int status = 0;
    // waitpid is retried only when a signal interrupts it.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child killed by a signal maps to 128 plus the signal number, as shells report it: SIGKILL
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  [[nodiscard]] const std::string& out() const { return out_.text; }
  [[nodiscard]] const std::string& err() const { return err_.text; }

 private:
  struct Stream {
    int fd = -1;
    bool open = true;
    std::string text;
  };

  // One round of reading whatever is ready; false when nothing came in time.
  bool readSome(int timeoutMs) {
    // A closed stream gets fd -1, which poll ignores.
    std::array<pollfd, 2> fds{
        {{out_.open ? out_.fd : -1, POLLIN, 0}, {err_.open ? err_.fd : -1, POLLIN, 0}}};
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    // An interrupted poll counts as a round with nothing read, so callers keep looping; any other
    // error ends their loop.
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return false;
    std::array<Stream*, 2> streams{&out_, &err_};
    std::array<char, 4096> buf{};
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // At end of stream poll reports the fd as ready and read returns 0, which marks that stream
      // closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        streams[i]->text.append(buf.data(), static_cast<std::size_t>(n));
      } else {
        streams[i]->open = false;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  Stream out_;
  Stream err_;
};

TEST(DevServerBinaryTest, ServesTheSampleUntilSIGTERM) {
  qen::fakes::ClearProxyEnvironment();
  auto sample = qen::fakes::LoadServiceData(QEN_SAMPLE_DATA_DIR);
  ASSERT_TRUE(sample) << sample.error().Text();

  ServerProcess server({"--port", "0"});
  const std::string& banner = server.readUntil("Press Ctrl-C to stop.\n", 30s);
  constexpr std::string_view kServing = "Serving the Q.E.N. API at ";
  // rfind with position 0 is a starts-with check: the banner must be the very first output.
  ASSERT_EQ(banner.rfind(kServing, 0), 0u) << banner << server.err();
  const std::string url(banner.substr(kServing.size(), banner.find('\n') - kServing.size()));
  EXPECT_NE(banner.find("\nDemo account e-mail: " + sample->Account.Email + "\n"),
            std::string::npos);
  EXPECT_NE(banner.find("\nData directory: " + std::string(QEN_SAMPLE_DATA_DIR) + " ("),
            std::string::npos);

  auto client = qen::qencli::NewClient(url);
  auto token = client->Login(sample->Account.Email, sample->Account.Password);
  ASSERT_TRUE(token) << token.error().Text();
  auto tenants = client->ListTenants(*token);
  ASSERT_TRUE(tenants) << tenants.error().Text();
  std::vector<std::string> names;
  for (const auto& tenant : *tenants) names.push_back(tenant.TechnicalName);
  EXPECT_EQ(names, (std::vector<std::string>{"acme", "globex"}));

  // The child blocks SIGTERM and waits for it with sigwait, so this stops the service normally,
  // and a clean exit of 0 is expected.
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.err(), "");
  EXPECT_TRUE(server.out().ends_with("\nStopped on SIGTERM; 0 pull requests were received.\n"))
      << server.out();
}

}  // namespace
