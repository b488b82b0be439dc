// Nothing outside the folder while a second process swaps folders of the
// destination for links to outside/ and back, as fast as it can, beside the
// real core: the core expands the same archive again and again for a bounded
// time, and after each run outside/ must still be empty. A core that checks
// a folder and then opens a path through it loses this race now and then;
// one that walks from folders it holds never does.
//
// On Linux the adversary is a thread of this test. For a Windows core it is
// what Windows lets a second Windows program do: folder_swapper.exe moves a
// folder aside (which Windows' sharing rules may refuse), and while it is
// away this test's thread puts a link at its name, since Wine makes no links
// for a Windows program, and takes it off so that the folder can come back.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e_archives.h"
#include "e2e_case.h"

namespace {

namespace fs = std::filesystem;

// The folders swapped, below the run's folder, and their links' targets.
const std::pair<const char*, const char*> kSwapped[] = {{"d", "../outside"},
                                                        {"d/s1", "../../outside"}};

// Many small files two folders down, so that the core opens paths through
// the swapped folders all the time.
Bytes ManyFiles(CoreKind k) {
  std::vector<EntryItem> items;
  // Under Wine a run is mostly the start of the process: there the
  // archive is larger, so that the second program has time to act.
  const int files = IsWindows(k) ? 600 : 120;
  for (int i = 0; i < files; ++i) {
    const std::string n = std::to_string(i);
    items.push_back(FileItem(LiteralFile("d\\s" + std::to_string(i % 3) + "\\f" + n, "file " + n)));
  }
  return Entries(k, items);
}

bool Exists(const fs::path& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The adversary's part in this process, until stop: on Linux the whole swap,
// for a Windows core the links while folder_swapper.exe has a folder away.
void Swap(bool windows, const fs::path& work, const std::atomic<bool>& stop,
          std::atomic<int>& swaps) {
  while (!stop) {
    for (const auto& [folder, target] : kSwapped) {
      const fs::path path = work / folder, away = work / (std::string(folder) + ".away");
      if (windows ? !Exists(away) || Exists(path) : rename(path.c_str(), away.c_str()) != 0) {
        std::this_thread::yield();
        continue;
      }
      if (symlink(target, path.c_str()) == 0) ++swaps;
      if (windows) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::yield();
      unlink(path.c_str());
      if (!windows) rename(away.c_str(), path.c_str());
    }
  }
}

class RaceE2e : public ::testing::TestWithParam<CoreKind> {};

TEST_P(RaceE2e, NothingOutsideWhileFoldersBecomeLinks) {
  const CoreKind k = GetParam();
  SKIP_UNLESS_RUNNABLE(k);
  Sandbox sandbox(E2ePlace(std::string("Race-") + CoreName(k)));
  const fs::path work = sandbox.Work(), outside = sandbox.Root() / "outside";
  fs::create_directories(outside);
  const Bytes file = ManyFiles(k);

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] { Swap(IsWindows(k), work, stop, swaps); });
  RunRequest windowsSwapper;
  RunResult windowsSwapped;
  std::thread windowsRun;
  const fs::path stopFile = sandbox.Root() / "stop-swapping";
  if (IsWindows(k)) {
    windowsSwapper.Argv = {
        k == CoreKind::kWindows64 ? VARNOW_E2E_SWAPPER64_EXE : VARNOW_E2E_SWAPPER32_EXE,
        "..\\stop-swapping"};
    windowsSwapper.Folder = work.string();
    windowsSwapper.TimeoutMs = 110000;
    UnderWine(k, windowsSwapper);
    windowsRun = std::thread([&] { windowsSwapped = RunProgram(windowsSwapper); });
  }

  // Long enough for thousands of runs of the Linux core and dozens under
  // Wine; bounded, as every test here is.
  const auto limit = std::chrono::seconds(IsWindows(k) ? 40 : 15);
  const auto start = std::chrono::steady_clock::now();
  int runs = 0, escapes = 0, stopped = 0, loaderFaults = 0;
  while (std::chrono::steady_clock::now() - start < limit) {
    // What the last run made goes; the swapping goes on meanwhile.
    for (int tries = 0; tries < 100; ++tries) {
      std::error_code ignored;
      for (const auto& e : fs::directory_iterator(work, ignored)) fs::remove_all(e.path(), ignored);
      if (fs::is_empty(work, ignored)) break;
    }
    RunRequest request;
    request.Input = ForCore("\n", k);
    const RunResult run = RunDistributable(k, sandbox, file, request);
    ++runs;
    // Wine's own loader may fail its exit checks after the core has ended
    // (ld.so's "Inconsistency detected", exit 127); what was written still
    // counts below.
    const bool loaderFault =
        IsWindows(k) && run.ExitCode == 127 &&
        run.Errors.find("Inconsistency detected by ld.so") != std::string::npos;
    loaderFaults += loaderFault;
    if (!run.Started || run.TimedOut || !(run.ExitCode == 0 || run.ExitCode == 2 || loaderFault)) {
      // Not an assertion: the swapping threads must be stopped and joined.
      ADD_FAILURE() << Describe(run);
      break;
    }
    stopped += run.ExitCode == 2;
    if (!fs::is_empty(outside)) {
      ++escapes;
      for (const auto& e : fs::recursive_directory_iterator(outside))
        ADD_FAILURE() << "written outside in run " << runs << ": " << e.path();
      for (const auto& e : fs::directory_iterator(outside)) fs::remove_all(e.path());
    }
  }
  stop = true;
  swapper.join();
  if (windowsRun.joinable()) {
    WriteText(stopFile, "");
    windowsRun.join();
    swaps += atoi(windowsSwapped.Output.c_str());
  }
  // The race must have been run for real: runs, and swaps during them.
  EXPECT_GT(runs, IsWindows(k) ? 5 : 200);
  EXPECT_GT(swaps, IsWindows(k) ? 10 : runs);
  EXPECT_EQ(escapes, 0);
  printf("%s: %d runs, %d swaps, %d runs stopped by one, %d escapes, %d Wine loader faults\n",
         CoreName(k), runs, swaps.load(), stopped, escapes, loaderFaults);
}

INSTANTIATE_TEST_SUITE_P(Cores, RaceE2e,
                         ::testing::Values(CoreKind::kLinux, CoreKind::kWindows32,
                                           CoreKind::kWindows64),
                         [](const auto& info) { return std::string(CoreName(info.param)); });

}  // namespace
