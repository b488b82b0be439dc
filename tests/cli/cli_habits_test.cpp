// The habits users bring from other archivers, as a table: each case is a
// few commands run in a fresh sandbox (@ stands for it, %V for the version),
// each with the expected exit code, texts expected in standard output or
// error, texts in neither, and paths that must or must not exist after it.
// Covers --version, pack's selection, name report, long Windows paths,
// SOURCE_DATE_EPOCH and --force, list --json, several FILEs, the core's
// identity, files that are not distributables, extract's selection, and
// signed Windows distributables (signed here by hand as a signing tool does).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "archive_in_memory.h"
#include "cli_harness.h"
#include "format/signed_core.h"
#include "writer/archive_writer.h"

namespace fs = std::filesystem;

namespace {

// Byte length of each core: a distributable's archive part starts here, so PutSize writes the size
// field at this offset and Cut(file, 0, kCore) takes the core alone. It matches the "(20480 bytes"
// that the version case expects.
constexpr size_t kCore = 20480;

// A SOURCE_DATE_EPOCH later than every file's last write: the stored times
// are then the last writes, whatever the access and creation times.
constexpr const char* kLateEpoch = "SOURCE_DATE_EPOCH=2000000000";

// One command and what must hold after it. Every field past Err has a default, so a step written
// with designated initializers names only what it checks. An empty Out checks nothing. An empty
// Err also checks nothing, because any string contains the empty string. Exit defaults to 0.
struct Step {
  // May hold '@' and '%V', which Expand replaces before the command runs.
  std::vector<std::string> Args;
  int Exit = 0;
  std::vector<std::string> Out;          // each expected in standard output
  std::string Err;                       // expected in standard error
  std::vector<std::string> Lacks = {};   // in neither stream
  std::vector<std::string> Exists = {};  // paths made
  std::vector<std::string> Absent = {};  // paths not made
  // Only the RunVarnow path passes this on; a step with Seams set runs without standard input.
  std::string Stdin = "";
  std::string Env = "";   // NAME=value for this command
  bool Seams = false;     // run varnow-seams, the test build with the seam, not the product
  // Each element of Out must then equal the whole output, so an exact step gives a single element.
  bool OutExact = false;  // standard output is exactly Out[0]
  // Each pair is read in full with ReadFile after the '@' expansion and compared byte for byte.
  std::vector<std::pair<std::string, std::string>> Same = {};  // files with equal bytes
  // Checked with fs::is_empty. A failure names the first entry found, so the leftover output or
  // temporary file shows in the message.
  std::vector<std::string> Empty = {};  // folders left empty (no output, no temporary file)
};

// What gives the case's test name and its printed form; Steps run in order in one sandbox, so
// later steps see the files that earlier ones made.
struct Case {
  const char* What;
  std::vector<Step> Steps;
};

// gtest calls this overload to print a parameter in failure messages, so a failing case shows its
// description instead of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.What; }

// Half-open range [from, to) copied into a new buffer; the caller keeps to within b.size(). The
// casts give the signed offset that iterator arithmetic takes.
Bytes Cut(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// Writes the 32-bit size field that follows the core, least significant byte first. For
// open-comment.exe it writes 20524, which is 20480 + 4 + 40 and so the whole file. For
// negative.bin it writes FF FF FF FF, which the tool reports as -1 bytes.
void PutSize(Bytes& file, uint32_t size) {
  for (int i = 0; i < 4; ++i) file[kCore + i] = static_cast<uint8_t>(size >> (8 * i));
}

// Little-endian store at any offset; it never grows the buffer, so at + 3 must already lie inside
// it.
void Put32(Bytes& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// What signing does to a Windows distributable: zero bytes up to a multiple
// of 8, a certificate table of tableBytes, its offset and size in the core's
// certificate-table entry, and a new CheckSum.
Bytes SignedCopy(Bytes file, uint32_t tableBytes) {
  // The offsets of the certificate-table entry and of CheckSum in the core's headers. A CheckSum
  // offset of zero is taken to mean that no headers were found, so setup stops there.
  const SignedFields f = FindSignedFields(file.data());
  if (f.CheckSum == 0) throw std::runtime_error("setup failed: no PE core to sign");
  while (file.size() % 8 != 0) file.push_back(0);
  // The table's offset is the padded size, the spot where the table is about to be appended. The
  // table therefore ends exactly at the end of the file, which is what tells it apart from any
  // other excess.
  Put32(file, size_t(f.CertificateEntry), static_cast<uint32_t>(file.size()));
  Put32(file, size_t(f.CertificateEntry) + 4, tableBytes);
  // Only the fact that the header bytes change matters here; the value written is not checked by
  // any step.
  Put32(file, size_t(f.CheckSum), 0x00C0FFEE);
  // Random bytes of the stated size; nothing parses them as certificates, which is why list
  // reports the table as "not verified here".
  const Bytes table = test_bytes::Random(tableBytes, 5);
  file.insert(file.end(), table.begin(), table.end());
  return file;
}

// An archive whose only file is the core itself, packed the way a varnow
// without fences did (the writer is shown a core whose headers it cannot
// find), then given the real core back and signed: its file draws on the
// header fields that signing rewrote.
Bytes OldArchiveSigned(const Bytes& core) {
  // The writer receives a copy; the core passed in stays untouched.
  Bytes hidden = core;
  // Changing the first byte keeps the writer from finding the headers, so the history may draw on
  // the CheckSum and certificate-table bytes like any others.
  hidden[0] = 'N';
  ArchiveEntry e;
  e.Name = "core.bin";
  e.Data = hidden;
  PackOptions options;
  options.Level = 9;
  Bytes file;
  // The hidden core is both the core and the only entry's data, so the entry's compressed form can
  // point back into the header fields.
  PackResult r = WriteArchiveToVector(hidden, std::span(&e, 1), options, file);
  if (!r.Ok) throw std::runtime_error("setup failed: " + r.Error);
  // Puts back the 'M' that starts a Windows program's header, so the result reads as the known
  // core again before signing changes those fields.
  file[0] = 'M';
  return SignedCopy(file, 1024);
}

// Sources, distributables and files that only look like them.
void MakeSandbox(const Sandbox& b) {
  // Each path is written relative to the sandbox root; the steps name the same relative paths.
  WriteText(b / "src/a.txt", "alpha\n");
  WriteText(b / "src/sub/b.txt", "beta beta beta\n");
  WriteText(b / "src/sub/c.o", "object\n");
  WriteText(b / "src/build/d.txt", "built\n");
  Bytes shared = test_bytes::Text(6000, 3);
  WriteFile(b / "src/similar/one.log", shared);
  // two.log is one.log plus four bytes, 6004 in all, so packing it can draw on one.log.
  shared.insert(shared.end(), {'t', 'w', 'o', '\n'});
  WriteFile(b / "src/similar/two.log", shared);  // drawn from one.log by the history
  WriteText(b / "old/old.txt", "old\n");
  SetTimes(b / "old/old.txt", 631152000, 0);  // 1990-01-01
  // Three of these four names break a Windows rule: a colon, a device name and a trailing dot. The
  // bad-name case expects all three reported in one run and fine.txt not mentioned at all.
  WriteText(b / "names/bad:colon.txt", "x");
  WriteText(b / "names/CON.txt", "x");
  WriteText(b / "names/trail.", "x");
  WriteText(b / "names/fine.txt", "x");
  // The relative path alone is 200 characters (5 + 120 + 1 + 74); the long-path case expects no
  // warning for it on either target.
  WriteText(b / "long" / std::string(120, 'd') / (std::string(70, 'f') + ".txt"), "x");
  // Read.me and read.ME clash. Other/a and other.txt differ in more than case, so the clash
  // message names only the first pair.
  WriteText(b / "case/Read.me", "one");
  WriteText(b / "case/read.ME", "two");
  WriteText(b / "case/Other/a", "a");
  WriteText(b / "case/other.txt", "o");
  // ソ is 83 5C in code page 932.
  WriteText(b / "sjis/\xE3\x82\xBD.txt", "so");
  // The list names src/sub as a folder and then src/sub/b.txt again, so three files (a.txt, b.txt,
  // c.o) are stored, with b.txt only once.
  WriteText(b / "list.txt", "src/a.txt\n./src/sub\nsrc/sub/b.txt\n");
  // Two entries leave the current folder; the error lists both and nothing is written.
  WriteText(b / "outside.txt", "/etc/hostname\n../x\nsrc/a.txt\n");
  // The length is given explicitly so the embedded NULs are kept: 9 + 1 + 13 + 1 = 24 bytes.
  WriteText(b / "zeros.list", std::string("src/a.txt\0src/sub/b.txt\0", 24));
  // A file for the seam that changes it while it is read, and a folder for
  // outputs that must not appear.
  WriteFile(b / "changing/big.bin", test_bytes::Text(2000000, 5));
  // Created empty so that the seam cases can check nothing is left in it.
  fs::create_directories(b / "outs");
  // Setup packing must succeed. Otherwise setup throws with the exit code, any signal, whether the
  // program started, and both streams, so the case fails on the real cause.
  auto pack = [&](std::vector<std::string> args) {
    RunResult r = RunVarnow(args, "", b.Root());
    if (r.ExitCode != 0)
      throw std::runtime_error("setup failed: exit " + std::to_string(r.ExitCode) +
                               (r.Signalled ? ", signal " + std::to_string(r.Signal) : "") +
                               (r.Started ? "" : ", not started") + ": " + r.Errors + r.Output);
  };
  // No --target, so this is the Windows distributable that most cases read; lin is its Linux
  // counterpart.
  pack({"pack", "-q", "win.exe", "src"});
  pack({"pack", "-q", "--target", "linux", "lin", "src"});
  const Bytes win = ReadFile(b / "win.exe");
  Bytes altered = win;
  // Flips one bit inside the core (offset 1000 < kCore) and leaves the archive intact. test then
  // reports that the archive decodes but the core is unknown, with exit 2.
  altered[1000] ^= 0x20;
  WriteFile(b / "altered.exe", altered);
  // The altered core on its own, so that test --core can make altered.exe a known one again;
  // linux-core.bin is the core that does not match.
  WriteFile(b / "altered-core.bin", Cut(altered, 0, kCore));
  WriteFile(b / "linux-core.bin", Cut(ReadFile(b / "lin"), 0, kCore));
  // Dropping the last five bytes leaves a known core with a damaged archive.
  WriteFile(b / "cut.exe", Cut(win, 0, win.size() - 5));
  // A known core whose comment runs to the end of the file.
  Bytes open = Cut(win, 0, kCore + 4);
  for (int i = 0; i < 40; ++i) open.push_back('c');
  PutSize(open, static_cast<uint32_t>(open.size()));
  WriteFile(b / "open-comment.exe", open);
  // The same three after bytes that are no core.
  Bytes noise = test_bytes::Text(kCore, 77);
  Bytes garbage = noise;
  // The value is truncated to a byte, so the pattern repeats every 256 bytes.
  for (int i = 0; i < 3000; ++i) garbage.push_back(static_cast<uint8_t>(i * 31));
  WriteFile(b / "garbage.bin", garbage);
  Bytes negative = garbage;
  PutSize(negative, 0xFFFFFFFFu);
  WriteFile(b / "negative.bin", negative);
  Bytes noiseOpen = noise;
  // The same size field and open comment as open-comment.exe, after the noise instead of a known
  // core.
  noiseOpen.insert(noiseOpen.end(), open.begin() + kCore, open.end());
  WriteFile(b / "noise-open.bin", noiseOpen);
  // Signed, and three files whose excess is no certificate table.
  const Bytes signedWin = SignedCopy(win, 1200);
  WriteFile(b / "signed.exe", signedWin);
  Bytes plus1 = signedWin;
  // One byte past the table: the excess is no longer just the certificate table.
  plus1.push_back(0);
  WriteFile(b / "signed-plus1.exe", plus1);
  Bytes elsewhere = signedWin;
  // Offsets come from the unsigned file; they hold for signedWin too, because signing only appends
  // and rewrites fields in place.
  const SignedFields f = FindSignedFields(win.data());
  // The entry now starts 8 bytes into the table and covers 1192 bytes. The table still ends at the
  // end of the file, but the 8 bytes before it are covered by nothing, so the excess is reported
  // as bytes added.
  Put32(elsewhere, size_t(f.CertificateEntry), static_cast<uint32_t>(signedWin.size() - 1200 + 8));
  Put32(elsewhere, size_t(f.CertificateEntry) + 4, 1200 - 8);
  WriteFile(b / "signed-elsewhere.exe", elsewhere);
  // Only the CheckSum stamped (not signed): still the known core.
  Bytes stamped = win;
  // Only CheckSum changes and nothing is appended, so test still names the core and prints no
  // signed line.
  Put32(stamped, size_t(f.CheckSum), 0x00012345);
  WriteFile(b / "stamped.exe", stamped);
  // Built from the first kCore bytes of win.exe, so the archive's sole file is that core.
  WriteFile(b / "old-signed.exe", OldArchiveSigned(Cut(win, 0, kCore)));
}

class CliHabits : public ::testing::TestWithParam<Case> {};

// Replaces each '@' with the sandbox root and each "%V" with VARNOW_VERSION. The extra ++i skips
// the 'V'. At the last character compare sees one character and fails, so a lone trailing '%' is
// kept. For example, "@/x/src/a.txt" becomes the root followed by "/x/src/a.txt". There is no way
// to write a literal '@'.
std::string Expand(const std::string& text, const Sandbox& b) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@') {
      out += b.Root().string();
    } else if (text.compare(i, 2, "%V") == 0) {
      out += VARNOW_VERSION;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every case builds its own sandbox, so no case sees another's outputs. Within a case, a step
// fails without stopping the ones after it, because only EXPECT checks are used.
TEST_P(CliHabits, Steps) {
  Sandbox b;
  MakeSandbox(b);
  int n = 0;
  for (const Step& step : GetParam().Steps) {
    // Puts the step's 1-based number on every failure, since all steps in a case share one test.
    SCOPED_TRACE("step " + std::to_string(++n));
    std::vector<std::string> args;
    for (const std::string& a : step.Args) args.push_back(Expand(a, b));
    // The seam build is run without standard input, so Stdin has no effect on such a step.
    RunResult r = step.Seams ? RunVarnowWithSeams(args, b.Root(), step.Env)
                             : RunVarnow(args, step.Stdin, b.Root(), step.Env);
    // An end by a signal counts as 128 + the signal, as a shell shows it.
    // Windows has no signals: varnow.exe ends as Ctrl-C ends a program
    // (0xC000013A), of which its Linux parent sees the low byte.
    const int exit = IsWindowsTool() && step.Exit == 128 + 15 ? 0x3A : step.Exit;
    // A signal is folded into the shell's 128 + N form, so a step expecting 143 matches a run
    // ended by signal 15.
    EXPECT_EQ(r.Signalled ? 128 + r.Signal : r.ExitCode, exit) << r.Errors;
    for (const std::string& out : step.Out) {
      if (step.OutExact) {
        EXPECT_EQ(r.Output, Expand(out, b));
      } else {
        EXPECT_NE(r.Output.find(Expand(out, b)), std::string::npos) << "stdout: " << r.Output;
      }
    }
    // Always evaluated, so an empty Err is what lets a step skip the check on standard error.
    EXPECT_NE(r.Errors.find(Expand(step.Err, b)), std::string::npos) << "stderr: " << r.Errors;
    // A text listed here must be absent from both streams, not just one of them.
    for (const std::string& lacks : step.Lacks) {
      EXPECT_EQ(r.Output.find(Expand(lacks, b)), std::string::npos) << "stdout: " << r.Output;
      EXPECT_EQ(r.Errors.find(Expand(lacks, b)), std::string::npos) << "stderr: " << r.Errors;
    }
    for (const std::string& p : step.Exists) EXPECT_TRUE(fs::exists(Expand(p, b))) << p;
    for (const std::string& p : step.Absent) EXPECT_FALSE(fs::exists(Expand(p, b))) << p;
    for (const auto& [x, y] : step.Same)
      EXPECT_TRUE(ReadFile(Expand(x, b)) == ReadFile(Expand(y, b))) << x << " and " << y;
    // gtest builds the streamed message only when the check fails, so the iterator is dereferenced
    // only for a folder that has at least one entry.
    for (const std::string& f : step.Empty)
      EXPECT_TRUE(fs::is_empty(Expand(f, b)))
          << f << " holds " << fs::directory_iterator(Expand(f, b))->path();
  }
}

// Padded to the width of list's labels ("archive:   ", "signed:    "), so the expected line
// matches the aligned output.
const std::string kCoreLine = "core:      ";
// The shared end of the unknown-core message, expected both with and without a --core that does
// not match.
const std::string kNotOurs = "is none this varnow carries";

// Steps are written either positionally or with designated initializers. Both must follow the
// field order of Step, and a positional step has to fill every field up to the last one it sets.
INSTANTIATE_TEST_SUITE_P(
    Table, CliHabits,
    ::testing::Values(
        // --version.
        Case{"version",
             {{{"--version"},
               0,
               {"varnow %V\nWindows core: varnow-sfx.exe, Varnow Expander 32 Ver. ",
                ", built with varnow %V (20480 bytes, CRC-32 ",
                "\nLinux core:   varnow-sfx, Varnow Expander 32 Ver. "}}}},
        Case{"short version", {{{"-V"}, 0, {"varnow %V\n"}}}},
        // pack: selection.
        Case{"exclude globs and folders",
             {{{"pack", "-q", "--exclude", "*.o", "--exclude", "build", "o.exe", "src"}},
              {{"list", "o.exe"}, 0, {"src\\a.txt", "src\\sub\\b.txt"}, "", {"c.o", "build"}}}},
        Case{"exclude a tail with a folder",
             {{{"pack", "-q", "--exclude", "sub/*.txt", "o.exe", "src"}},
              {{"list", "o.exe"}, 0, {"src\\a.txt", "src\\sub\\c.o"}, "", {"b.txt"}}}},
        Case{"files from a list, a path named twice stored once",
             {{{"pack", "-q", "--files-from", "list.txt", "o.exe"}},
              {{"list", "o.exe"},
               0,
               {"src\\a.txt", "src\\sub\\b.txt", "src\\sub\\c.o", "3 files, 0 folders"},
               "",
               {"similar"}}}},
        Case{"files from standard input, NUL separated",
             {{{"pack", "-q", "--files-from", "-", "--null", "o.exe"},
               0,
               {},
               "",
               {},
               {"@/o.exe"},
               {},
               std::string("src/a.txt\0src/sub/b.txt\0", 24)},
              {{"list", "o.exe"}, 0, {"2 files, 0 folders"}}}},
        Case{"files from a NUL list without --null",
             {{{"pack", "--files-from", "zeros.list", "o.exe"},
               1,
               {},
               "give --null",
               {},
               {},
               {"@/o.exe"}}}},
        Case{"--null without --files-from",
             {{{"pack", "--null", "o.exe", "src"}, 1, {}, "give --files-from FILE"}}},
        Case{"files from a list with absolute and climbing paths",
             {{{"pack", "--files-from", "outside.txt", "o.exe"},
               1,
               {},
               "list paths below the current folder: /etc/hostname, ../x",
               {},
               {},
               {"@/o.exe"}}}},
        // pack: names, long paths, times, replacing.
        Case{"every bad name in one run",
             {{{"pack", "o.exe", "names"},
               1,
               {},
               "3 names cannot be stored for the Windows target; nothing was written",
               {"fine.txt"},
               {},
               {"@/o.exe"}},
              {{"pack", "o.exe", "names"},
               1,
               {},
               "names/bad:colon.txt: the name holds the character ':'"},
              {{"pack", "o.exe", "names"}, 1, {}, "names/CON.txt: the name holds a device name"},
              {{"pack", "o.exe", "names"},
               1,
               {},
               "names/trail.: the name holds a name part ending"}}},
        // The Windows core goes on in the long form past 260 characters.
        Case{"long paths are no warning",
             {{{"pack", "-q", "w.exe", "long"}, 0, {}, "", {"warning", "260"}},
              {{"pack", "-q", "--target", "linux", "l", "long"}, 0, {}, "", {"warning"}}}},
        Case{"names that differ only in case",
             {{{"pack", "-q", "c.exe", "case"},
               1,
               {},
               "case/Read.me and case/read.ME differ only in case: Windows takes them for one, "
               "and the recipient would keep only one of them (--allow-case-clash packs them all "
               "the same)",
               {},
               {},
               {"@/c.exe"}},
              {{"pack", "-q", "--allow-case-clash", "c.exe", "case"},
               0,
               {},
               "case/Read.me and case/read.ME differ only in case: on Windows the recipient is "
               "asked whether the second replaces the first, just expanded, and keeps only one "
               "of them"},
              {{"pack", "-q", "--target", "linux", "l", "case"}, 0, {}, "", {"case"}}}},
        Case{"a double-byte code page whose names hold 0x5C",
             {{{"pack", "-q", "--codepage", "932", "j.exe", "sjis"},
               0,
               {},
               "holds the byte 0x5C inside a character of code page 932; the distributable "
               "expands right only on systems whose ANSI code page is 932"},
              {{"pack", "-q", "--codepage", "932", "k.exe", "src"}, 0, {}, "", {"0x5C"}},
              {{"list", "j.exe"},
               0,
               {"(code page 1252, assumed: the format records none; names that read wrong may "
                "be in another, given with --codepage)"}},
              {{"list", "--codepage", "932", "j.exe"}, 0, {"(code page 932)\n"}},
              {{"extract", "-C", "x", "--codepage", "932", "j.exe"},
               0,
               {"extracted into x (names in code page 932)"},
               "",
               {},
               {"@/x/sjis/\xE3\x82\xBD.txt"}}}},
        Case{"SOURCE_DATE_EPOCH clamps later times, keeps earlier ones",
             {{{"pack", "-q", "--target", "linux", "o", "src", "old"},
               0,
               {},
               "",
               {},
               {},
               {},
               "",
               "SOURCE_DATE_EPOCH=1000000000"},
              {{"list", "--json", "o"},
               0,
               {"\"name\": \"src/a.txt\", \"size\": 6", "\"last_write\": \"2001-09-09T01:46:40Z\"}",
                "\"created\": \"2001-09-09T01:46:40Z\"",
                "\"created\": \"1990-01-01T00:00:00Z\", \"last_access\": "
                "\"1990-01-01T00:00:00Z\", \"last_write\": \"1990-01-01T00:00:00Z\"}"}}}},
        Case{"SOURCE_DATE_EPOCH that is no number",
             {{{"pack", "o", "src"},
               1,
               {},
               "SOURCE_DATE_EPOCH=yesterday: not a number",
               {},
               {},
               {"@/o"},
               "",
               "SOURCE_DATE_EPOCH=yesterday"}}},
        Case{"existing output replaced only with --force",
             {{{"pack", "win.exe", "old"},
               1,
               {},
               "win.exe: already exists; use -f/--force to replace it"},
              {{"list", "win.exe"}, 0, {"src\\a.txt"}},
              {{"pack", "-q", "-f", "win.exe", "old"}},
              {{"list", "win.exe"}, 0, {"old\\old.txt"}, "", {"src\\a.txt"}}}},
        // One way to state the ratio.
        Case{"ratio in pack and list",
             {{{"pack", "--target", "linux", "o", "src/a.txt"},
               0,
               {"o: 1 files, 0 empty folders: 6 bytes packed into ",
                "plus the 20480-byte core, verified"}},
              {{"list", "o"},
               0,
               {"1 files, 0 folders: 6 bytes packed into ", "plus the 20480-byte core\n"}}}},
        // list: core, JSON, several files.
        Case{"list names the core",
             {{{"list", "win.exe"}, 0, {kCoreLine + "Windows core of varnow %V\n"}},
              {{"list", "lin"}, 0, {kCoreLine + "Linux core of varnow %V\n"}},
              {{"list", "altered.exe"},
               0,
               {kCoreLine +
                "unknown: no core this varnow carries, though it starts as a Windows program"}}}},
        Case{"list as JSON",
             {{{"list", "--json", "win.exe"},
               0,
               {"{\"path\": \"win.exe\", \"file_bytes\": ",
                "\"core\": {\"platform\": \"windows\", \"known\": true, \"name\": \"Windows core "
                "of varnow %V\"}",
                "\"code_page\": \"1252\", \"comment\": \"\", \"run_after\": \"\", \"protected\": "
                "false",
                "{\"kind\": \"file\", \"stored_name\": \"src\\\\a.txt\", \"name\": \"src/a.txt\", "
                "\"size\": 6, \"packed\": ",
                "\"files\": 6, \"folders\": 0, \"input_bytes\": "}}}},
        Case{"list several, one not a distributable",
             {{{"list", "win.exe", "garbage.bin", "lin"},
               1,
               {"archive:   win.exe\n", "\narchive:   lin\n"},
               "garbage.bin: not a distributable"}}},
        Case{"list several as one JSON array",
             {{{"list", "--json", "lin", "garbage.bin"},
               1,
               {"[{\"path\": \"lin\"",
                ",\n{\"path\": \"garbage.bin\", \"error\": \"garbage.bin: not a distributable"}}}},
        // test: the core's identity, several files.
        Case{"test names the core",
             {{{"test", "win.exe", "lin"},
               0,
               {"win.exe: sound: 6 files", "checks out; Windows core of varnow %V\n",
                "lin: sound: 6 files", "checks out; Linux core of varnow %V\n"}}}},
        Case{"test an altered core",
             {{{"test", "altered.exe"},
               2,
               {},
               "altered.exe: the archive decodes, but its core " + kNotOurs}}},
        Case{"test an altered core against the core it was made with",
             {{{"test", "--core", "altered-core.bin", "altered.exe"},
               0,
               {"checks out; the core given by --core altered-core.bin\n"}},
              {{"test", "--core", "linux-core.bin", "altered.exe"}, 2, {}, kNotOurs}}},
        Case{"test several, worst exit code",
             {{{"test", "win.exe", "cut.exe", "lin"},
               2,
               {"win.exe: sound", "lin: sound"},
               "cut.exe: damaged"}}},
        // Not a distributable, damaged.
        Case{
            "not a distributable",
            {{{"list", "garbage.bin"},
              1,
              {},
              "garbage.bin: not a distributable: it starts with no core this varnow knows, and its "
              "size field records "},
             {{"test", "garbage.bin"}, 1, {}, "not a distributable"},
             {{"extract", "-C", "x", "garbage.bin"},
              1,
              {},
              "not a distributable",
              {},
              {},
              {"@/x"}}}},
        Case{"negative size field, no core",
             {{{"test", "negative.bin"},
               1,
               {},
               "not a distributable: it starts with no core this varnow knows, and its size field "
               "records -1 bytes"}}},
        Case{"texts run off the end, no core",
             {{{"list", "noise-open.bin"},
               1,
               {},
               "not a distributable: it starts with no core this varnow knows, and the archive "
               "header is cut short"}}},
        Case{"known core, cut",
             {{{"list", "cut.exe"}, 2, {}, "cut.exe: damaged: the file has "},
              {{"extract", "cut.exe"}, 2, {}, "(cut short)"}}},
        Case{"known core, texts run off the end",
             {{{"test", "open-comment.exe"},
               2,
               {},
               "open-comment.exe: damaged: the archive header is cut short"}}},
        // extract: selection and standard output.
        Case{"extract by glob",
             {{{"extract", "-q", "-C", "x", "win.exe", "src/sub/*", "*.log"},
               0,
               {},
               "",
               {},
               {"@/x/src/sub/b.txt", "@/x/src/similar/two.log"},
               {"@/x/src/a.txt", "@/x/src/build"}}}},
        Case{"extract a folder by its name",
             {{{"extract", "-C", "x", "lin", "src/build"},
               0,
               {"1 files (6 bytes) and 0 folders extracted"},
               "",
               {},
               {"@/x/src/build/d.txt"},
               {"@/x/src/a.txt"}}}},
        Case{"extract a name that matches nothing",
             {{{"extract", "-C", "x", "win.exe", "src/a.txt", "nope*", "docs"},
               1,
               {},
               "win.exe: no entry matches 'nope*', 'docs'",
               {},
               {"@/x/src/a.txt"}}}},
        Case{"extract a name written with backslashes",
             {{{"extract", "-C", "x", "win.exe", "src\\a.txt"},
               1,
               {},
               "no entry matches 'src\\a.txt' (write '/' between folders)",
               {},
               {},
               {"@/x/src/a.txt"}}}},
        Case{"extract to standard output",
             {{{"extract", "-O", "win.exe", "src/a.txt"},
               0,
               {"alpha\n"},
               "",
               {},
               {},
               {},
               "",
               "",
               true},
              {{"extract", "--stdout", "lin", "src/sub/b.txt", "src/a.txt"},
               0,
               {"alpha\nbeta beta beta\n"},
               "",
               {},
               {},
               {},
               "",
               "",
               true}}},
        Case{"signed: list, test and extract read it",
             {{{"list", "signed.exe"},
               0,
               {kCoreLine + "Windows core of varnow %V\n",
                "protected: no\nsigned:    certificate table of 1200 bytes (not verified here)\n",
                "src\\a.txt"}},
              {{"list", "--json", "signed.exe"},
               0,
               {"\"signed\": \"certificate table of 1200 bytes (not verified here)\", "
                "\"certificate_table_bytes\": 1200"}},
              {{"list", "--json", "win.exe"},
               0,
               {"\"signed\": null, \"certificate_table_bytes\": 0"}},
              {{"list", "win.exe"}, 0, {}, "", {"signed:"}},
              {{"test", "signed.exe"},
               0,
               {"signed.exe: sound: 6 files",
                "signed.exe: signed: certificate table of 1200 bytes (not verified here)\n"}},
              {{"extract", "-C", "x", "signed.exe"}, 0, {}, "", {}, {"@/x/src/a.txt"}},
              {{"test", "stamped.exe"}, 0, {"stamped.exe: sound: 6 files"}, "", {"signed:"}}}},
        Case{"signed: any other excess reported as before",
             {{{"test", "signed-plus1.exe"}, 2, {}, "(bytes added)"},
              {{"test", "signed-elsewhere.exe"}, 2, {}, "(bytes added)"},
              {{"list", "signed-elsewhere.exe"}, 2, {}, "(bytes added)"}}},
        Case{"signed after packing by a writer that drew on the header fields",
             {{{"test", "old-signed.exe"},
               2,
               {},
               "old-signed.exe: signed after packing, and its files draw on the core's header "
               "fields that signing rewrote"}}},
        Case{"extract to standard output and a folder",
             {{{"extract", "-O", "-C", "x", "lin"}, 1, {}, "excludes"}}},
        // pack: zip's and gzip's habits.
        // With SOURCE_DATE_EPOCH, so that the stored times do not follow the
        // access time, which the first read moves under Wine.
        Case{"-1 to -9 are levels",
             {{.Args = {"pack", "-q", "-9", "--target", "linux", "a9", "src"},
               .Exists = {"@/a9"},
               .Env = kLateEpoch},
              {.Args = {"pack", "-q", "--level", "9", "--target", "linux", "b9", "src"},
               .Env = kLateEpoch,
               .Same = {{"@/a9", "@/b9"}}},
              {.Args = {"pack", "-q", "--target", "linux", "a1", "src", "-1"}, .Env = kLateEpoch},
              {.Args = {"pack", "-q", "--level", "1", "--target", "linux", "b1", "src"},
               .Env = kLateEpoch,
               .Same = {{"@/a1", "@/b1"}}}}},
        Case{"-N and --level together",
             {{.Args = {"pack", "-9", "--level", "3", "o.exe", "src"},
               .Exit = 1,
               .Err = "-9 and --level both give the level",
               .Absent = {"@/o.exe"}}}},
        Case{"OUTPUT - is refused",
             {{.Args = {"pack", "-", "src"},
               .Exit = 1,
               .Err = "OUTPUT - begins with '-': varnow does not write to standard output",
               .Absent = {"@/-"}}}},
        Case{"OUTPUT beginning with - is refused unless after --",
             {{.Args = {"pack", "-q", "-x.exe", "src"}, .Exit = 1, .Absent = {"@/-x.exe"}},
              {.Args = {"pack", "-q", "--", "-x.exe", "src"}, .Exists = {"@/-x.exe"}},
              {.Args = {"list", "--", "-x.exe"}, .Out = {"src\\a.txt"}}}},
        Case{
            "--password-file - reads standard input",
            {{.Args = {"pack", "-q", "--password-file", "-", "--target", "linux", "p", "src"},
              .Exists = {"@/p"},
              .Stdin = "secret\n"},
             {.Args = {"test", "--password-file", "-", "p"}, .Out = {"sound"}, .Stdin = "secret\n"},
             {.Args = {"test", "--password-file", "-", "p"}, .Exit = 1, .Stdin = "wrong\n"},
             {.Args = {"pack", "-q", "--password-file", "-", "--target", "linux", "q", "src"},
              .Exit = 1,
              .Err = "--password-file -: the password file holds more than one line",
              .Absent = {"@/q"},
              .Stdin = "one\ntwo\n"}}},
        // "wvafa" has the check value of "secret": the core takes it, and the
        // first block then fails its check.
        Case{"a password that only shares the check value is a wrong password",
             {{.Args = {"pack", "--password-file", "-", "--target", "linux", "big", "changing"},
               .Err = "varnow: note: the password keeps casual readers out, but it is no "
                      "encryption: anyone who has the file can recover its contents",
               .Stdin = "secret\n"},
              {.Args = {"test", "--password-file", "-", "big"},
               .Exit = 1,
               .Err = "big: wrong password: its check value matches the right one's by chance",
               .Stdin = "wvafa\n"},
              {.Args = {"extract", "-C", "out", "--password-file", "-", "big"},
               .Exit = 1,
               .Err = "big: wrong password",
               .Stdin = "wvafa\n"},
              {.Args = {"test", "--password-file", "-", "big"},
               .Out = {"sound"},
               .Stdin = "secret\n"},
              {.Args = {"pack", "-q", "--password-file", "-", "--target", "linux", "small", "src"},
               .Stdin = "secret\n"},
              {.Args = {"test", "--password-file", "-", "small"},
               .Exit = 2,
               .Err = "small: block 1 fails its check: the password is wrong (its check value "
                      "matches the right one's by chance), or the file is damaged there",
               .Stdin = "wvafa\n"}}},
        Case{"test --json gives each verdict",
             {{.Args = {"pack", "-q", "--target", "linux", "t.run", "src"}},
              {.Args = {"test", "--json", "t.run"},
               .Out = {"{\"path\": \"t.run\", \"sound\": true, \"files\": ",
                       "\"protected\": false, \"core\": \"Linux core of varnow "}},
              {.Args = {"test", "--json", "t.run", "missing.run"},
               .Exit = 1,
               .Out = {"[{\"path\": \"t.run\", \"sound\": true",
                       "{\"path\": \"missing.run\", \"sound\": false, \"exit_code\": 1, "
                       "\"error\": \"missing.run: no such file\"}]"}}}},
        Case{"--password-file - and --files-from - together",
             {{.Args = {"pack", "--password-file", "-", "--files-from", "-", "o.exe"},
               .Exit = 1,
               .Err = "cannot both read standard input",
               .Absent = {"@/o.exe"},
               .Stdin = "secret\n"}}},
        Case{
            "an output name that does not suit the target",
            {{.Args = {"pack", "-q", "--target", "linux", "x.exe", "src"},
              .Err = "warning: x.exe: a .exe name for a Linux distributable"},
             {.Args = {"pack", "-q", "w.run", "src"},
              .Err = "warning: w.run: a Windows distributable named .run"},
             {.Args = {"pack", "-q", "w.sh", "src"},
              .Err = "warning: w.sh: a Windows distributable named .sh"},
             {.Args = {"pack", "-q", "w", "src"},
              .Err = "warning: w: a Windows distributable without the .exe extension"},
             {.Args = {"pack", "-q", "--core", "linux-core.bin", "core.EXE", "src"},
              .Err = "warning: core.EXE: a .exe name for a Linux distributable"},
             {.Args = {"pack", "-q", "--target", "linux", "fine.run", "src"}, .Lacks = {"warning"}},
             {.Args = {"pack", "-q", "fine.exe", "src"}, .Lacks = {"warning"}}}},
        Case{
            "--run-after with blanks, or naming nothing",
            {{.Args = {"pack", "-q", "--run-after", "setup.sh --quiet", "--target", "linux", "r1",
                       "src"},
              .Err = "warning: --run-after 'setup.sh --quiet': the whole text is taken as one "
                     "program name (no arguments are split off at blanks)"},
             {.Args = {"pack", "-q", "--run-after", "nothing.sh", "--target", "linux", "r2", "src"},
              .Err = "warning: --run-after 'nothing.sh': names no file in the archive and no "
                     "absolute path"},
             {.Args = {"pack", "-q", "--run-after", "./src/a.txt", "--target", "linux", "r3",
                       "src"},
              .Lacks = {"warning"}},
             {.Args = {"pack", "-q", "--run-after", "/bin/true", "--target", "linux", "r4", "src"},
              .Lacks = {"warning"}},
             {.Args = {"pack", "-q", "--run-after", "SRC\\SUB\\B.TXT", "r5.exe", "src"},
              .Lacks = {"warning"}},
             {.Args = {"pack", "-q", "--run-after", "src/sub/b.txt", "--target", "linux", "r6",
                       "src"},
              .Lacks = {"warning"}}}},
        Case{"--help says how the run-after launch works",
             {{.Args = {"pack", "--help"},
               .Out = {"the whole text is one name",
                       "started detached, and its exit status is not "
                       "awaited"}}}},
        // pack: a file that changes under the reader, at a known moment.
        Case{
            "a file that shrinks while it is read",
            {{.Args = {"pack", "-q", "--level", "1", "--target", "linux", "outs/o.run", "changing"},
              .Exit = 2,
              .Err = "varnow: changing/big.bin: the file shrank while it was read: 2000000 bytes "
                     "were listed, it ended after ",
              .Env = "VARNOW_TEST_CHANGE_WHILE_READING=shrink",
              .Seams = true,
              .Empty = {"@/outs"}}}},
        Case{
            "a file that grows while it is read",
            {{.Args = {"pack", "-q", "--level", "9", "--target", "linux", "outs/o.run", "changing"},
              .Exit = 2,
              .Err = "varnow: changing/big.bin: the file grew while it was read: it has more than "
                     "the 2000000 bytes that were listed; outs/o.run was not written",
              .Env = "VARNOW_TEST_CHANGE_WHILE_READING=grow",
              .Seams = true,
              .Empty = {"@/outs"}}}},
        Case{"a file that disappears before it is read",
             {{.Args = {"pack", "-q", "--target", "linux", "outs/o.run", "changing"},
               .Exit = 2,
               .Err = "varnow: changing/big.bin: the file disappeared before it was read; "
                      "outs/o.run was not written",
               .Env = "VARNOW_TEST_CHANGE_WHILE_READING=remove-before-open",
               .Seams = true,
               .Empty = {"@/outs"}}}},
        Case{"a file removed while it is read is packed as it was",
             {{.Args = {"pack", "--target", "linux", "outs/o.run", "changing"},
               .Out = {"1 files, 0 empty folders", "verified"},
               .Absent = {"@/changing/big.bin"},
               .Env = "VARNOW_TEST_CHANGE_WHILE_READING=remove",
               .Seams = true},
              {.Args = {"list", "--json", "outs/o.run"},
               .Out = {"\"name\": \"changing/big.bin\", \"size\": 2000000"}}}},
        Case{"the product has no seam: a source is never changed on request",
             {{.Args = {"pack", "-q", "--target", "linux", "outs/o.run", "changing"},
               .Exists = {"@/changing/big.bin", "@/outs/o.run"},
               .Env = "VARNOW_TEST_CHANGE_WHILE_READING=remove"},
              {.Args = {"pack", "-q", "-f", "--target", "linux", "outs/o.run", "changing"},
               .Exists = {"@/outs/o.run"},
               .Env = "VARNOW_TEST_CHANGE_WHILE_READING=shrink"},
              {.Args = {"list", "--json", "outs/o.run"},
               .Out = {"\"name\": \"changing/big.bin\", \"size\": 2000000"}}}},
        Case{"a signal while packing leaves nothing behind",
             {{.Args = {"pack", "-q", "--target", "linux", "outs/o.run", "changing"},
               .Exit = 128 + 15,
               .Env = "VARNOW_TEST_CHANGE_WHILE_READING=signal",
               .Seams = true,
               .Empty = {"@/outs"}}}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so each other
      // character becomes '_'. Names must be unique, so two descriptions that differ only in
      // punctuation would collide.
      std::string name;
      for (const char* p = info.param.What; *p != 0; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

}  // namespace
