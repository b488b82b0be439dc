// The recipient at a real console. The Windows cores under Wine on a
// pseudo-terminal, in a Western and a Cyrillic locale (ANSI code pages 1252
// and 1251, the console's 437 and 866): the comment and names come out as
// the characters they are, and a password with letters beyond ASCII typed
// on the console is accepted; through pipes the bytes stay as they are. And
// the Linux core as the controlling process of its terminal: what it starts
// after expanding outlives the terminal.
#include <gtest/gtest.h>
#include <locale.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "e2e_archives.h"
#include "e2e_case.h"

namespace {

namespace fs = std::filesystem;

struct ConsoleCase {
  const char* Name;
  const char* Locale;      // Wine's locale: its ANSI and console code pages
  std::string Comment;     // in the ANSI code page
  std::string FileName;    // in the ANSI code page
  std::string Password;    // in the ANSI code page; empty: not protected
  std::string Typed;       // UTF-8, as the terminal sends it
  std::string Shows;       // UTF-8, what the terminal must show
  std::string NameOnDisk;  // UTF-8
};

const ConsoleCase kCases[] = {
    {"Western", "C.UTF-8", "Bienvenue \x97 caf\xE9 \xE0 5 \x80", "f\\caf\xE9.txt", "", "",
     "Bienvenue — café à 5 €\nexpanding : f\\café.txt ... end.", "f/café.txt"},
    {"Cyrillic", "ru_RU.UTF-8", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0",
     "g\\\xCF\xF0\xE8\xE2\xE5\xF2.txt", "", "", "Привет, мир\nexpanding : g\\Привет.txt ... end.",
     "g/Привет.txt"},
    {"WesternPassword", "C.UTF-8", "", "a.txt", "caf\xE9", "café\r",
     "Password : \nexpanding : a.txt ... end.", "a.txt"},
    {"CyrillicPassword", "ru_RU.UTF-8", "", "a.txt", "\xEF\xE0\xF0\xEE\xEB\xFC", "пароль\r",
     "Password : \nexpanding : a.txt ... end.", "a.txt"},
};

void PrintTo(const ConsoleCase& c, std::ostream* out) { *out << c.Name; }

bool LocaleKnown(const char* name) {
  locale_t l = newlocale(LC_CTYPE_MASK, name, nullptr);
  if (l != nullptr) freelocale(l);
  return l != nullptr;
}

Bytes Build(const ConsoleCase& c, CoreKind k) {
  ArchiveParts parts;
  parts.Comment = c.Comment;
  if (!c.Password.empty()) {
    parts.Protected = true;
    parts.Password = c.Password;
  }
  parts.Payload = PayloadOf({FileItem(LiteralFile(c.FileName, "content"))});
  return Distributable(k, parts);
}

// What a terminal shows: Wine's console moves the cursor forward for blanks
// it does not write, adds other cursor sequences, and ends lines with CR LF.
std::string Shown(std::string text) {
  std::smatch forward;
  while (std::regex_search(text, forward, std::regex("\x1b\\[([0-9]*)C")))
    text.replace(forward.position(0), forward.length(0),
                 std::string(forward[1].length() > 0 ? std::stoul(forward[1]) : 1, ' '));
  text = std::regex_replace(text, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
  std::erase(text, '\r');
  return text;
}

using ConsoleParam = std::tuple<ConsoleCase, CoreKind>;

class ConsoleE2e : public ::testing::TestWithParam<ConsoleParam> {};

TEST_P(ConsoleE2e, CharactersAsTheyAre) {
  const auto& [c, k] = GetParam();
  SKIP_UNLESS_RUNNABLE(k);
  if (!LocaleKnown(c.Locale))
    GTEST_SKIP() << "the locale " << c.Locale << " is not installed (scripts/setup makes it)";
  Sandbox sandbox(E2ePlace(std::string("Console-") + c.Name + "-" + CoreName(k)));
  RunRequest request;
  request.Terminal = true;
  request.Mode = InputMode::kKeepOpen;
  request.TimeoutMs = 60000;
  request.Environment = {{"LC_ALL", c.Locale}};
  std::string typed = c.Typed;
  request.Respond = [typed](const std::string& output) mutable {
    if (typed.empty() || Shown(output).find("Password : ") == std::string::npos)
      return std::string();
    // Wine's console takes the terminal's input from when it reads, a
    // moment after the prompt shows: keys typed sooner are dropped.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return std::exchange(typed, std::string());
  };
  const RunResult r = RunDistributable(k, sandbox, Build(c, k), request);
  EXPECT_EQ(r.ExitCode, 0) << Describe(r);
  EXPECT_NE(Shown(r.Output).find(c.Shows), std::string::npos) << "the terminal showed:\n"
                                                              << Shown(r.Output);
  EXPECT_EQ(ReadText(sandbox.Work() / c.NameOnDisk), "content");
}

// Through pipes nothing is converted: the comment's bytes come out as
// stored, and the password's bytes are compared as they come.
TEST_P(ConsoleE2e, PipesKeepTheBytes) {
  const auto& [c, k] = GetParam();
  SKIP_UNLESS_RUNNABLE(k);
  if (!LocaleKnown(c.Locale))
    GTEST_SKIP() << "the locale " << c.Locale << " is not installed (scripts/setup makes it)";
  Sandbox sandbox(E2ePlace(std::string("Pipes-") + c.Name + "-" + CoreName(k)));
  RunRequest request;
  request.Environment = {{"LC_ALL", c.Locale}};
  request.Input = c.Password.empty() ? "" : c.Password + "\r\n";
  const RunResult r = RunDistributable(k, sandbox, Build(c, k), request);
  EXPECT_EQ(r.ExitCode, 0) << Describe(r);
  const std::string name = c.FileName;
  const std::string expected = (c.Comment.empty() ? "" : c.Comment + "\r\n") +
                               (c.Password.empty() ? "" : "Password : ") + "expanding : " + name +
                               " ... end.\r\n";
  EXPECT_EQ(Visible(r.Output), Visible(Banner(k) + expected));
}

INSTANTIATE_TEST_SUITE_P(Windows, ConsoleE2e,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(CoreKind::kWindows32,
                                                              CoreKind::kWindows64)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) + "_" +
                                  CoreName(std::get<1>(info.param));
                         });

// The core as the controlling process of its terminal, which goes when the
// core ends (a terminal window closed, ssh -t): the program it started must
// not go with it.
TEST(RunAfterE2e, OutlivesTheTerminal_Linux) {
  Sandbox sandbox(E2ePlace("RunAfterTerminal-Linux"));
  ArchiveParts parts;
  parts.RunAfter = "later.sh";
  parts.Payload = PayloadOf(
      {FileItem(LiteralFile("later.sh", "#!/bin/sh\nsleep 1\nprintf ran > marker.txt\n"))});
  RunRequest request;
  request.Terminal = true;
  request.TimeoutMs = 20000;
  const RunResult r =
      RunDistributable(CoreKind::kLinux, sandbox, Distributable(CoreKind::kLinux, parts), request);
  ASSERT_EQ(r.ExitCode, 0) << Describe(r);
  EXPECT_TRUE(WaitForFile(sandbox, "marker.txt", 8000))
      << "the run-after program ended with the core's terminal";
}

}  // namespace
