// The qen executable: hands the process's arguments, streams and console password read to
// qencli::Run and turns its result into the exit status.
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "internal/platform/fd_stream.h"
#include "internal/platform/system.h"
#include "internal/platform/terminal.h"
#include "internal/qencli/application.h"
#include "internal/qencli/output.h"
#include "internal/qencli/password.h"

namespace {

qen::qencli::RunResult run(const std::vector<std::string>& args, qen::platform::FdReader& in,
                           qen::Writer& out, qen::Writer& err,
                           const qen::qencli::PasswordReader& readPassword) {
  const qen::platform::ProcessSystem system;
  auto prompter = qen::qencli::newPasswordPrompter(in.fd(), readPassword);
  return qen::qencli::Run(args, in, out, err, std::move(prompter), system);
}

// A run lives for well under a second and handles a few buffers of several megabytes (the
// files, a reply, the lines of a diff). glibc would map each of them fresh and hand it back
// on free, so the next one faults its pages in again; keeping them in the heap lets a freed
// buffer be reused. Nothing is returned to the system before exit anyway.
void tuneAllocator() {
#if defined(__GLIBC__)
  constexpr int kLargestHeapAllocation = 32 << 20;
  (void)mallopt(M_MMAP_THRESHOLD, kLargestHeapAllocation);
  (void)mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  tuneAllocator();
  const std::vector<std::string> args(argv + 1, argv + argc);
  qen::platform::FdReader in(0, "/dev/stdin");
  qen::platform::FdWriter out(1, "/dev/stdout");
  qen::platform::FdWriter err(2, "/dev/stderr");
  const qen::qencli::RunResult result = run(args, in, out, err, qen::platform::ReadPassword);
  if (!result.status)
    (void)err.Write(qen::qencli::finalErrorLine(result.status.error().Text()) + "\n");
  return result.exitCode;
}
