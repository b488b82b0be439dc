// The console's input operations on the fake, where only a carriage return
// ends an input line: read line, read answer character and wait for Enter,
// with CR LF, lone CR, lone LF, Ctrl-Z and the end of input; and the holding
// of output, with the moments the core lets it show.
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archive_builder.h"
#include "expander/expander_state.h"
#include "fake_platform.h"
#include "platform/console_hold.h"
#include "stream_builder.h"

namespace {

// Runs ops over input: L reads a line, A an answer character, W waits for
// Enter. Each result is the line, the answer (CR as "\r", end of input as
// "^Z") or "-" for a wait.
std::vector<std::string> Script(const std::string& input, const std::string& ops,
                                int32_t capacity = 64) {
  ResetFake();
  ResetExpanderState();
  Fake().Input = input;
  std::vector<std::string> results;
  std::vector<char> line(static_cast<size_t>(capacity));
  for (char op : ops) {
    if (op == 'L') {
      int32_t n = ReadLine(line.data(), capacity);
      results.push_back(n < 0 ? "<too long>" : std::string(line.data(), static_cast<size_t>(n)));
    } else if (op == 'A') {
      int32_t c = ReadAnswerChar();
      results.push_back(c == kEndOfInput ? "^Z" : std::string(1, static_cast<char>(c)));
    } else {
      WaitForEnter();
      results.push_back("-");
    }
  }
  return results;
}

struct ConsoleCase {
  const char* What;
  std::string Input;
  std::string Ops;
  std::vector<std::string> Results;
};

class ConsoleInputTest : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleInputTest, ReadsAsTheConventionsSay) {
  const ConsoleCase& c = GetParam();
  EXPECT_EQ(Script(c.Input, c.Ops), c.Results) << c.What;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleInputTest,
    testing::Values(
        ConsoleCase{"CR LF lines", "abc\r\ndef\r\n", "LLL", {"abc", "def", ""}},
        ConsoleCase{"lone CR ends a line", "abc\rdef\r", "LL", {"abc", "def"}},
        ConsoleCase{"lone LF is an ordinary character", "a\nb\nc\r\nd", "LL", {"a\nb\nc", "d"}},
        ConsoleCase{"only one LF after a CR belongs to it", "a\r\n\nb\r\n", "LL", {"a", "\nb"}},
        ConsoleCase{"empty lines", "\r\n\r\nx\r\n", "LLL", {"", "", "x"}},
        ConsoleCase{"CR CR is two lines", "a\r\rb", "LLL", {"a", "", "b"}},
        ConsoleCase{"no trimming of blanks", "  pass word \r\n", "L", {"  pass word "}},
        ConsoleCase{"Ctrl-Z ends the input for good",
                    "ab\x1a"
                    "cd\r\n",
                    "LLA",
                    {"ab", "", "^Z"}},
        ConsoleCase{"end of input is sticky", "", "LAAW", {"", "^Z", "^Z", "-"}},
        ConsoleCase{
            "answer takes the first character, drops the line", "yes\r\nno\r\n", "AA", {"y", "n"}},
        ConsoleCase{
            "empty answer line also drops the next line", "\r\nzzz\r\nN\r\n", "AA", {"\r", "N"}},
        ConsoleCase{"answer without line end at the end", "y", "AA", {"y", "^Z"}},
        ConsoleCase{"wait drops the rest of the line", "rest\r\nnext\r\n", "WL", {"-", "next"}},
        ConsoleCase{"wait on an empty line", "\r\nnext", "WL", {"-", "next"}},
        ConsoleCase{"wait does not stop at a lone LF", "a\nb\r\nc", "WL", {"-", "c"}}),
    [](const testing::TestParamInfo<ConsoleCase>& info) {
      return "Case" + std::to_string(info.index);
    });

TEST(ConsoleInput, LineLongerThanTheBufferIsConsumedWholeAndFlagged) {
  std::string longLine(100, 'x');
  EXPECT_EQ(Script(longLine + "\r\nnext\r\n", "LL", 64),
            (std::vector<std::string>{"<too long>", "next"}));
  // 63 characters and the zero fit exactly.
  std::string fits(63, 'y');
  EXPECT_EQ(Script(fits + "\r\n", "L", 64), (std::vector<std::string>{fits}));
  EXPECT_EQ(Script(fits + "z\r\n", "L", 64), (std::vector<std::string>{"<too long>"}));
}

// The gathering both backends do: pieces held in order and handed on whole
// when the hold is full or released; a piece larger than the hold goes out
// at once, after what is held; nothing goes out for an empty hold.
TEST(ConsoleHolding, PiecesGoOutWholeAndInOrder) {
  struct Row {
    const char* What;
    std::vector<std::string> Steps;     // a piece to write, or "|" to release
    std::vector<std::string> Expected;  // the raw writes
  };
  const std::string big(5000, 'b'), fill(4000, 'f');
  const Row rows[] = {
      {"gathered until released", {"a", "bc", "|"}, {"abc"}},
      {"nothing held, nothing written", {"|", "|"}, {}},
      {"a piece that does not fit sends what is held first",
       {fill, "0123456789" + fill, "|"},
       {fill, "0123456789" + fill}},
      {"a piece larger than the hold goes at once, after what is held",
       {"x", big, "y", "|"},
       {"x", big, "y"}},
      {"exactly full stays held", {std::string(4096, 'z')}, {}},
  };
  static std::vector<std::string>* sent;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    std::vector<std::string> writes;
    sent = &writes;
    auto raw = [](const void* data, int32_t count) {
      sent->emplace_back(static_cast<const char*>(data), static_cast<size_t>(count));
    };
    ConsoleHold hold{};
    for (const std::string& step : row.Steps) {
      if (step == "|") {
        ReleaseConsole(hold, raw);
      } else {
        HoldConsole(hold, step.data(), static_cast<int32_t>(step.size()), raw);
      }
    }
    EXPECT_EQ(writes, row.Expected);
  }
}

// What the core lets the console show, and when: each file's line before
// the file is decoded, which may take long (the backends themselves release
// what they hold before a read, a launch and the exit).
TEST(ConsoleHolding, EachFileLineShowsBeforeTheFileIsDecoded) {
  ResetFake();
  Fake().Items["b"].Data = {'o', 'l', 'd'};
  Bytes payload;
  for (const char* name : {"a", "b"})
    AppendFileEntry(payload,
                    FileEntryFields{.Name = name, .FileSize = 1, .Data = LiteralStream({'x'})});
  ASSERT_EQ(RunOnFake(PayloadArchive(payload), "y\r\n"), 0);
  const std::string& out = Fake().Output;
  auto flushedAt = [&](const std::string& text) {
    const size_t at = out.find(text);
    return at != std::string::npos &&
           std::count(Fake().Flushes.begin(), Fake().Flushes.end(), at + text.size()) > 0;
  };
  EXPECT_TRUE(flushedAt("expanding : a ... ")) << out;
  EXPECT_TRUE(flushedAt("expanding : b ... ")) << out;
}

}  // namespace
