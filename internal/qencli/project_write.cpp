#include "internal/qencli/project_write.h"

#include <fmt/format.h>

#include <functional>
#include <optional>

#include "internal/base/text.h"
#include "internal/platform/file_lock.h"
#include "internal/platform/path.h"
#include "internal/qencli/project_commit.h"

namespace qen::qencli {

namespace {

// The name of a complete start tag in plain text, which only the joining of the text around a
// removed block can have made (a loaded file has no such text).
std::optional<std::string> startTagInText(const agentsfile::Document& document) {
  constexpr std::string_view kOpen = "<qen:";
  for (const auto& segment : document.Segments) {
    if (segment.Block) continue;
    const std::string& text = segment.Text;
    for (auto at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, at + 1)) {
      const auto nameBegin = at + kOpen.size();
      const auto close = text.find('>', nameBegin);
      if (close == std::string::npos || close == nameBegin) continue;
      const std::string name = text.substr(nameBegin, close - nameBegin);
      if (name.find_first_of(" \t\r\n</") == std::string::npos) return name;
    }
  }
  return std::nullopt;
}

// The rendered AGENTS.md must give back exactly the blocks in memory: text around a removed
// block can join into a new tag, and the next update would then delete the user's text.
Status checkRenderedDocument(const agentsfile::Document& document, std::string_view rendered,
                             const std::vector<std::size_t>& contentOffsets,
                             const std::string& path) {
  const auto refuse = [&](std::string_view what) {
    if (auto name = startTagInText(document)) {
      return Error(fmt::format(
          "check before writing {}: removing a block would join the text around it into a new "
          "<qen:{}> tag; nothing was written",
          path, *name));
    }
    return Error(fmt::format("check before writing {}: {}; nothing was written", path, what));
  };
  // The rendered text is only looked at, never copied: it may be many megabytes. The blocks
  // are taken from the segments in turn rather than listed first.
  auto got = agentsfile::ScanBlocks(rendered, nullptr, document.ManagedBlockCount());
  if (!got) return refuse(fmt::format("it would not read back ({})", got.error().Text()));
  std::size_t i = 0;
  for (const agentsfile::Segment& segment : document.Segments) {
    if (!segment.Block) continue;
    const agentsfile::Block& want = *segment.Block;
    if (i >= got->size() || (*got)[i].Name != want.Name)
      return refuse(fmt::format("block {} would not read back in its place", want.Name));
    // The tags' own line breaks are not content; a last CR before the end tag has always been
    // taken for part of a CR LF and is not this check's business. Framed in line breaks, the
    // content reads back whole unless it ends in CR, which goes with the end tag's LF.
    std::string_view framed = want.Content;
    if (EndsWith(framed, "\r")) framed.remove_suffix(1);
    // Read back from where the content was rendered, the content is the very bytes rendered
    // from the block; only one read back from elsewhere needs comparing byte by byte.
    const std::string_view read = (*got)[i].Content;
    const bool inPlace = i < contentOffsets.size() &&
                         read.data() == rendered.data() + contentOffsets[i] &&
                         read.size() == framed.size();
    if (!inPlace && read != framed)
      return refuse(fmt::format("block {} would read back with other content", want.Name));
    ++i;
  }
  if (got->size() != i) return refuse("it would read back with more blocks");
  return {};
}

template <typename Entry>
Status firstNameDifference(const std::vector<Entry>& want, const std::vector<Entry>& got,
                           std::string_view kind, const std::function<Error(std::string)>& refuse) {
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
    if (want[i].Name != got[i].Name) {
      return refuse(
          fmt::format("{} name \"{}\" would read back as \"{}\"", kind, want[i].Name, got[i].Name));
    }
  }
  return {};
}

// The rendered manifest must read back as the manifest in memory. asLoaded: the manifest is
// equal to loaded's.
Status checkRenderedManifest(const agentsfile::Manifest& manifest, std::string_view rendered,
                             const std::string& path, const LoadedManifest* loaded, bool asLoaded) {
  const std::function<Error(std::string)> refuse = [&](const std::string& what) {
    return Error(fmt::format("check before writing {}: {}; nothing was written", path, what));
  };
  // The loaded text read as the loaded manifest; the same text for the same manifest would
  // read back as it again.
  if (asLoaded && rendered == loaded->Text) return {};
  // Rendering has validated the manifest; one that is in shape is compared as it is.
  std::optional<agentsfile::Manifest> normalized;
  if (!manifest.isNormalized()) {
    normalized = manifest.clone();
    if (auto s = normalized->validate(); !s) return s;
  }
  const agentsfile::Manifest& want = normalized ? *normalized : manifest;
  // The loaded text read as the loaded manifest; the same text for the same manifest would
  // read back as it again.
  if (loaded != nullptr && rendered == loaded->Text && want == loaded->Manifest) return {};
  auto reread = agentsfile::ParseManifest(rendered);
  if (!reread) return refuse(fmt::format("it would not read back ({})", reread.error().Text()));
  if (*reread == want) return {};
  if (auto s = firstNameDifference(want.Instructions, reread->Instructions, "instruction", refuse);
      !s)
    return s;
  if (auto s = firstNameDifference(want.Profiles, reread->Profiles, "profile", refuse); !s)
    return s;
  if (auto s = firstNameDifference(want.Prompts, reread->Prompts, "prompt", refuse); !s) return s;
  for (std::size_t i = 0; i < want.Prompts.size() && i < reread->Prompts.size(); ++i) {
    if (want.Prompts[i].Path != reread->Prompts[i].Path) {
      return refuse(fmt::format("the path of prompt {} would read back as \"{}\"",
                                want.Prompts[i].Name, reread->Prompts[i].Path));
    }
  }
  return refuse("it would read back differently");
}

}  // namespace

Result<ProjectWritePlan> planProjectWrite(const ProjectState& project) {
  // A manifest equal to the one just read was validated, and so normalised, when it was read;
  // it is written without validating it again.
  const LoadedManifest* loaded = project.ManifestAsLoaded.get();
  const bool asLoaded = loaded != nullptr && project.Manifest == loaded->Manifest;
  auto manifest =
      asLoaded ? Result<std::string>(project.Manifest.RenderValid()) : project.Manifest.Render();
  if (!manifest) return manifest.error().Wrap(fmt::format("render {}", project.ManifestFile));
  std::vector<std::size_t> contentOffsets;
  std::string document = project.Document.Render(contentOffsets);
  if (auto s =
          checkRenderedDocument(project.Document, document, contentOffsets, project.AgentsFile);
      !s)
    return s.error();
  if (auto s = checkRenderedManifest(project.Manifest, *manifest, project.ManifestFile, loaded,
                                     asLoaded);
      !s)
    return s.error();
  ProjectWritePlan plan;
  plan.files.push_back({FileWrite::Role::Agents, project.AgentsFile, std::move(document)});
  plan.files.push_back({FileWrite::Role::Manifest, project.ManifestFile, std::move(*manifest)});
  for (const auto& path : project.PromptRemovals) {
    plan.files.push_back({FileWrite::Role::Prompt, path, std::nullopt});
  }
  for (const auto& [path, content] : project.PromptWrites) {
    plan.files.push_back({FileWrite::Role::Prompt, path, content});
  }
  return plan;
}

Status commitProjectWrite(const ProjectWritePlan& plan) {
  return commitProjectWrite(plan, platform::RealFileSystem());
}

Status commitProjectWrite(const ProjectWritePlan& plan, platform::FileSystem& fs) {
  if (plan.files.empty()) return {};
  // An interrupt now would leave the commit for the next run; it waits until the commit is
  // complete instead.
  const platform::TerminationSignalsBlocked signalsBlocked;
  return commitFiles(fs, platform::DirPath(plan.files.front().path), plan.files);
}

}  // namespace qen::qencli
