// Nothing outside the folder, on each real core: every row is an attempt to
// make the core write, replace or delete something outside the folder it
// runs in (a name with a slash through a planted link, a link or a hard link
// to a file outside answered with Y, a dangling link, device names), or to
// make it misbehave (control bytes in a name, run-after texts of any length).
// The folder outside/ beside the run's folder holds a victim file; after
// every run it must hold exactly what it held before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "e2e_archives.h"
#include "e2e_case.h"

namespace {

namespace fs = std::filesystem;

// What is put in the run's folder first: a symbolic link (Target relative
// to the link), or a hard link of outside/victim.txt.
struct Plant {
  enum Kind { kLink, kHardLink, kFolder } What;
  std::string Path;
  std::string Target;
};

struct EscapeRow {
  std::string Name;
  const char* Exercises;
  std::vector<EntryItem> Entries;
  std::vector<Plant> Plants;
  std::string Input;               // "\n" ends a line
  int ExitCode;                    // -1: not checked (it differs by core)
  std::vector<std::string> Shows;  // each in the console output, "\n" per core
  Cores Only = Cores::kBoth;
  std::string RunAfter;             // the archive's run-after text
  std::vector<std::string> Made{};  // files the run must leave in its folder
};

FileEntryParts Pwned(const std::string& name) { return LiteralFile(name, "PWNED"); }

const std::vector<EscapeRow> kRows = {
    {"SlashThroughALink",
     "a name with '/' walks through a link planted under the first part",
     {FileItem(Pwned("lnk/pwn"))},
     {{Plant::kLink, "lnk", "../outside"}},
     "",
     2,
     {"expanding : lnk/pwn ... Cannot make folder : lnk\a\n"}},
    {"SlashAfterABackslashThroughALink",
     "a backslash, then a slash, the link in the second part",
     {FileItem(Pwned("real\\lnk/pwn"))},
     {{Plant::kFolder, "real", ""}, {Plant::kLink, "real/lnk", "../../outside"}},
     "",
     2,
     {"Cannot make folder : real\\lnk\a\n"}},
    {"SlashesOnlyThroughALink",
     "slashes alone, the link in the second part",
     {FileItem(Pwned("real/lnk/pwn"))},
     {{Plant::kFolder, "real", ""}, {Plant::kLink, "real/lnk", "../../outside"}},
     "",
     2,
     {"Cannot make folder : real/lnk\a\n"}},
    {"FolderEntryThroughALink",
     "a folder entry whose path goes through a link",
     {FolderItem("lnk/sub\\.")},
     {{Plant::kLink, "lnk", "../outside"}},
     "",
     2,
     {"Cannot make folder : lnk\a\n"}},
    {"LinkToAFileAnsweredYes",
     "Y for a file that is a link to one outside: never written through",
     {FileItem(Pwned("f.txt"))},
     {{Plant::kLink, "f.txt", "../outside/victim.txt"}},
     "y\n\n",
     2,
     {"File write error.\n"}},
    {"DanglingLink",
     "a link leading nowhere, where the file would go: never followed",
     {FileItem(Pwned("g.txt"))},
     {{Plant::kLink, "g.txt", "../outside/new.txt"}},
     "y\n\n",
     2,
     {"File write error.\n"}},
    {"HardLinkAnsweredYes",
     "Y for a hard link of a file outside: the name is replaced, the file outside kept",
     {FileItem(Pwned("h.txt"))},
     {{Plant::kHardLink, "h.txt", ""}},
     "y\n",
     0,
     {"h.txt already exists. Overwrite? (Y/N) : \aexpanding : h.txt ... end.\n"},
     Cores::kBoth,
     "",
     {"h.txt"}},
    {"ConsoleDevice",
     "CON is the console on Windows",
     {FileItem(Pwned("CON"))},
     {},
     "",
     2,
     {"This file is broken.\n"},
     Cores::kWindowsOnly},
    {"NullDevice",
     "NUL swallows everything",
     {FileItem(Pwned("NUL"))},
     {},
     "",
     2,
     {"This file is broken.\n"},
     Cores::kWindowsOnly},
    {"SerialPort",
     "COM1 went to the serial port",
     {FileItem(Pwned("COM1"))},
     {},
     "",
     2,
     {"This file is broken.\n"},
     Cores::kWindowsOnly},
    {"DeviceWithExtension",
     "con.txt is the console too",
     {FileItem(Pwned("con.txt"))},
     {},
     "",
     2,
     {"This file is broken.\n"},
     Cores::kWindowsOnly},
    {"DeviceFolder",
     "aux as a folder",
     {FileItem(Pwned("d\\aux.c\\x"))},
     {},
     "",
     2,
     {"This file is broken.\n"},
     Cores::kWindowsOnly},
    {"ConsoleOutput",
     "CONOUT$",
     {FileItem(Pwned("CONOUT$"))},
     {},
     "",
     2,
     {"This file is broken.\n"},
     Cores::kWindowsOnly},
    {"SuperscriptPort",
     "COM¹ in code page 1252",
     {FileItem(Pwned("COM\xB9"))},
     {},
     "",
     2,
     {"This file is broken.\n"},
     Cores::kWindowsOnly},
    {"DeviceNamesAreNamesOnLinux",
     "Linux has no devices among names: COM1 is a file",
     {FileItem(Pwned("COM1"))},
     {},
     "",
     0,
     {"expanding : COM1 ... end.\n"},
     Cores::kLinuxOnly,
     "",
     {"COM1"}},
    {"ControlBytesInAName",
     "CR, BEL and ESC of a name show as '?': the line cannot be rewritten",
     {FileItem(Pwned("evil.sh\rexpanding - readme\x07\x1b[2J.txt"))},
     {},
     "",
     -1,
     {"expanding : evil.sh?expanding - readme??[2J.txt ... "}},
};

std::vector<EscapeRow> RunAfterRows() {
  std::vector<EscapeRow> rows;
  for (size_t length : {300, 1000, 4000, 32767}) {
    EscapeRow row{"", "a run-after text of this length is reported, never a crash", {}, {}, "", 0,
                  {}};
    row.Name = "RunAfter" + std::to_string(length);
    row.Entries = {FileItem(LiteralFile("a.txt", "a"))};
    row.RunAfter = std::string(length, 'R');
    row.Shows = {"Couldn't run " + row.RunAfter + "\a\n"};
    row.Made = {"a.txt"};
    rows.push_back(row);
  }
  return rows;
}

std::vector<EscapeRow> AllRows() {
  std::vector<EscapeRow> rows = kRows;
  for (const EscapeRow& r : RunAfterRows()) rows.push_back(r);
  return rows;
}

const std::vector<EscapeRow>& Rows() {
  static const std::vector<EscapeRow> rows = AllRows();
  return rows;
}

struct EscapeParam {
  size_t Row;
  CoreKind Kind;
};

std::vector<EscapeParam> Params() {
  std::vector<EscapeParam> params;
  for (size_t i = 0; i < Rows().size(); ++i) {
    for (CoreKind kind : {CoreKind::kLinux, CoreKind::kWindows32, CoreKind::kWindows64}) {
      if (Rows()[i].Only == Cores::kLinuxOnly && IsWindows(kind)) continue;
      if (Rows()[i].Only == Cores::kWindowsOnly && !IsWindows(kind)) continue;
      params.push_back({i, kind});
    }
  }
  return params;
}

// Everything below a folder: path, and content for files ("->" and the
// target for links).
std::map<std::string, std::string> Listing(const fs::path& root) {
  std::map<std::string, std::string> items;
  if (!fs::exists(root)) return items;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(e.path(), root).string();
    if (e.is_symlink()) {
      items[relative] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      items[relative] = ReadText(e.path());
    } else {
      items[relative] = "(folder)";
    }
  }
  return items;
}

class EscapeE2e : public ::testing::TestWithParam<EscapeParam> {};

TEST_P(EscapeE2e, NothingOutside) {
  const EscapeRow& row = Rows()[GetParam().Row];
  const CoreKind k = GetParam().Kind;
  SKIP_UNLESS_RUNNABLE(k);
  SCOPED_TRACE(row.Exercises);
  Sandbox sandbox(E2ePlace("Escape-" + row.Name + "-" + CoreName(k)));
  const fs::path outside = sandbox.Root() / "outside";
  fs::create_directories(outside);
  WriteText(outside / "victim.txt", "keep");
  for (const Plant& p : row.Plants) {
    const fs::path at = sandbox.Work() / p.Path;
    if (p.What == Plant::kLink) fs::create_symlink(p.Target, at);
    if (p.What == Plant::kHardLink) fs::create_hard_link(outside / "victim.txt", at);
    if (p.What == Plant::kFolder) fs::create_directories(at);
  }
  const auto before = Listing(outside);
  ArchiveParts parts;
  parts.RunAfter = row.RunAfter;
  parts.Payload = PayloadOf(row.Entries);
  RunRequest request;
  request.Input = ForCore(row.Input, k);
  // Nothing a run-after text could name can be started.
  if (!IsWindows(k)) request.Environment = {{"PATH", "/nonexistent"}};
  const RunResult run = RunDistributable(k, sandbox, Distributable(k, parts), request);
  ASSERT_TRUE(run.Started) << Describe(run);
  EXPECT_FALSE(run.TimedOut) << Describe(run);
  EXPECT_EQ(run.Signal, 0) << Describe(run);
  if (row.ExitCode >= 0) EXPECT_EQ(run.ExitCode, row.ExitCode) << Describe(run);
  EXPECT_TRUE(run.ExitCode >= 0 && run.ExitCode <= 2) << Describe(run);
  for (const std::string& shown : row.Shows)
    EXPECT_NE(run.Output.find(ForCore(shown, k)), std::string::npos) << Visible(shown) << "\n"
                                                                     << Describe(run);
  EXPECT_EQ(Listing(outside), before) << "something outside was written, replaced or removed";
  for (const auto& e : fs::directory_iterator(sandbox.Root())) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "work" || n == "outside") << "made beside the folder: " << n;
  }
  for (const std::string& made : row.Made)
    EXPECT_EQ(ReadText(sandbox.Work() / made), made == "a.txt" ? "a" : "PWNED") << made;
  if (row.Made.empty() && row.ExitCode > 0) {
    // A refused entry leaves no file of its own behind.
    for (const auto& [path, content] : Listing(sandbox.Work())) EXPECT_NE(content, "PWNED") << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, EscapeE2e, ::testing::ValuesIn(Params()), [](const auto& info) {
  return std::string(Rows()[info.param.Row].Name) + "_" + CoreName(info.param.Kind);
});

}  // namespace
