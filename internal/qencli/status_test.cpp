/*
 * Runs `qen status` through RunHarness on small projects written to disk and compares the exact
 * terminal text, both tables and JSON. Other cases cover load failures that stop the command
 * before any output. The tests also check that the AGENTS file is left unchanged and that no
 * manifest is created.
 */
#include "internal/qencli/status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/qencli/run_harness.h"

namespace qen::qencli {
namespace {

using testing::RunHarness;

// Three blocks: alpha is direct, and beta comes through profile team. Reading AGENTS.md again
// afterwards shows the command did not write to it.
TEST(StatusTest, ReportOfProfileAndInstructions) {
  RunHarness h;
  h.writeFile("AGENTS.md",
              "<qen:team>\n# Team\n</qen:team>\n\n<qen:alpha>\n# A\n</qen:alpha>\n<qen:beta>\n# "
              "B\n</qen:beta>");
  h.writeFile(".qen-instructions.yaml",
              "version: 1\ninstructions:\n    - name: alpha\n      direct: true\n    - name: "
              "beta\n      profiles:\n"
              "        - team\nprofiles:\n    - name: team\n      instructions:\n        - beta\n");
  const std::string before = h.readFile("AGENTS.md");
  const auto outcome = h.run({"status"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(outcome.out, R"(AGENTS status for AGENTS.md

Profiles
╭─────────┬──────────────╮
│ Profile │ Instructions │
├─────────┼──────────────┤
│ team    │ beta         │
╰─────────┴──────────────╯

Instructions
╭─────────────┬────────────────╮
│ Instruction │ Source         │
├─────────────┼────────────────┤
│ alpha       │ direct         │
│ beta        │ profiles: team │
╰─────────────┴────────────────╯

Prompts
- none
)");
  EXPECT_EQ(h.readFile("AGENTS.md"), before);
}

// "docs//AGENTS.md" is shown normalised. The profiles given as [p2, p1] are listed as "p1, p2",
// and the prompt path "p/./review.md" appears as "p/review.md".
TEST(StatusTest, SourceCellsDashAndPromptPathsOfASubdirectory) {
  RunHarness h;
  ASSERT_EQ(mkdir("docs", 0755), 0);
  ASSERT_EQ(mkdir("docs/p", 0755), 0);
  h.writeFile("docs/AGENTS.md", "<qen:p1>\n</qen:p1><qen:p2>\n</qen:p2><qen:x>\n</qen:x>");
  h.writeFile("docs/p/review.md", "");
  h.writeFile("docs/.qen-instructions.yaml",
              "instructions:\n    - name: x\n      direct: true\n      profiles: [p2, p1]\n"
              "profiles:\n    - name: p1\n      instructions: [x]\n    - name: p2\n      "
              "instructions: [x]\n"
              "prompts:\n    - name: review\n      path: p/./review.md\n");
  const auto outcome = h.run({"status", "--agents-file", "docs//AGENTS.md"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(outcome.out, R"(AGENTS status for docs/AGENTS.md

Profiles
╭─────────┬──────────────╮
│ Profile │ Instructions │
├─────────┼──────────────┤
│ p1      │ x            │
│ p2      │ x            │
╰─────────┴──────────────╯

Instructions
╭─────────────┬──────────────────────────╮
│ Instruction │ Source                   │
├─────────────┼──────────────────────────┤
│ x           │ direct; profiles: p1, p2 │
╰─────────────┴──────────────────────────╯

Prompts
╭────────┬─────────────╮
│ Prompt │ Path        │
├────────┼─────────────┤
│ review │ p/review.md │
╰────────┴─────────────╯
)");
  // The brace list gives the name, Direct false and two profiles.
  EXPECT_EQ(describeInstructionStatus({"y", false, {"a", "b"}}), "profiles: a, b");
}

// A missing AGENTS file fails, and the file is not created.
TEST(StatusTest, EmptyProjectAndLoadFailures) {
  RunHarness h;
  auto outcome = h.run({"status"});
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(), "AGENTS file AGENTS.md does not exist");
  EXPECT_EQ(outcome.out, "");
  EXPECT_FALSE(h.exists("AGENTS.md"));

  // An AGENTS file with no manifest yields three "- none" sections, and no manifest file appears.
  h.writeFile("AGENTS.md", "# Just mine\n");
  outcome = h.run({"status"});
  ASSERT_TRUE(outcome.status.ok());
  EXPECT_EQ(outcome.out,
            "AGENTS status for AGENTS.md\n\nProfiles\n- none\n\nInstructions\n- none\n\nPrompts\n- "
            "none\n");
  EXPECT_FALSE(h.exists(".qen-instructions.yaml"));

  // A prompt whose file is missing makes loading fail, so nothing is printed.
  h.writeFile(".qen-instructions.yaml",
              "prompts:\n    - name: review\n      path: .qen-prompts/review.md\n");
  outcome = h.run({"status"});
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(),
            "prompt file .qen-prompts/review.md for review does not exist");
  EXPECT_EQ(outcome.out, "");
}

// A profile listing no instructions gets the em dash in its Instructions cell.
TEST(StatusTest, ProfileWithoutInstructionsShowsADash) {
  RunHarness h;
  h.writeFile("AGENTS.md", "<qen:empty>\n# Empty\n</qen:empty>");
  h.writeFile(".qen-instructions.yaml", "profiles:\n    - name: empty\n");
  const auto outcome = h.run({"status"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_NE(outcome.out.find("│ empty   │ —            │\n"), std::string::npos) << outcome.out;
}

// This is the subdirectory project again, plus instruction y with no profiles, which gives
// "profiles": []. A prompt name holding a quote shows the escaping.
TEST(StatusTest, JSONForScripts) {
  RunHarness h;
  ASSERT_EQ(mkdir("docs", 0755), 0);
  ASSERT_EQ(mkdir("docs/p", 0755), 0);
  h.writeFile("docs/AGENTS.md",
              "<qen:p1>\n</qen:p1><qen:p2>\n</qen:p2><qen:x>\n</qen:x><qen:y>\n</qen:y>");
  h.writeFile("docs/p/review.md", "");
  h.writeFile("docs/.qen-instructions.yaml",
              "instructions:\n    - name: x\n      direct: true\n      profiles: [p2, p1]\n"
              "    - name: y\n      direct: true\n"
              "profiles:\n    - name: p1\n      instructions: [x]\n    - name: p2\n      "
              "instructions: [x]\n"
              "prompts:\n    - name: \"re\\\"view\"\n      path: p/./review.md\n");
  const auto outcome = h.run({"status", "--json", "--agents-file", "docs//AGENTS.md"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(outcome.out, R"({
  "agentsFile": "docs/AGENTS.md",
  "manifestFile": "docs/.qen-instructions.yaml",
  "profiles": [
    {
      "name": "p1",
      "instructions": [
        "x"
      ]
    },
    {
      "name": "p2",
      "instructions": [
        "x"
      ]
    }
  ],
  "instructions": [
    {
      "name": "x",
      "direct": true,
      "profiles": [
        "p1",
        "p2"
      ]
    },
    {
      "name": "y",
      "direct": true,
      "profiles": []
    }
  ],
  "prompts": [
    {
      "name": "re\"view",
      "path": "p/review.md"
    }
  ]
}
)");
}

// An empty project gives single-line empty arrays. The manifest path is still reported even though
// that file does not exist.
TEST(StatusTest, JSONOfAnEmptyProjectAndFailures) {
  RunHarness h;
  h.writeFile("AGENTS.md", "# Just mine\n");
  auto outcome = h.run({"status", "--json"});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().Text();
  EXPECT_EQ(outcome.out,
            "{\n  \"agentsFile\": \"AGENTS.md\",\n  \"manifestFile\": \".qen-instructions.yaml\",\n"
            "  \"profiles\": [],\n  \"instructions\": [],\n  \"prompts\": []\n}\n");

  h.writeFile(".qen-instructions.yaml",
              "prompts:\n    - name: review\n      path: .qen-prompts/review.md\n");
  // With --json a load failure still writes nothing.
  outcome = h.run({"status", "--json"});
  ASSERT_FALSE(outcome.status.ok());
  EXPECT_EQ(outcome.status.error().Text(),
            "prompt file .qen-prompts/review.md for review does not exist");
  EXPECT_EQ(outcome.out, "");
}

}  // namespace
}  // namespace qen::qencli
