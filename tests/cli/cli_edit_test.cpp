// varnow edit: each change as a table row, held to what list --json shows
// afterwards (the header changed, every entry's packed size and reference as
// before) and to what extract gives (the same tree); an edit undone gives the
// original bytes back; a signed file is refused unless its signature is
// dropped, and then it is the unsigned file again; every refusal leaves the
// file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli_harness.h"
#include "format/signed_core.h"

namespace fs = std::filesystem;

namespace {

// Three files with different seeds and an empty folder, so extract is checked on text, random
// bytes and a folder with nothing in it.
void MakeTree(const fs::path& root) {
  WriteFile(root / "tree/a.txt", test_bytes::Text(5000, 1));
  WriteFile(root / "tree/sub/b.bin", test_bytes::Random(3000, 2));
  WriteFile(root / "tree/sub/c.txt", test_bytes::Text(7000, 3));
  fs::create_directories(root / "tree/empty");
  // In the archive's 100-nanosecond steps, so that the trees compare equal.
  for (const char* f : {"tree/a.txt", "tree/sub/b.bin", "tree/sub/c.txt"})
    SetTimes(root / f, 1600000000, 123456700);
}

// The entries of list --json with their packed sizes and references: what an
// edit must leave as it was.
std::string EntriesOf(const std::string& json) {
  // Everything from the "entries" key to the end, so header fields before it may differ; if the
  // key is missing the result is empty.
  const size_t at = json.find("\"entries\"");
  return at == std::string::npos ? "" : json.substr(at);
}
// Returns the raw JSON token, quotes and escapes included, of the first field with that name whose
// value is a string, true, false or null; numbers or a missing field give "".
std::string Field(const std::string& json, const std::string& name) {
  std::smatch m;
  const std::regex pattern("\"" + name + "\": (\"(?:[^\"\\\\]|\\\\.)*\"|true|false|null)");
  return std::regex_search(json, m, pattern) ? m[1].str() : "";
}

struct Row {
  const char* What;
  std::vector<std::string> Args;  // after "edit"; the file is prot.exe or plain.exe
  std::string File;
  // Kept as JSON text, so a run-after of tree\a.txt is written as "\"tree\\\\a.txt\"" in the rows.
  std::string Comment, RunAfter, Protected;  // as list --json shows them afterwards
  std::string Password;                      // file that opens it afterwards; empty: none
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.What; }

class CliEdit : public ::testing::TestWithParam<Row> {};

TEST_P(CliEdit, HeaderChangesCodedDataStays) {
  const Row& row = GetParam();
  Sandbox b;
  MakeTree(b.Root());
  WriteText(b / "old", "secret\n");
  WriteText(b / "new", "n\xC3\xA9w pass\n");
  WriteText(b / "notes.txt", "Caf\xC3\xA9 notes\n");
  // Only plain.exe carries a comment and a run-after; prot.exe has neither, so its rows expect ""
  // for both.
  RunResult r = RunVarnow(
      {"pack", "-q", "--comment", "Hello", "--run-after", "tree\\a.txt", "plain.exe", "tree"}, "",
      b.Root());
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  r = RunVarnow({"pack", "-q", "--password-file", "old", "prot.exe", "tree"}, "", b.Root());
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  // The protected file cannot be listed before the edit without its old password.
  const std::vector<std::string> open = row.File == "prot.exe"
                                            ? std::vector<std::string>{"--password-file", "old"}
                                            : std::vector<std::string>{};
  std::vector<std::string> list = {"list", "--json", row.File};
  list.insert(list.end(), open.begin(), open.end());
  const std::string before = RunVarnow(list, "", b.Root()).Output;

  std::vector<std::string> args = {"edit", "-q", row.File};
  args.insert(args.end(), row.Args.begin(), row.Args.end());
  r = RunVarnow(args, "", b.Root());
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  list = {"list", "--json", row.File};
  // Afterwards the file is opened with the row's password, which is the new one where the edit
  // changed it.
  if (!row.Password.empty()) list.insert(list.end(), {"--password-file", row.Password});
  r = RunVarnow(list, "", b.Root());
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(Field(r.Output, "comment"), row.Comment);
  EXPECT_EQ(Field(r.Output, "run_after"), row.RunAfter);
  EXPECT_EQ(Field(r.Output, "protected"), row.Protected);
  // Unchanged entries show that the edit rewrote only the header and left the coded data as it
  // was.
  EXPECT_EQ(EntriesOf(r.Output), EntriesOf(before));
  std::vector<std::string> extract = {"extract", "-q", "-C", "out", row.File};
  if (!row.Password.empty()) extract.insert(extract.end(), {"--password-file", row.Password});
  r = RunVarnow(extract, "", b.Root());
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(CompareTrees(b / "tree", b / "out/tree"), "");
  // Any name starting with '.' in the sandbox would be a temporary file the edit left behind.
  for (const auto& e : fs::directory_iterator(b.Root()))
    EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliEdit,
    ::testing::Values(
        Row{"new_comment",
            {"--comment", "Grüße à tous"},
            "plain.exe",
            "\"Grüße à tous\"",
            "\"tree\\\\a.txt\"",
            "false",
            ""},
        Row{"comment_from_a_file",
            {"--comment-file", "notes.txt"},
            "plain.exe",
            "\"Café notes\\u000a\"",
            "\"tree\\\\a.txt\"",
            "false",
            ""},
        Row{"comment_removed",
            {"--comment", ""},
            "plain.exe",
            "\"\"",
            "\"tree\\\\a.txt\"",
            "false",
            ""},
        Row{"new_run_after",
            {"--run-after", "tree\\sub\\c.txt"},
            "plain.exe",
            "\"Hello\"",
            "\"tree\\\\sub\\\\c.txt\"",
            "false",
            ""},
        Row{"run_after_removed", {"--no-run-after"}, "plain.exe", "\"Hello\"", "\"\"", "false", ""},
        Row{"password_added",
            {"--password-file", "new"},
            "plain.exe",
            "\"Hello\"",
            "\"tree\\\\a.txt\"",
            "true",
            "new"},
        Row{"password_changed",
            {"--old-password-file", "old", "--password-file", "new"},
            "prot.exe",
            "\"\"",
            "\"\"",
            "true",
            "new"},
        Row{"password_removed",
            {"--old-password-file", "old", "--no-password"},
            "prot.exe",
            "\"\"",
            "\"\"",
            "false",
            ""},
        Row{"comment_kept_password",
            {"--old-password-file", "old", "--comment", "x"},
            "prot.exe",
            "\"x\"",
            "\"\"",
            "true",
            "old"}),
    [](const auto& info) { return std::string(info.param.What); });

// An edit undone is the file it was, byte for byte.
TEST(CliEditBack, UndoneIsTheSameBytesAndMode) {
  Sandbox b;
  MakeTree(b.Root());
  WriteText(b / "pw", "secret\n");
  ASSERT_EQ(RunVarnow({"pack", "-q", "--comment", "One", "d.exe", "tree"}, "", b.Root()).ExitCode,
            0);
  const Bytes original = ReadFile(b / "d.exe");
  // The edited file keeps the permission bits it had, whatever the umask.
  const auto mode = std::filesystem::perms::owner_all | std::filesystem::perms::group_read;
  // owner_all | group_read is 0740; the check below expects exactly these bits after both edits.
  std::filesystem::permissions(b / "d.exe", mode);
  // The first edit changes the comment and adds a password, and the second puts the comment back
  // and removes the password, so the result must match what pack wrote.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--comment", "Two", "--password-file", "pw"},
        std::vector<std::string>{"--comment", "One", "--old-password-file", "pw",
                                 "--no-password"}}) {
    args.insert(args.begin(), {"edit", "-q", "d.exe"});
    RunResult r = RunVarnow(args, "", b.Root());
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  }
  EXPECT_EQ(ReadFile(b / "d.exe"), original);
  if (!IsWindowsTool()) {
    EXPECT_EQ(std::filesystem::status(b / "d.exe").permissions() & std::filesystem::perms::mask,
              mode);
  }
}

// A signature as signing leaves it: the core's certificate entry pointing at
// a table after the archive (padded to 8), and the CheckSum rewritten.
Bytes Signed(Bytes file) {
  // A zero CheckSum offset would mean no signed fields were found.
  const SignedFields fields = FindSignedFields(file.data());
  EXPECT_NE(fields.CheckSum, 0);
  while (file.size() % kCertificateAlign != 0) file.push_back(0);
  // The table starts at the padded end of the file and is 24 bytes long.
  const uint32_t at = uint32_t(file.size()), size = 24;
  // Writes a 32-bit value little-endian at the given offset.
  auto put = [&](size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[offset + size_t(i)] = uint8_t(value >> (8 * i));
  };
  put(size_t(fields.CertificateEntry), at);
  put(size_t(fields.CertificateEntry) + 4, size);
  // Any nonzero checksum serves; the edit has to bring back the unsigned file's own value.
  put(size_t(fields.CheckSum), 0x1234567);
  // The table holds the bytes 1 to 24 in order.
  for (uint32_t i = 0; i < size; ++i) file.push_back(uint8_t(i + 1));
  return file;
}

TEST(CliEditSigned, RefusedUnlessDroppedThenTheUnsignedFile) {
  Sandbox b;
  MakeTree(b.Root());
  ASSERT_EQ(RunVarnow({"pack", "-q", "--comment", "Same", "d.exe", "tree"}, "", b.Root()).ExitCode,
            0);
  const Bytes unsigned_ = ReadFile(b / "d.exe");
  WriteFile(b / "s.exe", Signed(unsigned_));
  // If test refused the crafted signature, the refusal below could come from something other than
  // the signature.
  RunResult r = RunVarnow({"test", "s.exe"}, "", b.Root());
  ASSERT_EQ(r.ExitCode, 0) << "the crafted signature is not taken: " << r.Errors << r.Output;
  r = RunVarnow({"edit", "s.exe", "--comment", "Other"}, "", b.Root());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Errors.find("s.exe: signed; an edit breaks the signature"), std::string::npos)
      << r.Errors;
  // Signed is deterministic, so rebuilding it gives the exact bytes the refused edit had to leave
  // untouched.
  EXPECT_EQ(ReadFile(b / "s.exe"), Signed(unsigned_));
  // "Same" is the comment the file was packed with, so dropping the signature must remove the
  // padding and the table and restore the checksum, giving the unsigned bytes.
  r = RunVarnow({"edit", "s.exe", "--comment", "Same", "--drop-signature"}, "", b.Root());
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_NE(r.Errors.find("the signature was dropped; sign the file again"), std::string::npos)
      << r.Errors;
  EXPECT_EQ(ReadFile(b / "s.exe"), unsigned_);
}

struct Refusal {
  const char* What;
  std::vector<std::string> Args;  // after "edit"
  int Exit;
  std::string Err;
};

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.What; }

class CliEditRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(CliEditRefusals, FileLeftAsItWas) {
  const Refusal& row = GetParam();
  Sandbox b;
  MakeTree(b.Root());
  WriteText(b / "pw", "secret\n");
  WriteText(b / "wrong", "nope\n");
  WriteText(b / "latin1.txt", "caf\xE9\n");
  ASSERT_EQ(RunVarnow({"pack", "-q", "plain.exe", "tree"}, "", b.Root()).ExitCode, 0);
  ASSERT_EQ(
      RunVarnow({"pack", "-q", "--password-file", "pw", "prot.exe", "tree"}, "", b.Root()).ExitCode,
      0);
  Bytes damaged = ReadFile(b / "plain.exe");
  // Flipping one bit 100 bytes from the end damages the file; the row below expects exit code 2
  // for it.
  damaged[damaged.size() - 100] ^= 0x10;
  WriteFile(b / "damaged.exe", damaged);
  std::map<std::string, Bytes> before;
  // All three files are snapshotted, so an edit aimed at one must leave the others as they were
  // too.
  for (const char* f : {"plain.exe", "prot.exe", "damaged.exe"}) before[f] = ReadFile(b / f);
  std::vector<std::string> args = {"edit"};
  args.insert(args.end(), row.Args.begin(), row.Args.end());
  RunResult r = RunVarnow(args, "", b.Root());
  EXPECT_EQ(r.ExitCode, row.Exit) << r.Errors;
  // Err only has to appear somewhere in standard error, not match it whole.
  EXPECT_NE(r.Errors.find(row.Err), std::string::npos) << r.Errors;
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFile(b / name), bytes) << name;
  for (const auto& e : fs::directory_iterator(b.Root()))
    EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

// The last row names pw, a text file, where a distributable is expected.
INSTANTIATE_TEST_SUITE_P(
    Table, CliEditRefusals,
    ::testing::Values(
        Refusal{"nothing_to_change", {"plain.exe"}, 1, "nothing to change: give --comment"},
        Refusal{"protected_without_its_password_off_a_terminal",
                {"prot.exe", "--comment", "x"},
                1,
                "prot.exe: protected; give its password with --old-password-file FILE"},
        Refusal{"wrong_old_password",
                {"prot.exe", "--old-password-file", "wrong", "--comment", "x"},
                1,
                "prot.exe: wrong password"},
        Refusal{"damaged_archive", {"damaged.exe", "--comment", "x"}, 2, "damaged.exe"},
        Refusal{"comment_file_not_utf8",
                {"plain.exe", "--comment-file", "latin1.txt"},
                1,
                "latin1.txt: not UTF-8 (the byte 0xE9 at offset 3)"},
        Refusal{"comment_beyond_the_code_page",
                {"plain.exe", "--comment", "日本"},
                1,
                "the comment cannot be represented in code page 1252"},
        Refusal{"both_passwords_from_standard_input",
                {"prot.exe", "--old-password-file", "-", "--password-file", "-"},
                1,
                "cannot both read standard input"},
        Refusal{"password_and_no_password",
                {"plain.exe", "--password-file", "pw", "--no-password"},
                1,
                "excludes"},
        Refusal{"run_after_and_no_run_after",
                {"plain.exe", "--run-after", "x", "--no-run-after"},
                1,
                "excludes"},
        Refusal{"not_a_distributable", {"pw", "--comment", "x"}, 1, "pw"}),
    [](const auto& info) { return std::string(info.param.What); });

}  // namespace
