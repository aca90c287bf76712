/*
 * Checks the server's command-line parsing and the helpers it relies on. ServerOptions::parse
 * fills public fields from an argument list and reports failure through an error string. FaultPlan
 * turns rules of the form "mode=name@from#times" into a mode for each counted occurrence of a
 * name, and CommandJournal flattens a property set to one line that Properties::fromText reads
 * back. One test reads server/README.md under QUONIX_SOURCE_DIR and matches its options and
 * fault-mode tables against ServerOptions::usage() and FaultPlan::modeNames(). Every test builds
 * its own objects, so the tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "CommandJournal.h"
#include "FaultPlan.h"
#include "SceneLibrary.h"
#include "ServerOptions.h"

TEST(ServerOptions, DefaultsAndEveryOption) {
  ServerOptions defaults;
  std::string error;
  // An empty argument list succeeds and leaves the defaults that the fully specified parse below
  // is compared against.
  ASSERT_TRUE(defaults.parse({}, error));
  EXPECT_EQ(defaults.host, "127.0.0.1");
  EXPECT_EQ(defaults.port, 47827);
  EXPECT_FALSE(defaults.live);
  EXPECT_TRUE(defaults.collaboration);
  EXPECT_EQ(defaults.refusal, "");

  ServerOptions o;
  ASSERT_TRUE(o.parse({"--host", "0.0.0.0", "--port", "0", "--scene", "Flow:5", "--scene", "a:b", "--live",
                       "--frame-interval", "40", "--journal", "j.txt", "--timeout", "300", "--fault",
                       "die=EnableVRMode@2#1", "--refusal", "Die Schnittebene l\xC3\xA4sst sich nicht l\xC3\xB6schen",
                       "one.sce", "two.sce"},
                      error))
      << error;
  EXPECT_EQ(o.host, "0.0.0.0");
  EXPECT_EQ(o.port, 0);
  ASSERT_EQ(o.generatedScenes.size(), 2u);
  EXPECT_EQ(o.generatedScenes[0].name, "Flow");
  EXPECT_EQ(o.generatedScenes[0].frames, 5);
  EXPECT_EQ(o.generatedScenes[1].name, "a:b");  // a colon not followed by a count belongs to the name
  // With no count after a colon, the scene gets 3 frames.
  EXPECT_EQ(o.generatedScenes[1].frames, 3);
  EXPECT_TRUE(o.live);
  EXPECT_EQ(o.frameIntervalMs, 40);
  EXPECT_EQ(o.journalPath, "j.txt");
  EXPECT_EQ(o.timeoutMs, 300);
  ASSERT_EQ(o.faults.size(), 1u);
  EXPECT_EQ(o.refusal, "Die Schnittebene l\xC3\xA4sst sich nicht l\xC3\xB6schen");
  // The trailing words that are not options are kept, in order, as scene files.
  EXPECT_EQ(o.sceneFiles, (std::vector<std::string>{"one.sce", "two.sce"}));

  ServerOptions alone;
  // --no-collaboration takes no value and turns off collaboration, which is on by default.
  ASSERT_TRUE(alone.parse({"--no-collaboration"}, error));
  EXPECT_FALSE(alone.collaboration);
}

// The help text and the server's README come from different hands: every option and fault mode the
// README documents must be in the help, and every mode the server knows in the README.
TEST(ServerOptions, HelpListsEveryOptionAndFaultModeTheReadmeNames) {
  const char* source = std::getenv("QUONIX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream file(std::string(source) + "/server/README.md");
  ASSERT_TRUE(file.good());
  std::stringstream readme;
  readme << file.rdbuf();
  const std::string text = readme.str();
  const std::string help = ServerOptions::usage();

  const size_t options = text.find("## Options"), faults = text.find("## Faults for tests");
  ASSERT_NE(options, std::string::npos);
  ASSERT_NE(faults, std::string::npos);
  // The section runs from its heading to the next "\n## "; if no heading follows, find gives npos
  // and substr keeps the rest of the file.
  const std::string optionsSection = text.substr(options, text.find("\n## ", options + 1) - options);
  std::set<std::string> documentedOptions;
  // Only an indented "--" word at the start of a line counts, e.g. "\n  --port" captures "--port",
  // so options mentioned mid-sentence are skipped.
  const std::regex optionLine(R"(\n +(--[a-z-]+))");
  for (auto it = std::sregex_iterator(optionsSection.begin(), optionsSection.end(), optionLine);
       it != std::sregex_iterator(); ++it)
    documentedOptions.insert((*it)[1]);
  // Requiring at least 12 makes a README layout the regex no longer matches fail here, instead of
  // passing with an empty set.
  EXPECT_GE(documentedOptions.size(), 12u);
  for (const std::string& option : documentedOptions) EXPECT_NE(help.find(option), std::string::npos) << option;

  // The modes are the first cells of the section's tables.
  const std::string faultsSection = text.substr(faults);
  std::set<std::string> documentedModes;
  // A mode is a lowercase first table cell such as "| die |"; header cells with capitals or spaces
  // do not match.
  const std::regex modeRow(R"(\n\| ([a-z]+) \|)");
  for (auto it = std::sregex_iterator(faultsSection.begin(), faultsSection.end(), modeRow);
       it != std::sregex_iterator(); ++it)
    documentedModes.insert((*it)[1]);
  const std::vector<std::string> known = FaultPlan::modeNames();
  // Set equality fails both for a README mode the server lacks and for a server mode the README
  // leaves out.
  EXPECT_EQ(documentedModes, std::set<std::string>(known.begin(), known.end()));
  for (const std::string& mode : documentedModes)
    EXPECT_TRUE(std::regex_search(help, std::regex("\\b" + mode + "\\b"))) << mode << "\n" << help;
}

TEST(ServerOptions, RefusesWhatItDoesNotKnowAndAnswersHelpAndVersion) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    const char* error;  // part of the error text
  } cases[] = {
      {{"--help"}, true, ""},
      {{"-h"}, true, ""},
      {{"--version"}, true, ""},
      {{"--bogus"}, false, "bogus"},
      {{"--port"}, false, "--port"},
      {{"--port", "http"}, false, "invalid port 'http'"},
      {{"--stall", "-1"}, false, "invalid stall time '-1'"},
      {{"--fault", "explode=X"}, false, "explode"},
      {{"--scene", ":4"}, false, "needs a name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ServerOptions o;
    std::string error;
    EXPECT_EQ(o.parse(c.args, error), c.ok) << error;
    // Cases that should succeed use an empty substring, which find always locates, so only the
    // refusals have their wording checked.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  ServerOptions o;
  std::string error;
  // --version parses as success and sets only version, not help.
  ASSERT_TRUE(o.parse({"--version"}, error));
  EXPECT_TRUE(o.version);
  EXPECT_FALSE(o.help);
}

TEST(FaultPlan, ParsesRulesAndRejectsBadOnes) {
  struct Case {
    const char* text;
    bool ok;
    FaultPlan::Mode mode = FaultPlan::Mode::None;
    const char* name = "";
    // In the expected values, from is 1 when the rule has no "@", and times is -1 when it has no
    // "#" limit.
    long from = 0, times = 0;
  } cases[] = {
      {"die=EnableVRMode", true, FaultPlan::Mode::Die, "EnableVRMode", 1, -1},
      {"omit=SceneGraphExportImport.getSceneNames#2", true, FaultPlan::Mode::Omit,
       "SceneGraphExportImport.getSceneNames", 1, 2},
      {"garbage=*@4", true, FaultPlan::Mode::Garbage, "*", 4, -1},
      {"refuse=:command-socket@2#1", true, FaultPlan::Mode::Refuse, ":command-socket", 2, 1},
      {"badbody=X@3#5", true, FaultPlan::Mode::BadBody, "X", 3, 5},
      {"die", false},
      {"explode=X", false},
      {"die=", false},
      {"die=X@0", false},
      {"die=X#-1", false},
      {"die=X@two", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FaultPlan::Rule rule;
    std::string error;
    ASSERT_EQ(FaultPlan::parseRule(c.text, rule, error), c.ok) << error;
    if (!c.ok) {
      // A rejected rule's error has to quote the whole rule text as given.
      EXPECT_NE(error.find(c.text), std::string::npos);
      continue;
    }
    EXPECT_EQ(rule.mode, c.mode);
    EXPECT_EQ(rule.name, c.name);
    EXPECT_EQ(rule.from, c.from);
    EXPECT_EQ(rule.times, c.times);
  }
}

TEST(FaultPlan, AppliesToTheCountedOccurrencesOnly) {
  FaultPlan plan;
  FaultPlan::Rule rule;
  std::string error;
  // This rule hits the second and third occurrences of A; the next one hits every command from the
  // fifth on, whatever its name.
  ASSERT_TRUE(FaultPlan::parseRule("silent=A@2#2", rule, error));
  plan.add(rule);
  ASSERT_TRUE(FaultPlan::parseRule("garbage=*@5", rule, error));
  plan.add(rule);
  std::vector<FaultPlan::Mode> seen;
  // ":command-socket" is not counted for "*", so the final B is the sixth command and still gets
  // garbage, since that rule has no limit.
  for (const char* name : {"A", "B", "A", "A", "A", ":command-socket", "B"}) seen.push_back(plan.next(name));
  using M = FaultPlan::Mode;
  // A: 1st none, 2nd and 3rd silent, 4th none but it is the 5th command: garbage. Greetings are not
  // commands for "*".
  EXPECT_EQ(seen, (std::vector<M>{M::None, M::None, M::Silent, M::Silent, M::Garbage, M::None, M::Garbage}));
}

TEST(CommandJournal, OneLineFormReadsBackAsTheSameSet) {
  Properties inner;
  inner.set("Origin", std::vector<double>{0, 1.5, -2});
  // The label carries a comma, braces and a line break, so the round trip covers separators and a
  // newline inside a value.
  inner.set("Label", "with, comma { and } brace\nand line");
  Properties empty;
  Properties p;
  p.set("Scene", "Alpha");
  p.set("Parts", std::vector<std::string>{"a", "b"});
  p.set("Accumulate", false);
  p.set("Arguments", inner);
  p.set("Nothing", empty);
  p.set("Count", 3);
  std::string line = CommandJournal::oneLine(p);
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  Properties back;
  ASSERT_TRUE(Properties::fromText(line, back)) << line;
  EXPECT_EQ(back, p) << line;
  // An empty property set flattens to an empty line.
  EXPECT_EQ(CommandJournal::oneLine(Properties()), "");
}

TEST(SceneLibrary, NamesStayUniqueAndKeysDistinct) {
  SceneLibrary library;
  library.addGenerated("Flow", 2);
  library.addGenerated("Flow", 0);  // at least one frame
  // A second "Flow" is added under the suffixed name " (2)" rather than replacing the first one.
  EXPECT_EQ(library.names(), (std::vector<std::string>{"Flow", "Flow (2)"}));
  ASSERT_NE(library.findByName("Flow (2)"), nullptr);
  EXPECT_EQ(library.findByName("Flow (2)")->frames.size(), 1u);
  // The two scenes get different keys, and findByKey maps a key back to its own scene.
  EXPECT_NE(library.findByName("Flow")->key, library.findByName("Flow (2)")->key);
  EXPECT_EQ(library.findByKey(library.findByName("Flow")->key)->name, "Flow");
  EXPECT_EQ(library.findByKey("nope"), nullptr);
  std::string error;
  // A file that cannot be read is refused, and the error names its path.
  EXPECT_FALSE(library.addFile("/no/such/file.sce", error));
  EXPECT_NE(error.find("/no/such/file.sce"), std::string::npos);
}
