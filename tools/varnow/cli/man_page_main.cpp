// varnow-man-page: writes the man page varnow(1) in roff to standard output.
// The synopsis and every command's options come from the same CLI11
// definition that varnow parses with (cli_definition.cpp), so the page
// cannot drift from the options; the fixed sections below say what no option
// says: the distributable's own behaviour, the exit codes and examples.
//   varnow-man-page [DATE]
#include <stdio.h>

#include <string>

#include "cli/cli_definition.h"
#include "common/core_identity.h"

namespace {

// Text for roff: backslashes and hyphens escaped, no line starting with a
// control character.
std::string Roff(const std::string& text) {
  // Each byte is copied as is except three: a backslash becomes \e, which prints a backslash; a
  // hyphen becomes \-, a plain minus; an apostrophe becomes \(aq. For example "--no-verify" turns
  // into "\-\-no\-verify".
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '\'') {
      out += "\\(aq";
    } else {
      out += c;
    }
  }
  // Roff reads a line that starts with '.' as a request, so the zero-width \& goes in front to
  // keep it as text. A leading apostrophe, roff's other control character, has already become \(aq
  // by this point, so only '.' needs this guard.
  if (!out.empty() && out[0] == '.') out = "\\&" + out;
  return out;
}

// \fB switches to bold and \fR back to roman. The text is escaped first, so its hyphens print as
// minus signs inside the bold.
std::string Bold(const std::string& text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(const std::string& text) { return "\\fI" + Roff(text) + "\\fR"; }

// "-q, --quiet" in bold with its value name in italics.
std::string OptionTerm(const CLI::Option* o) {
  // With all_options set, CLI11 gives every name of the option joined by commas, such as
  // "-q,--quiet". The loop below cuts it at each comma and bolds each piece, giving "\fB\-q\fR,
  // \fB\-\-quiet\fR". The last piece has no comma after it, so find returns npos and substr takes
  // the rest of the string.
  std::string names = o->get_name(false, true);
  names = names.substr(0, names.find('{'));  // a flag's default, as in "--no-verify{false}"
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t comma = names.find(',', start);
    out += (out.empty() ? "" : ", ") + Bold(names.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Only an option that takes at least one value gets a value name. A flag expects none, so its
  // term is the bold names alone.
  if (o->get_expected_min() > 0) {
    std::string value = o->get_type_name();
    // CLI11 adds its checks to the value name ("TEXT:{windows,linux}"); the
    // description says them in words.
    value = value.substr(0, value.find(':'));
    out += " " + Italic(value);
  }
  return out;
}

// Each command gets one line, ".B varnow NAME", followed by [OPTIONS] and its positionals in the
// order CLI11 holds them. The closing .br makes the next command's synopsis start on its own line.
std::string Synopsis(const CLI::App* command) {
  std::string line = ".B varnow " + command->get_name() + "\n[\\fIOPTIONS\\fR]";
  for (const CLI::Option* o : command->get_options()) {
    if (!o->get_positional()) continue;
    // A positional that takes more than one value is followed by "...". A required positional is
    // shown bare, and an optional one is put in brackets, so the result reads like "OUT
    // [NAME...]".
    std::string name = Italic(o->get_name()) + (o->get_expected_max() > 1 ? "\\&..." : "");
    line += " " + (o->get_required() ? name : "[" + name + "]");
  }
  return line + "\n.br\n";
}

// Positionals are skipped here because main gives each of them its own entry. --help is skipped
// because main writes the same hand-made -h entry for every command.
std::string Options(const CLI::App* command) {
  std::string out;
  for (const CLI::Option* o : command->get_options()) {
    if (o->get_positional() || o->get_name() == "--help") continue;
    std::string description = o->get_description();
    std::string defaults = o->get_default_str();
    // A default is shown only for an option that takes a value, so a flag's default never reaches
    // the page. An option whose default string is "6" ends its description with " (default: 6)"
    // and then the period.
    if (!defaults.empty() && o->get_expected_min() > 0)
      description += " (default: " + defaults + ")";
    out += ".TP\n" + OptionTerm(o) + "\n" + Roff(description) + ".\n";
  }
  return out;
}

// This text is roff already, so it is appended without Roff(). Its minus signs are written by hand
// as \-, and a raw string lets the backslashes reach roff unchanged.
constexpr const char* kDescription = R"roff(.SH DESCRIPTION
A distributable is one file: the expander (the core program, exactly 20480
bytes, for 32\-bit Windows consoles or for Linux x86\-64) followed by an
archive that is bound to the bytes of that core.
.B varnow
makes distributables
.RB ( pack ),
shows their header and entries
.RB ( list ),
checks them
.RB ( test )
and expands them on any machine
.RB ( extract ),
whatever platform they were made for.
It turns zip, tar, 7z and cpio archives into distributables and
distributables into zip and tar archives
.RB ( convert ),
and changes a distributable's comment, run\-after text or password
without coding its files again
.RB ( edit ).
It carries both cores; the
.B \-\-version
option names them.
)roff";

// Like kDescription, this is appended as written, after all the commands. The (Y/N) prompt and the
// examples use \(dq and \(aq for the quotes that roff would otherwise alter.
constexpr const char* kFixedSections = R"roff(.SH EXIT STATUS
.TP
.B 0
Success.
.TP
.B 1
Bad usage or refused input: an unknown option, a name the target cannot
take, an existing output without
.BR \-\-force ,
a wrong password, a file that is not a distributable, a NAME that matches
no entry.
.TP
.B 2
A damaged distributable, an unknown core found by
.BR test ,
or an input/output failure.
.PP
Errors go to standard error as one line naming the file; with several
FILEs each failure has its line and the exit status is the worst.
.SH THE DISTRIBUTABLE
A distributable takes no options and ignores its arguments.
Run in a folder, it shows its comment, asks for the password when the
archive is protected (three tries), and expands its folders and files with
their times into the current folder.
When a file exists it asks
.RB \(dq "Overwrite? (Y/N)" \(dq;
an answer is one line, Y or N; the end of input answers N, so nothing is
replaced unbidden.
After the last file it opens its run\-after command, if it has one.
.PP
Unattended runs answer on standard input:
.TP
.B yes | ./file
replaces every existing file;
.TP
.B echo N | ./file
keeps every existing file (so does
.BR "./file < /dev/null" );
.TP
.B printf \(aqsecret\en\(aq | ./file
gives the password of a protected archive; answers to the overwrite
question follow on later lines.
.PP
Its exit status: 0 when every entry was expanded or skipped as answered;
1 when it refuses to start: a bare core with no archive, a file whose size
differs from the one its header records, or a wrong password three times;
2 when it stops part way: a damaged archive, a read or write error, or a
folder it cannot make.
The file being written when it stops is removed; the files before it stay.
.SH ENVIRONMENT
.TP
.B SOURCE_DATE_EPOCH
Seconds since 1970.
When set,
.B pack
and
.B convert
store as all three times of an entry its last-write time, or this time
when that is earlier, so that the same content packs to the same bytes
from any checkout, however often it was read or copied; a zip or tar made by
.B convert
holds no last-write time later than it. Without it, the
sources are read without moving their access times where the system allows.
A value that is not such a number is refused.
.SH EXAMPLES
.TP
.B varnow pack \-\-target linux \-\-comment \(aqRelease 2\(aq release.run docs/ bin/tool
Packs the folder docs (its contents) and the file bin/tool for Linux.
.TP
.B find . \-name \(aq*.txt\(aq \-print0 | varnow pack \-\-files\-from \- \-\-null texts.exe
Packs the listed files for Windows, each under its path.
.TP
.B varnow pack \-f \-\-exclude \(aq*.o\(aq \-\-exclude .git out.exe project
Replaces out.exe with the project folder, leaving out object files and .git.
.TP
.B SOURCE_DATE_EPOCH=$(git log \-1 \-\-format=%ct) varnow pack out.exe project
A pack that is byte\-identical from any checkout of the same commit.
.TP
.B varnow list \-\-json out.exe
The header and entries as one JSON document.
.TP
.B varnow test *.exe
One verdict per file, naming the core of each.
.TP
.B varnow extract \-C /tmp/x out.exe \(aqproject/docs/*\(aq
Writes only the entries below project/docs.
.TP
.B varnow extract \-O out.exe project/README | less
Shows one file without writing anything.
.TP
.B varnow convert \-\-comment \(aqRelease 2\(aq release.tar.gz release.exe
Makes a distributable for Windows from a release archive, without unpacking it.
.TP
.B varnow convert release.exe release.zip
Gives the plain archive of a distributable, for those who cannot run it.
.TP
.B varnow edit \-\-comment\-file notes.txt \-\-no\-password release.exe
Changes the comment and removes the password without coding the files again.
.SH SEE ALSO
.BR tar (1),
.BR unzip (1),
.BR cpack (1)
)roff";

}  // namespace

// argv[1], when given, is the date put into .TH; without it that field is an empty quoted string.
// The .TH fields are title, section, date, source and manual.
int main(int argc, char** argv) {
  Cli cli;
  DefineCli(cli);
  const std::string date = argc > 1 ? argv[1] : "";
  std::string page = ".TH VARNOW 1 \"" + date + "\" \"varnow " + VarnowVersion() +
                     "\" \"User Commands\"\n.SH NAME\nvarnow \\- makes, lists, tests, extracts, "
                     "converts and edits self\\-extracting distributables\n.SH SYNOPSIS\n";
  // This one array fixes the order of the commands both in the synopsis and in the COMMANDS
  // section.
  const CLI::App* commands[] = {cli.PackApp,    cli.ListApp,    cli.TestApp,
                                cli.ExtractApp, cli.ConvertApp, cli.EditApp};
  for (const CLI::App* c : commands) page += Synopsis(c);
  // -V and -h belong to varnow itself rather than to any command, so their synopsis line is
  // written by hand after the commands.
  page += ".B varnow\n\\fB\\-V\\fR | \\fB\\-\\-version\\fR | \\fB\\-h\\fR | \\fB\\-\\-help\\fR\n";
  page += kDescription;
  page += ".SH COMMANDS\n";
  for (const CLI::App* c : commands) {
    // Each command's subsection is written in a fixed order: its one-line description, the
    // paragraph from CommandNotes, one entry per positional, and then its options.
    page += ".SS \"" + Roff(c->get_name()) + "\"\n" + Roff(c->get_description()) + ".\n.PP\n";
    page += Roff(CommandNotes(c->get_name())) + "\n";
    for (const CLI::Option* o : c->get_options()) {
      if (!o->get_positional()) continue;
      page += ".TP\n" + Italic(o->get_name()) + "\n" + Roff(o->get_description()) + ".\n";
    }
    page += Options(c);
    // Options() skipped --help, so the entry is added here with a fixed text.
    page += ".TP\n" + Bold("-h") + ", " + Bold("--help") + "\nShows the command's help.\n";
  }
  page += ".SS \"options of varnow itself\"\n";
  // This describes what VersionText prints for each core: its banner, plus the size and CRC-32
  // from Fingerprint.
  page += ".TP\n" + Bold("-V") + ", " + Bold("--version") +
          "\nShows the version of varnow and of the two cores it carries: their banner, size "
          "and CRC\\-32.\n";
  page += kFixedSections;
  fputs(page.c_str(), stdout);
  // A failed write to standard output makes the status 1, so a truncated page is not taken as a
  // good one.
  return ferror(stdout) ? 1 : 0;
}
