// Every command and option of varnow with its help text. The notes of each
// command are its help footer and its paragraph in the man page.
#include "cli/cli_definition.h"

#include "common/core_identity.h"
#include "format/format.h"

namespace {

// Adds the two ways of giving a password, asking on the terminal or reading it from FILE, bound to
// the given PasswordSource; askHelp lets each command word the asking flag in its own way, while
// the file option's help is the same everywhere.
void AddPasswordOptions(CLI::App* app, PasswordSource& password, const char* askHelp) {
  CLI::Option* ask = app->add_flag("--password", password.Ask, askHelp);
  CLI::Option* file =
      app->add_option("--password-file", password.File,
                      "Read the password from the first line of FILE ('-': standard input)")
          ->type_name("FILE");
  // Giving both --password and --password-file is then a parse error, so the command never has to
  // choose between them.
  ask->excludes(file);
}

// The options shared by the commands that read a distributable; quiet adds -q only for commands
// that print progress or a summary, and list passes false, so list has no -q.
void AddReadOptions(CLI::App* app, ReadCommand& read, bool quiet) {
  AddPasswordOptions(app, read.Password,
                     "Ask for the password of a protected archive on the terminal");
  app->add_option("--codepage", read.CodePageName,
                  "Code page of the stored names (default: 1252 for a Windows core, UTF-8 for "
                  "any other)")
      ->type_name("CP");
  // The core's size in this help is built from kCoreSize, so the text follows that constant.
  app->add_option("--core", read.CoreFile,
                  "The " + std::to_string(kCoreSize) +
                      "-byte core the archive was made with, when it is none of the two "
                      "this varnow carries")
      ->type_name("FILE");
  // The same -q,--quiet names and text as in AddMakeOptions, bound here to the read command's own
  // field.
  if (quiet) app->add_flag("-q,--quiet", read.Quiet, "No progress line and no summary");
}

// The footer is a blank line, the command's notes, a line break, then kExitCodeText, so every
// command's help ends with the exit codes, as the top level's does.
void SetNotes(CLI::App* app, const std::string& notes) {
  app->footer("\n" + notes + "\n" + kExitCodeText);
}

// Each command's notes: its help footer and its paragraph in the man page.
constexpr std::pair<const char*, const char*> kCommandNotes[] = {
    {"pack",
     "A SOURCE is stored under its own name (a folder with everything below it); a SOURCE "
     "ending in '/' or '/.' gives its contents without its name. A path read with "
     "--files-from is stored under the path as written, relative to the current folder "
     "(a leading './' dropped); a folder there brings everything below it, and a path "
     "named twice is stored once. --exclude patterns are shell globs ('*' also matches "
     "'/') over the stored name with '/' between folders; a pattern matches the whole "
     "name or any tail of it that starts after a '/', and an excluded folder leaves out "
     "everything below it. Symbolic links are stored as what they point to; dangling "
     "links and loops are skipped with a warning. Empty folders are kept. Every name the "
     "target cannot take is reported, each with its reason, before anything is written. "
     "For the Windows target, names that differ only in case are refused unless "
     "--allow-case-clash is given. When SOURCE_DATE_EPOCH is set, all three stored times "
     "of an entry are its last-write time, or SOURCE_DATE_EPOCH when that is earlier, so "
     "that the same content packs to the same bytes from any checkout, however often it "
     "was read or copied. The file is written under a temporary name beside OUTPUT, "
     "verified, and only then renamed to OUTPUT; an existing OUTPUT is replaced only "
     "with --force. An OUTPUT that begins with '-' is refused unless it follows --, "
     "since it is usually an option mistyped; a warning says when OUTPUT's name does not "
     "suit the target (.exe for Linux; .run, .sh or no extension for Windows). A file "
     "that changes size or disappears while it is read stops the pack (exit 2) and "
     "nothing is written. --password-file - reads the password from the first line of "
     "standard input. --run-after is launched once expanding ends: its whole text is "
     "taken as one program or document name, found from the folder the recipient "
     "expands in (no arguments are split off at blanks), started detached, and its exit "
     "status is not awaited; the expander only reports when it could not be started. A "
     "warning says when the text holds blanks, or names no file in the archive and no "
     "absolute path."},
    {"list",
     "Shows the header, which core the file starts with, every entry and the ratio. "
     "Control characters in names and texts are shown escaped (\\n, \\xNN). Times are "
     "UTC. With --json the output is one JSON document: an object per FILE (an array of "
     "them for several FILEs) with the header fields (path, file_bytes, size_field, core, "
     "code_page, comment, run_after, protected, stream_offset), the totals (files, "
     "folders, input_bytes, archive_bytes, core_bytes, and ratio: archive_bytes over "
     "input_bytes), an \"entries\" array and, when reading failed, \"error\". An entry "
     "has kind, stored_name (each stored byte as the character of its number), name "
     "(UTF-8 with '/', null when it cannot be decoded) and, for a file, size, packed, "
     "record_bytes, reference (as stored), reference_slot, prefix, and created, "
     "last_access and last_write in ISO 8601 (UTC)."},
    {"test",
     "Decodes every entry, checks every block, size and reference, and names the core: "
     "one of the two this varnow carries, or the one given with --core. A sound archive "
     "behind an unknown core exits 2, since files drawing on the core would come out "
     "wrong. Prints one verdict per FILE; the exit code is the worst of them."},
    {"extract",
     "NAMEs choose the entries to write: a name with '/' between folders (as list --json "
     "gives it; list shows the stored '\\'), a shell glob over it (quote it: 'docs/*'), "
     "or a folder, which brings everything below it. Every entry is still decoded, since "
     "later files draw on earlier ones; a NAME that matches nothing is reported, exit 1. "
     "By default an existing file is never replaced: extraction stops at the first one "
     "with exit code 1 (files before it stay). Nothing is written outside DIR: unsafe "
     "names are refused, and symbolic links inside DIR are never followed. A Windows "
     "distributable extracts here too. A core this varnow does not carry draws a warning "
     "(varnow test tells whether the files come out right). Last-access and last-write "
     "times are set; Linux keeps no creation time. The archive keeps no permissions: a "
     "file that begins with '#!' or is an ELF program comes out executable (0777 less the "
     "umask), as from the Linux core; others as 0666 less the umask. A damaged archive "
     "stops the run and removes the file being written."},
    {"convert",
     "IN is a zip, a tar (plain, gzip, bzip2, xz or zstd), a 7z or a cpio archive, or a "
     "distributable; OUT is a distributable, or a zip or tar archive by its name (.zip, "
     ".tar, .tar.gz or .tgz, .tar.xz, .tar.zst) or by --format. An archive becomes a "
     "distributable with every option pack takes: names, folders and times come from "
     "the archive's entries (a creation or last-access time it lacks is taken from the "
     "entry's last write, and said once); the files are read straight from the archive, "
     "which is never unpacked to disk, and coded as pack codes them, with the same "
     "check. Files the writer wants before the archive's pass reaches them are held in "
     "memory, past 32 MiB in a temporary file beside OUT. Links, hard links, devices "
     "and other special entries are skipped with a warning; an absolute name or one "
     "that climbs out with '..' is refused; names the target cannot take are all "
     "reported before anything is written. A distributable becomes a zip or tar "
     "(pax) archive: names converted from its code page (--input-codepage, else its "
     "core's default) to UTF-8, the last-write times (none later than SOURCE_DATE_EPOCH "
     "when set), and mode 0755 for files that begin with '#!' or are ELF programs, as "
     "extract makes them executable, 0644 for others; the same distributable always "
     "gives the same bytes. A distributable becomes another distributable (another "
     "target, core, level or code page) with the same files; its comment, run-after "
     "text and password are kept unless new ones are given. A protected IN needs "
     "--input-password or --input-password-file. OUT is written under a temporary name "
     "and renamed into place; an existing OUT is replaced only with --force."},
    {"edit",
     "Changes the comment, the run-after text or the password of a distributable in "
     "place, without coding its files again: the coded data of every file is kept byte "
     "for byte (list shows the same packed sizes) and only the header and the checked "
     "block stream around it are written anew. Texts are given in UTF-8 and stored in "
     "the archive's code page (--codepage, else its core's default). The archive is "
     "decoded whole first, so a damaged one is not edited. The password of a protected "
     "FILE is read from --old-password-file or asked on the terminal; --password asks "
     "for the new one twice. A signed distributable is refused unless "
     "--drop-signature is given: the edit breaks the signature, which is then removed, "
     "and the file must be signed again. The edited file is written beside FILE, read "
     "back and only then renamed over it."},
};

}  // namespace

// Finds the command by exact name with a linear search through the table; a name not in it gives
// the empty string, and SetNotes then leaves only the blank lines and the exit codes in the
// footer.
const char* CommandNotes(const std::string& command) {
  for (const auto& [name, notes] : kCommandNotes)
    if (command == name) return notes;
  return "";
}

namespace {

// How pack makes a distributable: the options that convert takes as well.
void AddMakeOptions(CLI::App* app, PackCommand& pack) {
  // Shared by pack and convert, binding into whichever PackCommand is passed, so both commands
  // take these options under the same names, checks and defaults.
  app->add_flag("-f,--force", pack.Force, "Replace OUTPUT when it exists");
  // Only windows or linux pass the check; capture_default_str shows the field's starting value as
  // the default in help.
  CLI::Option* target =
      app->add_option("--target", pack.Target,
                      "Core to put in front: windows (32-bit console) or linux (x86-64)")
          ->check(CLI::IsMember({"windows", "linux"}))
          ->type_name("windows|linux")
          ->capture_default_str();
  // --core and --target cannot be given together, since each one picks the core.
  app->add_option("--core", pack.CoreFile,
                  "Use this " + std::to_string(kCoreSize) + "-byte core instead")
      ->type_name("FILE")
      ->excludes(target);
  app->add_option("--codepage", pack.CodePageName,
                  "Code page of the stored names and texts (default: 1252 for Windows, UTF-8 "
                  "for Linux)")
      ->type_name("CP");
  CLI::Option* comment =
      app->add_option("--comment", pack.Comment, "Comment shown before expanding");
  // A comment given both inline and from a file is refused at parse.
  app->add_option("--comment-file", pack.CommentFile, "Take the comment from FILE (UTF-8)")
      ->type_name("FILE")
      ->excludes(comment);
  // The help text states that the whole value is one name, matching pack's notes that no arguments
  // are split off at blanks.
  app->add_option("--run-after", pack.RunAfter,
                  "Program or document opened after expanding: the whole text is one name, "
                  "no arguments")
      ->type_name("COMMAND");
  // The wording given here says that the password is no encryption, so readers of the help are not
  // misled about what it protects.
  AddPasswordOptions(app, pack.Password,
                     "Protect with a password, asked twice on the terminal without echo. It "
                     "keeps casual readers out but is no encryption: anyone who has the file "
                     "can recover its contents");
  // Values outside 1 to 9 are refused at parse; capture_default_str shows the starting value of
  // Level in help.
  app->add_option("--level", pack.Level,
                  "1 (fastest) to 9 (smallest); -1 to -9 are the same as --level 1 to 9")
      ->type_name("N")
      ->check(CLI::Range(1, 9))
      ->capture_default_str();
  // -1 ... -9, as zip and gzip take them; shown in --level's help only.
  for (int n = 1; n <= 9; ++n)
    app->add_flag_callback("-" + std::to_string(n), [&pack, n] { pack.LevelFlag = n; })->group("");
  // Counts from 0 to 256 are accepted; anything else fails at parse.
  app->add_option("--threads", pack.Threads, "Coding threads (default: one per processor)")
      ->type_name("N")
      ->check(CLI::Range(0, 256));
  // Each --exclude takes exactly one pattern, so a following word is not swallowed as another
  // pattern; several patterns need the option repeated.
  app->add_option("--exclude", pack.Excludes, "Leave out what matches PATTERN (repeatable)")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  app->add_flag("-q,--quiet", pack.Quiet, "No progress line and no summary");
  // The leading '!' makes a flag that stores false in Verify when given; without it Verify keeps
  // its starting value.
  app->add_flag("!--no-verify", pack.Verify,
                "Skip decoding the new file and comparing it with the sources");
  app->add_flag("--allow-case-clash", pack.AllowCaseClash,
                "For Windows, pack names that differ only in case, which are refused "
                "otherwise: the recipient keeps only one of each such pair");
}

// pack takes one required OUTPUT and then any number of SOURCEs; positionals fill in the order
// they are added, so the first bare word is OUTPUT and the rest are SOURCEs.
void DefinePack(Cli& cli) {
  PackCommand& pack = cli.Pack;
  CLI::App* app = cli.App.add_subcommand("pack", "Pack files and folders into a distributable");
  app->add_option("OUTPUT", pack.Output, "The distributable to write")->required();
  app->add_option("SOURCE", pack.Sources, "Files and folders to pack");
  app->add_option("--files-from", pack.FilesFrom,
                  "Also pack the paths listed in FILE, one a line ('-': standard input)")
      ->type_name("FILE");
  // --null changes only how the --files-from list is split; it means nothing without --files-from.
  app->add_flag("--null", pack.NullSeparated,
                "The --files-from list is separated by NUL bytes (find -print0)");
  // The shared options come after pack's own, so they follow them in pack's help.
  AddMakeOptions(app, pack);
  SetNotes(app, CommandNotes("pack"));
  // The subcommand is kept in cli beside the parsed values it binds to.
  cli.PackApp = app;
}

// convert binds OUT into Make.Output and takes every option of AddMakeOptions, but not pack's
// SOURCE, --files-from or --null, since its files come from IN.
void DefineConvert(Cli& cli) {
  ConvertCommand& convert = cli.Convert;
  CLI::App* app = cli.App.add_subcommand(
      "convert", "Turn a zip, tar, 7z or cpio archive into a distributable, or back");
  app->add_option("IN", convert.Input, "The archive or distributable to read")->required();
  app->add_option("OUT", convert.Make.Output, "The distributable, zip or tar to write")->required();
  app->add_option("--format", convert.Format,
                  "OUT's kind: zip, tar, tar.gz, tar.xz, tar.zst or distributable (default: "
                  "by OUT's name)")
      ->type_name("FORMAT");
  // The input password has its own option names, because --password and --password-file from
  // AddMakeOptions set the password of OUT; the two input options exclude each other.
  CLI::Option* ask = app->add_flag("--input-password", convert.InputPassword.Ask,
                                   "Ask for the password of a protected IN on the terminal");
  app->add_option("--input-password-file", convert.InputPassword.File,
                  "Read the password of a protected IN from the first line of FILE")
      ->type_name("FILE")
      ->excludes(ask);
  // Affects only a distributable IN; the default text matches the one list, test and extract give.
  app->add_option("--input-codepage", convert.InputCodePage,
                  "Code page of a distributable IN's names and texts (default: 1252 for a "
                  "Windows core, UTF-8 for any other)")
      ->type_name("CP");
  AddMakeOptions(app, convert.Make);
  SetNotes(app, CommandNotes("convert"));
  cli.ConvertApp = app;
}

// edit names its options for the new values; only the current password has a separate
// --old-password-file, with no flag of its own to ask for it.
void DefineEdit(Cli& cli) {
  EditCommand& edit = cli.Edit;
  CLI::App* app = cli.App.add_subcommand(
      "edit", "Change a distributable's comment, run-after text or password in place");
  app->add_option("FILE", edit.File, "The distributable")->required();
  CLI::Option* comment = app->add_option("--comment", edit.Comment, "The new comment");
  app->add_option("--comment-file", edit.CommentFile, "Take the new comment from FILE (UTF-8)")
      ->type_name("FILE")
      ->excludes(comment);
  CLI::Option* runAfter =
      app->add_option("--run-after", edit.RunAfter, "The new run-after text")->type_name("COMMAND");
  // --no-run-after cannot be combined with a new run-after text.
  app->add_flag("--no-run-after", edit.NoRunAfter, "Run nothing after expanding")
      ->excludes(runAfter);
  CLI::Option* ask = app->add_flag("--password", edit.Password.Ask,
                                   "Ask for a new password twice on the terminal");
  CLI::Option* file = app->add_option("--password-file", edit.Password.File,
                                      "Read the new password from the first line of FILE")
                          ->type_name("FILE")
                          ->excludes(ask);
  // --no-password excludes both ways of giving a new password, so removal and replacement cannot
  // be asked for at once.
  app->add_flag("--no-password", edit.NoPassword, "Remove the password")
      ->excludes(ask)
      ->excludes(file);
  app->add_option("--old-password-file", edit.OldPassword.File,
                  "Read the current password from the first line of FILE (else it is asked for)")
      ->type_name("FILE");
  app->add_option("--codepage", edit.CodePageName,
                  "Code page of the stored texts (default: 1252 for a Windows core, UTF-8 for "
                  "any other)")
      ->type_name("CP");
  // Unlike the read commands' --core help, this one adds that the core also serves a dropped
  // signature.
  app->add_option("--core", edit.CoreFile,
                  "The " + std::to_string(kCoreSize) +
                      "-byte core the file was made with, when it is none of the two this "
                      "varnow carries (a dropped signature then restores its fields)")
      ->type_name("FILE");
  app->add_flag("--drop-signature", edit.DropSignature,
                "Edit a signed distributable, removing its signature");
  app->add_flag("-q,--quiet", edit.Quiet, "No summary");
  SetNotes(app, CommandNotes("edit"));
  cli.EditApp = app;
}

// list has no -q, because AddReadOptions is told not to add it; --json switches its output to one
// document.
void DefineList(Cli& cli) {
  CLI::App* app =
      cli.App.add_subcommand("list", "Show the header, the core and every entry of distributables");
  app->add_option("FILE", cli.List.Archives, "The distributables")->required();
  app->add_flag("--json", cli.List.Json, "Print one JSON document");
  AddReadOptions(app, cli.List, false);
  SetNotes(app, CommandNotes("list"));
  cli.ListApp = app;
}

// test takes every read option, -q included, and can print its verdicts as JSON.
void DefineTest(Cli& cli) {
  CLI::App* app = cli.App.add_subcommand(
      "test", "Decode every entry, check blocks, sizes and password, and identify the core");
  app->add_option("FILE", cli.Test.Archives, "The distributables")->required();
  app->add_flag("--json", cli.Test.Json, "Print one JSON document of the verdicts");
  AddReadOptions(app, cli.Test, true);
  SetNotes(app, CommandNotes("test"));
  cli.TestApp = app;
}

// extract binds FILE and the read options into extract.Read, while NAMEs, the folder and --stdout
// go into extract itself.
void DefineExtract(Cli& cli) {
  ExtractCommand& extract = cli.Extract;
  CLI::App* app = cli.App.add_subcommand("extract", "Expand a distributable into a folder");
  app->add_option("FILE", extract.Read.Archive, "The distributable")->required();
  app->add_option("NAME", extract.Names, "Entries to write (names or globs); default all");
  AddReadOptions(app, extract.Read, true);
  CLI::Option* folder =
      app->add_option("-C,--directory", extract.Folder, "Expand into DIR (made if missing)")
          ->type_name("DIR")
          ->capture_default_str();
  // --overwrite and --skip-existing are bound to fields of cli rather than of extract, and the two
  // cannot be given together.
  CLI::Option* overwrite = app->add_flag("--overwrite", cli.Overwrite, "Replace existing files");
  CLI::Option* skip =
      app->add_flag("--skip-existing", cli.SkipExisting, "Keep existing files and go on")
          ->excludes(overwrite);
  // Writing to standard output leaves no folder and no existing files to handle, so -O excludes -C
  // and both flags for existing files.
  app->add_flag("-O,--stdout", extract.ToStdout,
                "Write the chosen files' contents to standard output, in the archive's order")
      ->excludes(folder)
      ->excludes(overwrite)
      ->excludes(skip);
  SetNotes(app, CommandNotes("extract"));
  cli.ExtractApp = app;
}

}  // namespace

// Sets up the top level, then each subcommand; every value parsed lands in a field of cli.
void DefineCli(Cli& cli) {
  CLI::App& app = cli.App;
  // Exactly one subcommand must be given; a bare varnow or two subcommands is a parse error.
  app.require_subcommand(1);
  // The same options on every system: "/tmp/x" is a path, never an option.
  app.allow_windows_style_options(false);
  // The top-level help ends with only the exit codes, as it has no notes of its own.
  app.footer(std::string("\n") + kExitCodeText);
  // Made only when asked for: it takes a checksum of both cores.
  app.set_version_flag("-V,--version", std::function<std::string()>(VersionText),
                       "Show the version of varnow and its cores");
  // The subcommands are added in this order, which is the order the help lists them.
  DefinePack(cli);
  DefineList(cli);
  DefineTest(cli);
  DefineExtract(cli);
  DefineConvert(cli);
  DefineEdit(cli);
}
