// End to end, on both real cores: entries become folders and files with
// their times, the overwrite dialogue, names that would leave the current
// folder, a damaged block, the password, the reference history bound to each
// core's own bytes, and run-after after a real expansion.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_archives.h"
#include "e2e_case.h"
#include "test_bytes.h"

namespace {

// Expected texts are written once with '\n' and include the bell '\a' the core prints; the rows
// build their expected output from these pieces.
const char kBroken[] = "This file is broken.\nPress Enter key.\a\n";
// Printed when A.TXT already exists. The overwrite rows feed Y, N, empty and other lines to this
// prompt.
const char kAsk[] = "A.TXT already exists. Overwrite? (Y/N) : \a";
const char kExpandedAbab[] = "expanding : A.TXT ... end.\n";
const char kSkippedAbab[] = "skipping : A.TXT\n";

// A.TXT as AbabEntry writes it: the content ABABABAB, not a folder, with file time
// 0x01D0000000000000 for both times. These are the bytes 00 00 00 00 00 00 D0 01 of the
// hand-written entry, low byte first.
ExpectedItem AbabWritten() {
  return {"A.TXT", false, "ABABABAB", 0x01D0000000000000ull, 0x01D0000000000000ull};
}

// The one-file distributable that most overwrite rows share.
Bytes Abab(CoreKind k) { return Entries(k, {FileItem(AbabEntry("A.TXT"))}); }

// The one-entry distributable written out byte by byte after the core.
Bytes OneEntryByHand(CoreKind k) {
  // Starts from the core's 20480 bytes, so the archive below begins right after them.
  Bytes file = CoreBytes(k);
  // OriginalSize 0x5031 is 20529, the length of the whole distributable: the 20480 core bytes plus
  // the 49 bytes listed here.
  const Bytes archive = {0x31, 0x50, 0x00, 0x00,                          // OriginalSize 20529
                         0x00,                                            // empty comment
                         0x00,                                            // empty run-after text
                         0x00,                                            // not protected
                         0x41, 0x2E, 0x54, 0x58, 0x54, 0x00,              // the name A.TXT
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x01,  // creation time
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x01,  // last-access time
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x01,  // last-write time
                         0x08, 0x00, 0x00, 0x00,                          // FileSize 8
                         0x00,                                            // RefBack: no reference
                         0xAE, 0x5D, 0xAC, 0xB3, 0x0A,                    // the compressed data
                         0x5A, 0xF4};  // the block's check, high byte first
  file.insert(file.end(), archive.begin(), archive.end());
  // The test builder must agree with the hand-written bytes.
  EXPECT_EQ(file, Abab(k)) << "the archive builder differs from the hand-written bytes";
  return file;
}

// Three files, the third large enough to span many blocks and to be flushed
// twice before the damaged block is reached; one data byte of the last block
// but one flipped, far inside the third file's data.
Bytes DamagedThirdFile(CoreKind k) {
  // The third file's 120000 bytes of generated text make the archive run over many 4098-byte
  // blocks.
  std::vector<EntryItem> items = {
      FileItem(LiteralFile("F1.TXT", "first")), FileItem(LiteralFile("F2.TXT", "second")),
      FileItem(LiteralFile("F3.TXT", AsText(test_bytes::Text(120000, 3))))};
  Bytes file = Entries(k, items);
  // The first block starts after the core and seven header bytes: four of size, then comment,
  // run-after text and protection flag, as in OneEntryByHand.
  const size_t firstBlock = 20480 + 7;
  // Rounds up, so a short last block counts. For example, 49000 bytes after firstBlock give (49000
  // + 4097) / 4098 = 12 blocks.
  size_t blocks = (file.size() - firstBlock + 4097) / 4098;
  // A non-fatal check: with fewer blocks, the flipped byte would not lie far inside the third
  // file.
  EXPECT_GE(blocks, 12u) << "the third file must span many blocks";
  // Block index blocks - 2 is the last block but one, and 100 bytes into it falls in its data.
  // With 12 blocks this is block 10, at firstBlock + 40980 + 100.
  file[firstBlock + (blocks - 2) * 4098 + 100] ^= 0x01;
  return file;
}

// The same three files, with the check bytes of the last block changed.
Bytes DamagedLastCheck(CoreKind k) {
  // The same two small files, with a third of 20000 bytes.
  Bytes file = Entries(
      k, {FileItem(LiteralFile("F1.TXT", "first")), FileItem(LiteralFile("F2.TXT", "second")),
          FileItem(LiteralFile("F3.TXT", AsText(test_bytes::Text(20000, 4))))});
  // More than 20487 + 2 * 4098 bytes means at least three blocks, so the changed check belongs to
  // a block that follows others.
  EXPECT_GT(file.size(), 20487u + 2 * 4098) << "the last block must not be the first";
  // The last byte of the file is the second of the last block's two check bytes, the low one.
  // Flipping its top bit leaves the data intact and changes only the check.
  file[file.size() - 1] ^= 0x80;
  return file;
}

// The protected rows pass "Secret7", whose seven characters give the cycle the comment below
// relies on; the comment text varies by row.
Bytes Protected(CoreKind k, const std::string& password, const std::string& comment) {
  ArchiveParts parts;
  parts.Comment = comment;
  parts.Protected = true;
  parts.Flag = 0x5A;
  parts.Password = password;
  // The second file spans several blocks, where the password cycle must run
  // on across the boundaries (4096 is no multiple of 7).
  parts.Payload = PayloadOf({FileItem(AbabEntry("A.TXT")),
                             FileItem(LiteralFile("B.TXT", AsText(test_bytes::Text(12000, 9))))});
  return Distributable(k, parts);
}

// An archive that holds the run-after helper itself and starts it afterwards.
Bytes CarriesMarkerProgram(CoreKind k) {
  const std::string& program = MarkerProgramBytes(k);
  ArchiveParts parts;
  parts.RunAfter = "bin\\marker.exe";
  parts.Payload = PayloadOf({FileItem(LiteralFile("bin\\marker.exe", program))});
  return Distributable(k, parts);
}

// ForEachCore expands each row per core, and ExpectRow runs it. Rows with a Cores value other than
// kBoth run only on the cores it names.
const std::vector<E2eRow> kEntryRows = {
    {"OneEntryByteForByte",
     "the one-entry distributable written out by hand",
     OneEntryByHand,
     {},
     "",
     kExpandedAbab,
     0,
     {AbabWritten()}},
    {"NestedFolders",
     "a\\b\\c.txt makes a and a\\b, then the file",
     [](CoreKind k) { return Entries(k, {FileItem(LiteralFile("a\\b\\c.txt", "hello"))}); },
     {},
     "",
     "expanding : a\\b\\c.txt ... end.\n",
     0,
     {Folder("a"), Folder("a/b"), Written("a/b/c.txt", "hello")}},
    {"FolderEntryKeepsSlot",
     "a\\b\\. makes a\\b and takes no slot: RefBack 1 after it still names x.txt",
     [](CoreKind k) {
       // y.txt carries no data of its own: all 10 bytes of "first file" come as a prefix of the
       // file one slot back. That file is x.txt only if the folder entry between them takes no
       // slot.
       FileEntryParts copy = LiteralFile("y.txt", "");
       copy.FileSize = 10;  // the whole file is the prefix
       copy.RefBack = 1;
       copy.PrefixLength = 10;
       return Entries(k, {FileItem(LiteralFile("x.txt", "first file")), FolderItem("a\\b\\."),
                          FileItem(copy)});
     },
     {},
     "",
     "expanding : x.txt ... end.\nexpanding : y.txt ... end.\n",
     0,
     {Written("x.txt", "first file"), Folder("a"), Folder("a/b"), Written("y.txt", "first file")}},
    {"LastEntryIsFolder",
     "the archive ends after a folder entry, with no further output",
     [](CoreKind k) {
       // Nothing follows the folder entry, so the core must stop cleanly after it and print no
       // line for it.
       return Entries(k, {FileItem(AbabEntry("A.TXT")), FolderItem("d\\.")});
     },
     {},
     "",
     kExpandedAbab,
     0,
     {AbabWritten(), Folder("d")}},
    {"ExistingAnswerLowerY",
     "y replaces the file",
     Abab,
     {PresetFile("A.TXT", "old")},
     "y\n",
     std::string(kAsk) + kExpandedAbab,
     0,
     {AbabWritten()}},
    {"ExistingAnswerUpperY",
     "Y replaces the file",
     Abab,
     {PresetFile("A.TXT", "old")},
     "Y\n",
     std::string(kAsk) + kExpandedAbab,
     0,
     {AbabWritten()}},
    {"ExistingAnswerLowerN",
     "n keeps the file and skips the entry",
     Abab,
     {PresetFile("A.TXT", "old")},
     "n\n",
     std::string(kAsk) + kSkippedAbab,
     0,
     {Untouched("A.TXT", "old")}},
    {"ExistingAnswerUpperN",
     "N keeps the file and skips the entry",
     Abab,
     {PresetFile("A.TXT", "old")},
     "N\n",
     std::string(kAsk) + kSkippedAbab,
     0,
     {Untouched("A.TXT", "old")}},
    {"ExistingIgnoredLine",
     "a line starting with x is ignored without asking again",
     Abab,
     {PresetFile("A.TXT", "old")},
     "xyz\nyes\n",
     std::string(kAsk) + kExpandedAbab,
     0,
     {AbabWritten()}},
    {"ExistingEmptyLine",
     "an empty line also swallows the next line (Y), so N decides",
     Abab,
     {PresetFile("A.TXT", "old")},
     "\nY\nN\n",
     std::string(kAsk) + kSkippedAbab,
     0,
     {Untouched("A.TXT", "old")}},
    {"ExistingEndOfInput",
     "the end of input answers N",
     Abab,
     {PresetFile("A.TXT", "old")},
     "",
     std::string(kAsk) + kSkippedAbab,
     0,
     {Untouched("A.TXT", "old")}},
    {"FolderNamedLikeFileYes",
     "Y cannot create a file over a folder: write error, fatal stop",
     Abab,
     {PresetFolder("A.TXT")},
     "Y\n",
     std::string(kAsk) + "expanding : A.TXT ... File write error.\nPress Enter key.\a\n",
     2,
     {Folder("A.TXT")}},
    {"FolderNamedLikeFileNo",
     "N skips the entry and leaves the folder",
     Abab,
     {PresetFolder("A.TXT")},
     "N\n",
     std::string(kAsk) + kSkippedAbab,
     0,
     {Folder("A.TXT")}},
    {"FolderPrefixIsFile",
     "a is a file, so a\\b.txt cannot get its folder; no wait",
     [](CoreKind k) { return Entries(k, {FileItem(LiteralFile("a\\b.txt", "data"))}); },
     {PresetFile("a", "x")},
     "",
     "expanding : a\\b.txt ... Cannot make folder : a\a\n",
     2,
     {Untouched("a", "x")},
     Cores::kBoth,
     "",
     true},
    {"NameStartsWithBackslash",
     "an absolute name is refused before anything is made",
     [](CoreKind k) {
       return Entries(k, {FileItem(LiteralFile("\\varnow-e2e-absolute.txt", "x"))});
     },
     {},
     "",
     kBroken,
     2,
     {},
     Cores::kBoth,
     "",
     false,
     false,
     {"/varnow-e2e-absolute.txt"}},
    {"NameStartsWithSlash",
     "an absolute name with a slash is refused too",
     [](CoreKind k) {
       return Entries(k, {FileItem(LiteralFile("/varnow-e2e-absolute.txt", "x"))});
     },
     {},
     "",
     kBroken,
     2,
     {},
     Cores::kBoth,
     "",
     false,
     false,
     {"/varnow-e2e-absolute.txt"}},
    {"NameClimbsOut",
     "..\\escaped.txt would land beside the work folder",
     [](CoreKind k) { return Entries(k, {FileItem(LiteralFile("..\\escaped.txt", "x"))}); },
     {},
     "",
     kBroken,
     2},
    {"NameClimbsOutLater",
     "a\\..\\..\\escaped.txt: a .. component inside the name",
     [](CoreKind k) { return Entries(k, {FileItem(LiteralFile("a\\..\\..\\escaped.txt", "x"))}); },
     {},
     "",
     kBroken,
     2},
    {"NameClimbsOutWithSlash",
     "a/../../escaped.txt: slashes separate components as well",
     [](CoreKind k) { return Entries(k, {FileItem(LiteralFile("a/../../escaped.txt", "x"))}); },
     {},
     "",
     kBroken,
     2},
    {"FolderEntryClimbsOut",
     "a folder entry ..\\up\\. is refused as well",
     [](CoreKind k) { return Entries(k, {FolderItem("..\\up\\.")}); },
     {},
     "",
     kBroken,
     2},
    {"ColonRefused",
     "on Windows a colon names a drive or a stream",
     [](CoreKind k) { return Entries(k, {FileItem(LiteralFile("a:b.txt", "x"))}); },
     {},
     "",
     kBroken,
     2,
     {},
     Cores::kWindowsOnly},
    {"ColonOrdinary",
     "on Linux a colon is an ordinary character of a name",
     [](CoreKind k) { return Entries(k, {FileItem(LiteralFile("a:b.txt", "x"))}); },
     {},
     "",
     "expanding : a:b.txt ... end.\n",
     0,
     {Written("a:b.txt", "x")},
     Cores::kLinuxOnly},
    {"DotsAndBlanksRefused",
     "on Windows a component of dots and blanks is the parent too",
     [](CoreKind k) { return Entries(k, {FileItem(LiteralFile("..  \\escaped.txt", "x"))}); },
     {},
     "",
     kBroken,
     2,
     {},
     Cores::kWindowsOnly},
    {"DotsAndBlanksOrdinary",
     "on Linux a folder named '..  ' is an ordinary folder",
     [](CoreKind k) { return Entries(k, {FileItem(LiteralFile("..  \\inside.txt", "x"))}); },
     {},
     "",
     "expanding : ..  \\inside.txt ... end.\n",
     0,
     {Folder("..  "), Written("..  /inside.txt", "x")},
     Cores::kLinuxOnly},
    {"DamagedBlockInThirdFile",
     "the fatal stop deletes the third file only",
     DamagedThirdFile,
     {},
     "",
     "expanding : F1.TXT ... end.\nexpanding : F2.TXT ... end.\nexpanding : F3.TXT ... "
     "This file is broken.\nPress Enter key.\a\n",
     2,
     {Written("F1.TXT", "first"), Written("F2.TXT", "second")}},
    {"DamagedLastCheck",
     "a changed check byte of the last block is found too",
     DamagedLastCheck,
     {},
     "",
     "expanding : F1.TXT ... end.\nexpanding : F2.TXT ... end.\nexpanding : F3.TXT ... "
     "This file is broken.\nPress Enter key.\a\n",
     2,
     {Written("F1.TXT", "first"), Written("F2.TXT", "second")}},
    {"PasswordWrongThenRight",
     "the comment, two prompts, then the unscrambled files",
     [](CoreKind k) { return Protected(k, "Secret7", "Locked"); },
     {},
     "secret7\nSecret7\n",
     std::string("Locked\nPassword : Password : ") + kExpandedAbab + "expanding : B.TXT ... end.\n",
     0,
     {AbabWritten(), Written("B.TXT", AsText(test_bytes::Text(12000, 9)))}},
    {"PasswordThreeWrong",
     "three wrong answers end the run with exit code 1",
     [](CoreKind k) { return Protected(k, "Secret7", ""); },
     {},
     "a\nSecret7 \nsecret7\n",
     "Password : Password : Password : ",
     1},
    {"PasswordEndOfInput",
     "at the end of input the three tries pass at once",
     [](CoreKind k) { return Protected(k, "Secret7", ""); },
     {},
     "",
     "Password : Password : Password : ",
     1},
    {"PrefixFromCoreImage",
     "the first file's whole content is a 20480-byte prefix of slot 0",
     [](CoreKind k) {
       // FileSize and PrefixLength are both 20480 with RefBack 1, so the whole file comes from
       // slot 0. The expected item states 20480 and no content.
       FileEntryParts file = LiteralFile("core.bin", "");
       file.FileSize = 20480;
       file.RefBack = 1;
       file.PrefixLength = 20480;
       return Entries(k, {FileItem(file)});
     },
     {},
     "",
     "expanding : core.bin ... end.\n",
     0,
     {{"core.bin", false, std::nullopt, kWriteTime, kAccessTime, 20480}}},
    {"DictionaryFromCoreImage",
     "one match 15360 back reaches the core's first byte",
     [](CoreKind k) {
       // A 300-byte file made of one match 15360 back. With no earlier bytes in the file, all 300
       // bytes must come from before it.
       return Entries(k, {FileItem(TokenFile("dict.bin", {MatchToken(300, 15360)}, 300))});
     },
     {},
     "",
     "expanding : dict.bin ... end.\n",
     0,
     {{"dict.bin", false, std::nullopt, kWriteTime, kAccessTime, 300}}},
    {"RunAfterAfterExpansion",
     "two files expanded, then the run-after program starts",
     [](CoreKind k) {
       // The marker program is placed in the work folder beforehand by PresetMarkerProgram, under
       // the per-core name that the run-after text gives. It may start only after both files are
       // expanded.
       ArchiveParts parts;
       parts.RunAfter = MarkerProgramName(k);
       parts.Payload =
           PayloadOf({FileItem(AbabEntry("A.TXT")), FileItem(LiteralFile("B.TXT", "bee"))});
       return Distributable(k, parts);
     },
     {PresetMarkerProgram()},
     "",
     std::string(kExpandedAbab) + "expanding : B.TXT ... end.\n",
     0,
     {AbabWritten(), Written("B.TXT", "bee")},
     Cores::kBoth,
     "",
     false,
     true},
    {"RunAfterFailsAfterExpansion",
     "the files stay, the failure is reported, exit code 0",
     [](CoreKind k) {
       // missing\setup.exe is neither in the archive nor in the sandbox, so starting it fails
       // after A.TXT is written. The failure line ends with a bell, and the exit code stays 0.
       ArchiveParts parts;
       parts.RunAfter = "missing\\setup.exe";
       parts.Payload = PayloadOf({FileItem(AbabEntry("A.TXT"))});
       return Distributable(k, parts);
     },
     {},
     "",
     std::string(kExpandedAbab) + "Couldn't run missing\\setup.exe\a\n",
     0,
     {AbabWritten()}},
    {"ProgramsComeOutRunnable",
     "a script and an ELF program are made executable, other files not; the run-after "
     "command runs the packed script",
     [](CoreKind k) {
       // The Linux core's own bytes serve as a real ELF program under bin\tool. setup.sh begins
       // with #! and is the run-after command. readme.txt and notes.txt, whose #! is not at the
       // start, are expected at 0666 against 0777 for the programs.
       const Bytes& core = CoreBytes(CoreKind::kLinux);
       ArchiveParts parts;
       parts.RunAfter = "setup.sh";
       parts.Payload =
           PayloadOf({FileItem(LiteralFile("setup.sh", "#!/bin/sh\nprintf ran > marker.txt\n")),
                      FileItem(LiteralFile("bin\\tool", std::string(core.begin(), core.end()))),
                      FileItem(LiteralFile("readme.txt", "read me\n")),
                      FileItem(LiteralFile("notes.txt", "# #! not at the start\n"))});
       return Distributable(k, parts);
     },
     {},
     "",
     "expanding : setup.sh ... end.\nexpanding : bin\\tool ... end.\n"
     "expanding : readme.txt ... end.\nexpanding : notes.txt ... end.\n",
     0,
     // The script is read when it runs, which may touch its access time.
     {{"setup.sh", false, "#!/bin/sh\nprintf ran > marker.txt\n", kWriteTime, std::nullopt, -1,
       0777},
      Folder("bin"),
      {"bin/tool", false, std::nullopt, kWriteTime, kAccessTime, 20480, 0777},
      {"readme.txt", false, "read me\n", kWriteTime, kAccessTime, -1, 0666},
      {"notes.txt", false, "# #! not at the start\n", kWriteTime, kAccessTime, -1, 0666}},
     Cores::kLinuxOnly,
     "",
     false,
     true},
    {"ReplacedProgramsStayPrivate",
     "a replaced file keeps its mode; a program gains execute only where it could be read",
     [](CoreKind k) {
       // Both files already exist and are replaced after "y". run.sh, preset 0600, begins with #!
       // and comes out 0700, with execute added only for the owner, who could read it. tool,
       // preset 0755, now holds text yet keeps 0755.
       return Entries(k, {FileItem(LiteralFile("run.sh", "#!/bin/sh\n")),
                          FileItem(LiteralFile("tool", "now text\n"))});
     },
     {PresetFile("run.sh", "old", 0600), PresetFile("tool", "old", 0755)},
     "y\ny\n",
     "run.sh already exists. Overwrite? (Y/N) : \aexpanding : run.sh ... end.\n"
     "tool already exists. Overwrite? (Y/N) : \aexpanding : tool ... end.\n",
     0,
     {{"run.sh", false, "#!/bin/sh\n", kWriteTime, kAccessTime, -1, 0700},
      {"tool", false, "now text\n", kWriteTime, kAccessTime, -1, 0755}},
     Cores::kLinuxOnly},
    {"RunAfterExpandedProgram",
     "the archive carries the program that it starts afterwards",
     CarriesMarkerProgram,
     {},
     "",
     "expanding : bin\\marker.exe ... end.\n",
     0,
     {Folder("bin"),
      {"bin/marker.exe", false, std::nullopt, std::nullopt, std::nullopt, -1, std::nullopt, true}},
     Cores::kWindowsOnly,
     "",
     false,
     true},
};

class EntriesE2e : public ::testing::TestWithParam<E2eParam> {};

// Skips when this machine cannot run the core; otherwise ExpectRow checks the row against that
// core.
TEST_P(EntriesE2e, Run) {
  SKIP_UNLESS_RUNNABLE(GetParam().Kind);
  ExpectRow(*GetParam().Row, GetParam().Kind);
}

// One test per row and core, named by ParamName.
INSTANTIATE_TEST_SUITE_P(Rows, EntriesE2e, ::testing::ValuesIn(ForEachCore(kEntryRows)),
                         [](const auto& info) { return ParamName(info.param); });

// A link standing in the destination under the name of an archive folder is
// not a folder to the core: nothing is written where it leads. Under Wine a
// Unix link to a folder shows as a folder and a reparse point.
class FolderLinkE2e : public ::testing::TestWithParam<CoreKind> {};

TEST_P(FolderLinkE2e, LeadsNowhere) {
  const CoreKind k = GetParam();
  SKIP_UNLESS_RUNNABLE(k);
  Sandbox sandbox(E2ePlace(std::string("FolderLink-") + CoreName(k)));
  // outside sits in the sandbox root next to work, so anything written through the link would land
  // in it.
  const std::filesystem::path outside = sandbox.Root() / "outside";
  std::filesystem::create_directories(outside);
  // The link target is relative to work, so ../outside resolves to the folder made above.
  std::filesystem::create_directory_symlink("../outside", sandbox.Work() / "src");
  RunRequest request;
  request.Input = ForCore("\n", k);
  RunResult run = RunDistributable(
      k, sandbox, Entries(k, {FileItem(LiteralFile("src\\d\\f.txt", "data"))}), request);
  // The core must refuse src as a folder, name it in the message and stop with exit code 2.
  EXPECT_EQ(
      Visible(run.Output),
      Visible(Banner(k) + ForCore("expanding : src\\d\\f.txt ... Cannot make folder : src\a\n", k)))
      << Describe(run);
  EXPECT_EQ(run.ExitCode, 2) << Describe(run);
  // Nothing may arrive through the link, and the link itself must remain rather than be replaced
  // by a folder.
  EXPECT_TRUE(std::filesystem::is_empty(outside)) << "something was written through the link";
  EXPECT_TRUE(std::filesystem::is_symlink(sandbox.Work() / "src"));
}

// Trees deeper than the 260 characters of the Windows file calls: every
// file comes out, with its times, past 260 and past 1000 characters.
class DeepTreeE2e : public ::testing::TestWithParam<CoreKind> {};

// Builds 24 nested folders, each named by 45 copies of one letter, from 'a' at level 0 to 'x' at
// level 23. A file sits at levels 3, 7, 11, 15, 19 and 23, and an empty folder at the bottom.
TEST_P(DeepTreeE2e, ExpandsFully) {
  const CoreKind k = GetParam();
  SKIP_UNLESS_RUNNABLE(k);
  Sandbox sandbox(E2ePlace(std::string("DeepTree-") + CoreName(k)));
  std::vector<EntryItem> items;
  std::vector<std::string> files;
  std::string folder;
  for (int level = 0; level < 24; ++level) {
    // Each level adds 45 characters plus a backslash, so the folder at level n is 46n + 45 long:
    // 183 at level 3, 367 at level 7, 1103 at level 23.
    folder += (level == 0 ? "" : "\\") + std::string(45, static_cast<char>('a' + level));
    if (level % 4 == 3 || level == 23) {
      // The file name adds "\file<level>.txt", making the first path 193 characters and the last
      // 1114.
      files.push_back(folder + "\\file" + std::to_string(level) + ".txt");
      items.push_back(FileItem(LiteralFile(files.back(), "level " + std::to_string(level))));
    }
  }
  // The trailing "\." makes this a folder entry, so an empty folder is made at the deepest level.
  items.push_back(FolderItem(folder + "\\empty\\."));
  // Stops the test if the deepest name does not pass 1000 characters.
  ASSERT_GT(files.back().size(), 1000u);
  RunRequest request;
  request.TimeoutMs = 60000;
  const RunResult run = RunDistributable(k, sandbox, Entries(k, items), request);
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  // The snapshot keys paths with '/' relative to work, so each archive name has its backslashes
  // replaced before lookup.
  const Tree tree = Snapshot(sandbox);
  for (size_t i = 0; i < files.size(); ++i) {
    std::string path = files[i];
    std::replace(path.begin(), path.end(), '\\', '/');
    SCOPED_TRACE(std::to_string(files[i].size()) + " characters");
    auto found = tree.find(path);
    ASSERT_NE(found, tree.end()) << "not expanded: " << path;
    EXPECT_EQ(found->second.Content,
              "level " + std::to_string(i == files.size() - 1 ? 23 : 4 * i + 3));
    EXPECT_EQ(found->second.LastWrite, kWriteTime);
    // The output is raw, so the expected line goes through ForCore to get the Windows cores' CR
    // LF.
    EXPECT_NE(run.Output.find(ForCore("expanding : " + files[i] + " ... end.\n", k)),
              std::string::npos);
  }
  std::string empty = folder + "\\empty";
  std::replace(empty.begin(), empty.end(), '\\', '/');
  // The empty folder must exist and be a folder; count guards the call to at.
  EXPECT_TRUE(tree.count(empty) && tree.at(empty).Folder);
}

// Both suites run on all three cores, named by CoreName.
INSTANTIATE_TEST_SUITE_P(Cores, DeepTreeE2e,
                         ::testing::Values(CoreKind::kLinux, CoreKind::kWindows32,
                                           CoreKind::kWindows64),
                         [](const auto& info) { return std::string(CoreName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Cores, FolderLinkE2e,
                         ::testing::Values(CoreKind::kLinux, CoreKind::kWindows32,
                                           CoreKind::kWindows64),
                         [](const auto& info) { return std::string(CoreName(info.param)); });

}  // namespace
