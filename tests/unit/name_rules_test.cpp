// A property of the names every reader accepts: resolved as the system
// resolves a path, each stays inside the folder it is expanded in and names
// a plain item there. The resolvers below are written from how Linux and
// Windows take paths, not from the rule, and random names of the letters
// that matter are thrown at both.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "entries/entry_records.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// Windows drops the dots and blanks that end a part, and reads a part whose
// name before the first dot (blanks dropped) is a device as that device,
// in any folder.
bool IsWindowsDevice(const std::string& part) {
  std::string stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  stem = Upper(stem);
  static const std::vector<std::string> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const std::string& d : kNames)
    if (stem == d) return true;
  if ((stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0)) {
    const std::string n = stem.substr(3);
    if (n.size() == 1 &&
        ((n[0] >= '0' && n[0] <= '9') || n == "\xB9" || n == "\xB2" || n == "\xB3"))
      return true;
    if (n == "\xC2\xB9" || n == "\xC2\xB2" || n == "\xC2\xB3") return true;
  }
  return false;
}

// Where the system would take the name: depth below the folder of each
// step, and whether the last part is a plain name there. False when it
// leaves the folder, starts at a root or drive, or names a device or a
// stream.
bool StaysInside(const std::string& name, bool windows) {
  std::string path = name;
  // A folder entry names the folder before its closing "\.".
  if (path.size() >= 2 && path.compare(path.size() - 2, 2, "\\.") == 0)
    path.resize(path.size() - 2);
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return false;
  if (windows && path.find(':') != std::string::npos) return false;
  int depth = 0;
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    const bool end = i == path.size();
    if (!end && path[i] != '/' && !(path[i] == '\\')) {
      part += path[i];
      continue;
    }
    std::string taken = part;
    if (windows) {
      while (!taken.empty() && (taken.back() == '.' || taken.back() == ' ')) taken.pop_back();
      if (taken.empty() && !part.empty())
        taken = part.find_first_not_of('.') == std::string::npos
                    ? part.substr(0, std::min<size_t>(part.size(), 2))
                    : "";
      if (IsWindowsDevice(part)) return false;
    }
    if (taken == "..") {
      if (--depth < 0) return false;
    } else if (taken.empty() || taken == ".") {
      // The system skips it, or the name means the folder itself: either
      // way the entry is not the item it says it is.
      if (end || taken.empty()) return false;
    } else {
      ++depth;
    }
    part.clear();
  }
  return depth >= 1;
}

TEST(NameRules, EveryAcceptedNameStaysInside) {
  // The letters that matter to paths, and a few that do not.
  const std::vector<std::string> pieces = {"a",   "b",   ".",    "..",   "\\",  "/",    ":",    " ",
                                           "CON", "nul", "com",  "1",    "0",   "\xB9", "\xC2", "$",
                                           "IN",  "lpt", "aux ", ".txt", "out", "x."};
  std::mt19937 random(20261213);
  int accepted[2] = {0, 0};
  for (int round = 0; round < 200000; ++round) {
    std::string name;
    const int count = 1 + static_cast<int>(random() % 7);
    for (int i = 0; i < count; ++i) name += pieces[random() % pieces.size()];
    if (random() % 8 == 0) name += "\\.";
    for (bool windows : {false, true}) {
      if (!IsSafeNameFor(name.data(), static_cast<int32_t>(name.size()), windows)) continue;
      ++accepted[windows];
      ASSERT_TRUE(StaysInside(name, windows))
          << (windows ? "Windows" : "Linux") << " rules accept '" << name << "'";
    }
  }
  // Both rule sets let plenty through: the property was tested, not dodged.
  EXPECT_GT(accepted[0], 20000);
  EXPECT_GT(accepted[1], 10000);
}

// The other way round: names made only of plain parts are never refused.
TEST(NameRules, PlainNamesAreAccepted) {
  std::mt19937 random(7);
  const std::string letters = "abcXYZ019-_ .";
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    const int parts = 1 + static_cast<int>(random() % 4);
    for (int p = 0; p < parts; ++p) {
      if (p > 0) name += random() % 2 ? "\\" : "/";
      std::string part = "f";  // never a device, never only dots
      for (int i = static_cast<int>(random() % 6); i > 0; --i)
        part += letters[random() % letters.size()];
      part += "z";  // never ends in a dot or blank
      name += part;
    }
    for (bool windows : {false, true})
      ASSERT_TRUE(IsSafeNameFor(name.data(), static_cast<int32_t>(name.size()), windows)) << name;
  }
}

}  // namespace
