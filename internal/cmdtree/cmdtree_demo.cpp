// A program around the sample tree, so the completion scripts can be tried in a real shell.

#include <string>
#include <vector>

#include "internal/cmdtree/sample_tree.h"
#include "internal/platform/fd_stream.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  qen::platform::FdWriter out(1, "standard output");
  qen::platform::FdWriter err(2, "standard error");
  auto root = qen::cmdtree::sample::NewTree();
  const qen::Status st = qen::cmdtree::Execute(*root, args, out, err);
  if (st.ok()) return 0;
  (void)err.Write(st.error().Text() + "\n");
  return 1;
}
