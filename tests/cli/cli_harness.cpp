// varnow through the tests' process runner, and the tree comparison used by
// the round trips.
#include "cli_harness.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

// Puts program in front of args to form the argument list. The environment string is split at its
// first '=' only, so "A=b=c" sets A to "b=c". A string with no '=', including the empty default,
// adds no variable.
RunResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdinText, const fs::path& cwd,
                     const std::string& environment) {
  RunRequest request;
  request.Argv = {program};
  request.Argv.insert(request.Argv.end(), args.begin(), args.end());
  // An empty cwd is passed on as an empty Folder. Any other cwd is made absolute against the
  // test's own current folder before the request is built.
  request.Folder = cwd.empty() ? std::string() : fs::absolute(cwd).string();
  request.Input = stdinText;
  request.TimeoutMs = 300000;  // far above any run here, even sanitized
  // For example "LANG=C" splits at index 4 into the name "LANG" and the value "C".
  if (size_t at = environment.find('='); at != std::string::npos)
    request.Environment = {{environment.substr(0, at), environment.substr(at + 1)}};
  return RunProgram(request);
}

RunResult RunVarnow(const std::vector<std::string>& args, const std::string& stdinText,
                    const fs::path& cwd, const std::string& environment) {
  // On the Windows path the loader is the program that gets run. The tool's path becomes its first
  // argument, and the caller's args follow it unchanged.
  if (IsWindowsTool()) {
    std::vector<std::string> withTool = {getenv("VARNOW_TEST_TOOL")};
    withTool.insert(withTool.end(), args.begin(), args.end());
    // A case that fails is run once more by windows_tool_test.sh, which
    // names it: a Wine run gone wrong without a word stays in sight.
    return RunCommand(getenv("VARNOW_TEST_LOADER"), withTool, stdinText, cwd, environment);
  }
  return RunCommand(VARNOW_BINARY, args, stdinText, cwd, environment);
}

RunResult RunVarnowWithSeams(const std::vector<std::string>& args, const fs::path& cwd,
                             const std::string& environment) {
  // Standard input is always empty here. Only the tool path differs from RunVarnow's.
  if (IsWindowsTool()) {
    std::vector<std::string> withTool = {getenv("VARNOW_TEST_SEAMS_TOOL")};
    withTool.insert(withTool.end(), args.begin(), args.end());
    return RunCommand(getenv("VARNOW_TEST_LOADER"), withTool, "", cwd, environment);
  }
  return RunCommand(VARNOW_SEAMS_BINARY, args, "", cwd, environment);
}

// Both variables must be set. With only one of them set, the native binaries are run.
bool IsWindowsTool() {
  return getenv("VARNOW_TEST_TOOL") != nullptr && getenv("VARNOW_TEST_LOADER") != nullptr;
}

// Access and write time both get the same value. A flags value of 0 makes utimensat follow a
// symbolic link at path, and any failure becomes an exception.
void SetTimes(const fs::path& path, int64_t seconds, int64_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = static_cast<long>(nanoseconds);
  times[1] = times[0];
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set times of " + path.string());
}

// Folders get only their kind. For a file the nanosecond time is seconds * 10^9 + nanoseconds, so
// 2 s and 5 ns give 2000000005. Sorting by relative path makes the result independent of the order
// in which the folder is walked.
std::vector<std::pair<std::string, TreeItem>> ReadTree(const fs::path& root) {
  std::vector<std::pair<std::string, TreeItem>> items;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    TreeItem item;
    item.IsFolder = e.is_directory();
    if (!item.IsFolder) {
      item.Data = ReadFile(e.path());
      struct stat st;
      stat(e.path().c_str(), &st);
      item.LastWriteNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    items.emplace_back(fs::relative(e.path(), root).string(), std::move(item));
  }
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return items;
}

// Looks up each expected item among the actual ones and checks kind, then bytes, then time. It
// erases every match, so what is left over was never expected. The leftover reported is the
// smallest name in map order.
std::string CompareTrees(const fs::path& expected, const fs::path& actual) {
  auto want = ReadTree(expected);
  auto got = ReadTree(actual);
  std::map<std::string, const TreeItem*> gotByName;
  // The pointers stay valid because got is not changed after this point.
  for (const auto& [name, item] : got) gotByName[name] = &item;
  for (const auto& [name, item] : want) {
    auto it = gotByName.find(name);
    if (it == gotByName.end()) return "missing: " + name;
    if (it->second->IsFolder != item.IsFolder) return "kind differs: " + name;
    if (it->second->Data != item.Data) return "bytes differ: " + name;
    if (it->second->LastWriteNs != item.LastWriteNs)
      return "last-write time differs: " + name + " (" + std::to_string(item.LastWriteNs) + " vs " +
             std::to_string(it->second->LastWriteNs) + ")";
    gotByName.erase(it);
  }
  if (!gotByName.empty()) return "unexpected: " + gotByName.begin()->first;
  return "";
}
