// varnow convert with zip, tar, 7z and cpio archives, made and read back here
// with libarchive: every input format turns into a distributable that
// extracts to the tree (names, empty folders, last-write times) and is byte
// for byte what pack makes of the tree under SOURCE_DATE_EPOCH; a
// distributable turns into every output format with UTF-8 names, times and
// execute bits, the same bytes twice; and every refusal as a table.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <functional>
#include <map>

#include "cli_harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kBase = 1600000000;  // 2020, whole seconds as every format keeps them

// An entry of an archive made here: a file, folder, link, hard link or device.
struct Item {
  std::string Name;
  mode_t Type = AE_IFREG;
  std::string Data;
  int64_t Time = kBase;
  std::string Link;  // a link's or hard link's target
};

// The tree of every round trip: nested folders, an empty one, a name with
// letters beyond ASCII, a script and an empty file.
std::vector<Item> TreeItems() {
  return {{"tree/", AE_IFDIR},
          {"tree/a.txt", AE_IFREG, "alpha alpha alpha\n", kBase + 11},
          {"tree/docs/", AE_IFDIR},
          {"tree/docs/Grüße café.md", AE_IFREG, "# Grüße\n" + std::string(3000, 'g'), kBase + 22},
          {"tree/docs/deep/more/c.bin", AE_IFREG, std::string(5000, '\x01'), kBase + 33},
          {"tree/empty/", AE_IFDIR, "", kBase + 44},
          {"tree/run.sh", AE_IFREG, "#!/bin/sh\necho hi\n", kBase + 55},
          {"tree/zero", AE_IFREG, "", kBase + 66}};
}

void WriteTree(const fs::path& root, const std::vector<Item>& items) {
  for (const Item& i : items) {
    if (i.Type == AE_IFDIR) {
      fs::create_directories(root / i.Name);
    } else {
      WriteText(root / i.Name, i.Data);
      SetTimes(root / i.Name, i.Time, 0);
    }
  }
}

struct Format {
  const char* Name;
  const char* Extension;
  std::function<int(archive*)> Set;
};

int Pax(archive* a) { return archive_write_set_format_pax_restricted(a); }
const Format kInputFormats[] = {
    {"zip", ".zip", archive_write_set_format_zip},
    {"tar", ".tar", Pax},
    {"gnutar_gzip", ".tar.gz",
     [](archive* a) {
       return archive_write_set_format_gnutar(a) | archive_write_add_filter_gzip(a);
     }},
    {"tar_bzip2", ".tar.bz2",
     [](archive* a) { return Pax(a) | archive_write_add_filter_bzip2(a); }},
    {"tar_xz", ".tar.xz", [](archive* a) { return Pax(a) | archive_write_add_filter_xz(a); }},
    {"tar_zstd", ".tar.zst", [](archive* a) { return Pax(a) | archive_write_add_filter_zstd(a); }},
    {"sevenzip", ".7z", archive_write_set_format_7zip},
    {"cpio", ".cpio", archive_write_set_format_cpio_newc},
};

void MakeArchive(const fs::path& path, const Format& format, const std::vector<Item>& items) {
  setlocale(LC_CTYPE, "C.UTF-8");  // libarchive writes names through the locale
  archive* a = archive_write_new();
  ASSERT_EQ(format.Set(a), ARCHIVE_OK) << archive_error_string(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const Item& i : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, i.Name.c_str());
    archive_entry_set_filetype(e, i.Type);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, i.Time, 0);
    if (i.Type == AE_IFLNK) archive_entry_set_symlink(e, i.Link.c_str());
    if (!i.Link.empty() && i.Type == AE_IFREG) archive_entry_set_hardlink(e, i.Link.c_str());
    if (i.Type == AE_IFCHR) archive_entry_set_rdev(e, makedev(1, 3));
    archive_entry_set_size(e, i.Type == AE_IFREG && i.Link.empty() ? la_int64_t(i.Data.size()) : 0);
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << i.Name << ": " << archive_error_string(a);
    if (!i.Data.empty() && i.Link.empty()) {
      ASSERT_EQ(archive_write_data(a, i.Data.data(), i.Data.size()), la_ssize_t(i.Data.size()));
    }
    archive_entry_free(e);
  }
  ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
  archive_write_free(a);
}

class CliConvertIn : public ::testing::TestWithParam<Format> {};

// IN to a distributable: varnow extract gives the tree with its times, and
// the distributable is the one pack makes of the tree.
TEST_P(CliConvertIn, ExtractsToTheTreeAndEqualsThePackOfIt) {
  const Format& format = GetParam();
  Sandbox b;
  WriteTree(b / "src", TreeItems());
  const fs::path in = b / (std::string("in") + format.Extension);
  MakeArchive(in, format, TreeItems());
  const std::string epoch = "SOURCE_DATE_EPOCH=1900000000";  // later than every time
  RunResult r =
      RunVarnow({"convert", "-q", "--target", "linux", in.string(), "conv"}, "", b.Root(), epoch);
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  r = RunVarnow({"extract", "-q", "-C", "out", "conv"}, "", b.Root());
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(CompareTrees(b / "src/tree", b / "out/tree"), "");
  r = RunVarnow({"pack", "-q", "--target", "linux", "../packed", "tree"}, "", b / "src", epoch);
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(ReadFile(b / "conv"), ReadFile(b / "packed"));
}

INSTANTIATE_TEST_SUITE_P(Formats, CliConvertIn, ::testing::ValuesIn(kInputFormats),
                         [](const auto& info) { return std::string(info.param.Name); });

// What a plain archive holds, read with libarchive: name -> mode, data, time.
struct Read {
  mode_t Mode = 0;
  std::string Data;
  int64_t Time = 0;
  bool operator==(const Read&) const = default;
};
std::map<std::string, Read> ReadArchive(const fs::path& path) {
  setlocale(LC_CTYPE, "C.UTF-8");  // libarchive gives names through the locale
  std::map<std::string, Read> out;
  archive* a = archive_read_new();
  archive_read_support_format_all(a);
  archive_read_support_filter_all(a);
  EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 10240), ARCHIVE_OK);
  archive_entry* e;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    Read r;
    r.Mode = archive_entry_mode(e);
    r.Time = archive_entry_mtime(e);
    char buffer[4096];
    for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;)
      r.Data.append(buffer, size_t(n));
    const char* name = archive_entry_pathname_utf8(e);
    out[name ? name : "?"] = r;
  }
  archive_read_free(a);
  return out;
}

struct OutFormat {
  const char* Name;
  const char* File;
  std::vector<std::string> Options = {};
};

class CliConvertOut : public ::testing::TestWithParam<OutFormat> {};

// A Windows distributable (names in code page 1252) to every output format:
// the names in UTF-8, the files' bytes and last-write times (none later
// than SOURCE_DATE_EPOCH), 0755 for a script and 0644 for the rest, the
// empty folder; the same bytes twice.
TEST_P(CliConvertOut, NamesTimesModesAndTheSameBytesTwice) {
  Sandbox b;
  WriteTree(b / "src", TreeItems());
  RunResult r = RunVarnow({"pack", "-q", "../d.exe", "tree"}, "", b / "src");
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  const std::string out = GetParam().File;
  const std::string clamp = std::to_string(kBase + 40);
  std::vector<std::string> args = {"convert", "-q", "d.exe", out};
  args.insert(args.end(), GetParam().Options.begin(), GetParam().Options.end());
  r = RunVarnow(args, "", b.Root(), "SOURCE_DATE_EPOCH=" + clamp);
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  std::map<std::string, Read> expected;
  for (const Item& i : TreeItems()) {
    if (i.Type == AE_IFDIR && i.Name != "tree/empty/") continue;
    const bool script = i.Data.rfind("#!", 0) == 0;
    const mode_t mode =
        i.Type == AE_IFDIR ? (AE_IFDIR | 0755) : (AE_IFREG | (script ? 0755 : 0644));
    // A distributable keeps no folder times: 1980-01-01, the first time a zip holds.
    const int64_t time = i.Type == AE_IFDIR ? 315532800 : i.Time;
    expected[i.Name] = {mode, i.Data, std::min(time, kBase + 40)};
  }
  std::map<std::string, Read> got = ReadArchive(b / out);
  ASSERT_TRUE(got.count("tree/empty/")) << "no empty folder";
  EXPECT_EQ(got, expected);
  // Files have the mode a new file has; only a distributable is a program.
  EXPECT_EQ(fs::status(b / out).permissions() & fs::perms::owner_exec, fs::perms::none);
  args[3] = "again-" + out;
  r = RunVarnow(args, "", b.Root(), "SOURCE_DATE_EPOCH=" + clamp);
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(ReadFile(b / out), ReadFile(b / ("again-" + out)));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CliConvertOut,
    ::testing::Values(OutFormat{"zip", "o.zip"}, OutFormat{"tar", "o.tar"},
                      OutFormat{"tar_gzip", "o.tar.gz"}, OutFormat{"tar_xz", "o.tar.xz"},
                      OutFormat{"tar_zstd", "o.tar.zst"},
                      OutFormat{"by_format_option", "o.bin", {"--format", "tar.gz"}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct Row {
  const char* What;
  std::vector<Item> Items;        // the tar made for IN (in.tar); none: IN is named in Args
  std::vector<std::string> Args;  // after "convert"; @ is the sandbox
  int Exit;
  std::vector<std::string> Err;          // each expected in standard error
  std::vector<std::string> Listed = {};  // stored names expected in OUT when it is made
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.What; }

class CliConvertRefusals : public ::testing::TestWithParam<Row> {};

const Item kFile = {"ok.txt", AE_IFREG, "fine\n"};

TEST_P(CliConvertRefusals, ExitCodeMessagesAndOutput) {
  const Row& row = GetParam();
  Sandbox b;
  if (!row.Items.empty()) MakeArchive(b / "in.tar", kInputFormats[1], row.Items);
  MakeArchive(b / "tree.zip", kInputFormats[0], {kFile});
  WriteText(b / "text.txt", "just some text, no archive\n");
  WriteText(b / "pw", "secret\n");
  WriteText(b / "wrong", "nope\n");
  WriteText(b / "exists.exe", "keep");
  ASSERT_EQ(
      RunVarnow({"convert", "-q", "--target", "linux", "--password-file", "pw", "tree.zip", "prot"},
                "", b.Root())
          .ExitCode,
      0);
  std::vector<std::string> args = {"convert"};
  for (std::string a : row.Args) {
    if (const size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, b.Root().string());
    args.push_back(a);
  }
  RunResult r = RunVarnow(args, "", b.Root());
  EXPECT_EQ(r.ExitCode, row.Exit) << r.Errors;
  for (const std::string& e : row.Err) EXPECT_NE(r.Errors.find(e), std::string::npos) << r.Errors;
  if (row.Exit != 0) {
    EXPECT_FALSE(fs::exists(b / "out.exe"));
    EXPECT_EQ(ReadText(b / "exists.exe"), "keep");
  }
  if (!row.Listed.empty()) {
    r = RunVarnow({"list", "out.exe"}, "", b.Root());
    for (const std::string& name : row.Listed)
      EXPECT_NE(r.Output.find(name), std::string::npos) << r.Output;
  }
  // Nothing temporary is left beside OUT.
  for (const auto& e : fs::directory_iterator(b.Root()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

const Row kRows[] = {
    {"links_hard_links_and_devices_are_skipped_with_a_warning",
     {kFile,
      {"link", AE_IFLNK, "", kBase, "ok.txt"},
      {"hard", AE_IFREG, "", kBase, "ok.txt"},
      {"dev", AE_IFCHR}},
     {"in.tar", "out.exe"},
     0,
     {"'link': a symbolic link to 'ok.txt': skipped", "'hard': a hard link to 'ok.txt': skipped",
      "'dev': neither a file nor a folder"},
     {"ok.txt"}},
    {"unsafe_names_all_reported_and_refused",
     {kFile,
      {"../evil.txt", AE_IFREG, "x"},
      {"/abs.txt", AE_IFREG, "x"},
      {"a/../../b", AE_IFREG, "x"}},
     {"in.tar", "out.exe"},
     1,
     {"'../evil.txt': a name that climbs out with '..'", "'/abs.txt': an absolute name",
      "'a/../../b': a name that climbs out", "3 entries have unsafe names; nothing was written"}},
    {"names_windows_cannot_hold_all_reported",
     {kFile, {"a:b.txt", AE_IFREG, "x"}, {"CON.txt", AE_IFREG, "x"}},
     {"in.tar", "out.exe"},
     1,
     {"a:b.txt", "CON.txt", "2 names cannot be stored for the Windows target"}},
    {"names_that_clash_once_stored",
     {kFile, {"x/", AE_IFDIR}, {"X/Ok.TXT", AE_IFREG, "y"}, {"x/ok.txt", AE_IFREG, "z"}},
     {"in.tar", "out.exe"},
     1,
     {"differ only in case"}},
    {"excluded_entries_and_folders_left_out",
     {kFile, {"build/x.o", AE_IFREG, "o"}, {"src/y.o", AE_IFREG, "o"}, {"src/y.c", AE_IFREG, "c"}},
     {"--exclude", "*.o", "--exclude", "build", "in.tar", "out.exe"},
     0,
     {},
     {"ok.txt", "src\\y.c"}},
    {"not_an_archive",
     {},
     {"text.txt", "out.exe"},
     1,
     {"text.txt: not a zip, tar, 7z or cpio archive, nor a distributable"}},
    {"missing_input", {}, {"nothing.zip", "out.exe"}, 2, {"nothing.zip"}},
    {"existing_output_needs_force",
     {},
     {"tree.zip", "exists.exe"},
     1,
     {"exists.exe: already exists; use -f/--force to replace it"}},
    {"unknown_format",
     {},
     {"--format", "rar", "tree.zip", "out.exe"},
     1,
     {"--format rar: give zip, tar, tar.gz, tar.xz, tar.zst or distributable"}},
    {"archive_to_archive",
     {},
     {"tree.zip", "out.tar"},
     1,
     {"tree.zip: is no distributable; convert turns archives into distributables"}},
    {"distributable_options_for_a_zip",
     {},
     {"--comment", "x", "-9", "prot", "out.zip"},
     1,
     {"--comment, -9: apply only when OUT is a distributable"}},
    {"protected_input_without_its_password",
     {},
     {"prot", "out.exe"},
     1,
     {"prot: protected; give --password or --password-file FILE"}},
    {"protected_input_wrong_password",
     {},
     {"--input-password-file", "wrong", "prot", "out.exe"},
     1,
     {"prot: wrong password"}},
    {"protected_input_keeps_its_password",
     {},
     {"--input-password-file", "pw", "prot", "out.exe"},
     0,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Table, CliConvertRefusals, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.What); });

// A damaged archive stops the convert part way: nothing is written.
TEST(CliConvertDamage, ACutArchiveLeavesNothing) {
  Sandbox b;
  std::vector<Item> items = TreeItems();
  const Bytes noise = test_bytes::Random(300000, 5);
  items.push_back({"tree/big.bin", AE_IFREG, std::string(noise.begin(), noise.end())});
  MakeArchive(b / "in.tar.gz", kInputFormats[2], items);
  Bytes whole = ReadFile(b / "in.tar.gz");
  WriteFile(b / "cut.tar.gz", Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
  RunResult r = RunVarnow({"convert", "-q", "cut.tar.gz", "out.exe"}, "", b.Root());
  EXPECT_EQ(r.ExitCode, 2) << r.Errors;
  EXPECT_NE(r.Errors.find("cut.tar.gz"), std::string::npos) << r.Errors;
  EXPECT_FALSE(fs::exists(b / "out.exe"));
}

// A distributable to another: another target and level, the same files, the
// comment and password carried over unless new ones are given.
TEST(CliConvertDistributable, AnotherTargetTheSameFilesHeaderCarried) {
  Sandbox b;
  WriteTree(b / "src", TreeItems());
  WriteText(b / "pw", "secret\n");
  RunResult r = RunVarnow({"pack", "-q", "--target", "linux", "--comment", "Grüße",
                           "--password-file", "../pw", "../d", "tree"},
                          "", b / "src");
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  r = RunVarnow(
      {"convert", "-q", "--target", "windows", "-9", "--input-password-file", "pw", "d", "w.exe"},
      "", b.Root());
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  r = RunVarnow({"list", "--password-file", "pw", "w.exe"}, "", b.Root());
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_NE(r.Output.find("Windows core"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("comment:   \"Grüße\""), std::string::npos) << r.Output;
  r = RunVarnow({"extract", "-q", "--password-file", "pw", "-C", "out", "w.exe"}, "", b.Root());
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(CompareTrees(b / "src/tree", b / "out/tree"), "");
}

}  // namespace
