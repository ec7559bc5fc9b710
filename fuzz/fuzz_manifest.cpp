// The manifest: reading never crashes, and a manifest that reads renders to text that reads
// back to the same manifest and renders to the same text again. The line reader for the
// written layout takes only texts that the event reader reads to the same entries.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/agentsfile/manifest.h"
#include "internal/agentsfile/manifest_events.h"
#include "internal/agentsfile/manifest_layout.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz_manifest: %s\n--- text ---\n%.*s\n--- end ---\n", what,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

void checkLineReader(std::string_view text) {
  qen::agentsfile::Manifest fromLines;
  fromLines.Version = 0;
  if (!qen::agentsfile::detail::DecodeManifestLayout(text, fromLines)) return;
  qen::agentsfile::Manifest fromEvents;
  fromEvents.Version = 0;
  const auto events = qen::agentsfile::detail::DecodeManifestEvents(text, fromEvents);
  if (!events) fail("the line reader takes a text libyaml refuses", text);
  if (!*events) fail("the line reader takes a text the event reader rejects", text);
  if (!(fromLines == fromEvents)) fail("the line reader reads a text differently", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkLineReader(input);
  auto manifest = qen::agentsfile::ParseManifest(input);
  if (!manifest) return 0;
  auto rendered = manifest->Render();
  if (!rendered) fail("a manifest that reads does not render", input);
  checkLineReader(*rendered);
  auto again = qen::agentsfile::ParseManifest(*rendered);
  if (!again) fail("the rendered manifest does not read back", *rendered);
  if (!(*again == *manifest)) fail("the rendered manifest reads back differently", *rendered);
  auto renderedAgain = again->Render();
  if (!renderedAgain || *renderedAgain != *rendered) {
    fail("the manifest read back renders differently", *rendered);
  }
  return 0;
}
