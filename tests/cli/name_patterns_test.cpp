// The tool's own glob matcher, which Windows needs, held to the C library's
// fnmatch on Linux: a table of the forms users write, then random patterns.
#include "common/name_patterns.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Flags 0 means '/' and a leading '.' are ordinary characters and backslash escapes; any nonzero
// return from fnmatch, an error included, counts as no match.
bool Reference(const std::string& pattern, const std::string& text) {
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

TEST(GlobMatches, AgreesWithFnmatchOnTheUsualForms) {
  const char* patterns[] = {"*.o",   "build", "src/*",  "*/tmp/*", "?.txt",        "[abc]*",
                            "[!a]*", "[^a]*", "[a-c]x", "[]]",     "[!]]",         "\\*star",
                            "a\\",   "[",     "[a",     "*[0-9]",  "[[:digit:]]*", "[[:alpha:]_]*",
                            "**",    "",      "a*b*c",  "*.[ch]",  "[z-a]"};
  const char* texts[] = {"main.o", "build", "src/a/b", "x/tmp/y", "a.txt", "ab.txt", "bcd",
                         "]",      "x",     "*star",   "a\\",     "[",     "[a",     "file9",
                         "9lives", "_x",    "",        "abc",     "a/b/c", "x.h",    "m"};
  // Every pattern meets every text, 23 × 21 = 483 pairs, and EXPECT keeps going so that every
  // disagreement is reported.
  for (const char* p : patterns)
    for (const char* t : texts)
      EXPECT_EQ(GlobMatches(p, t), Reference(p, t)) << "pattern '" << p << "', text '" << t << "'";
}

TEST(GlobMatches, AgreesWithFnmatchOnRandomPatterns) {
  // A fixed seed makes a failing pattern and text come back on every run.
  std::mt19937 random(7);
  // Both alphabets are dense in bracket, escape and negation characters, so random strings often
  // reach the matcher's edge cases.
  const std::string patternBytes = "ab*?[]!^-\\/.:", textBytes = "ab/.-]^!\\[";
  auto make = [&](const std::string& alphabet, size_t most) {
    // The length is drawn from 0 to most inclusive, so empty patterns and texts occur; with most 7
    // it is 0 to 7.
    std::string s(random() % (most + 1), ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  for (int i = 0; i < 50000; ++i) {
    const std::string p = make(patternBytes, 7), t = make(textBytes, 6);
    // ASSERT stops at the first disagreement, so one fault cannot flood 50000 trials of output.
    ASSERT_EQ(GlobMatches(p, t), Reference(p, t)) << "pattern '" << p << "', text '" << t << "'";
  }
}

}  // namespace
