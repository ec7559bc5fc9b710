// The qen-devserver executable: blocks the stop signals so that the main thread can wait for
// them, finds the shipped sample data next to the executable or in the source tree, and
// hands the arguments and standard streams to devserver::Run.
#include <pthread.h>

#include <csignal>
#include <string>
#include <vector>

#include "internal/platform/fd_stream.h"
#include "internal/platform/fs.h"
#include "internal/platform/path.h"

#include "cmd/devserver/devserver.h"

namespace {

std::vector<std::string> sampleDataDirs() {
  std::vector<std::string> dirs;
  if (auto exe = qen::platform::ResolveSymlinks("/proc/self/exe")) {
    dirs.push_back(qen::platform::JoinPath(
        {qen::platform::DirPath(*exe), "..", "share", "qen", "devserver-data"}));
  }
  dirs.emplace_back(QEN_DEVSERVER_SOURCE_DATA);
  return dirs;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so every server thread inherits the mask and the
  // signals wait for sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that hangs up mid-answer must not end the service.
  std::signal(SIGPIPE, SIG_IGN);

  qen::devserver::Environment env;
  env.SampleDataDirs = sampleDataDirs();
  env.WaitForStop = [&stopSignals]() -> std::string {
    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
  };
  const std::vector<std::string> args(argv + 1, argv + argc);
  qen::platform::FdWriter out(1, "/dev/stdout");
  qen::platform::FdWriter err(2, "/dev/stderr");
  return qen::devserver::Run(args, env, out, err);
}
