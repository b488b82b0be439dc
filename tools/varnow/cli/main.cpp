// varnow: makes, lists, tests, extracts, converts and edits self-extracting
// distributables.
// The command line (cli_definition.cpp) is parsed here with CLI11; each
// command returns a Status whose message goes to standard error as one line,
// and whose code is the exit code: 0 success, 1 bad usage or refused input,
// 2 damaged archive or input/output failure.
#include <stdio.h>

#include "cli/cli_definition.h"
#include "host/host.h"

namespace {

int Report(const Status& s) {
  // An empty message: the command reported its failures itself (several FILEs).
  if (!s.Ok() && !s.Message.empty()) {
    fflush(stdout);
    fprintf(stderr, "varnow: %s\n", s.Message.c_str());
  }
  return s.ExitCode;
}

// Paths as the rest of the tool takes them: '/' between folders.
void NormalizePaths(Cli& cli) {
  cli.Pack.Output = host::NormalPath(cli.Pack.Output);
  for (std::string& source : cli.Pack.Sources) source = host::NormalPath(source);
  cli.Extract.Folder = host::NormalPath(cli.Extract.Folder);
  for (std::string& name : cli.Extract.Names) name = host::NormalPath(name);
  cli.Convert.Input = host::NormalPath(cli.Convert.Input);
  cli.Convert.Make.Output = host::NormalPath(cli.Convert.Make.Output);
  cli.Edit.File = host::NormalPath(cli.Edit.File);
}

// The options given to convert that only a distributable OUT takes.
std::vector<std::string> MakeOptionsGiven(const Cli& cli) {
  std::vector<std::string> given;
  for (const char* name : {"--target", "--core", "--codepage", "--comment", "--comment-file",
                           "--run-after", "--password", "--password-file", "--level", "--threads",
                           "--exclude", "--no-verify", "--allow-case-clash"})
    if (cli.ConvertApp->count(name) > 0) given.push_back(name);
  if (cli.Convert.Make.LevelFlag != 0)
    given.push_back("-" + std::to_string(cli.Convert.Make.LevelFlag));
  return given;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments = host::Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  argv = pointers.data();
  Cli cli;
  DefineCli(cli);
  CLI::App& app = cli.App;

  const std::string first = argc > 1 ? argv[1] : "";
  if (!first.empty() && first[0] != '-' && first != "pack" && first != "list" && first != "test" &&
      first != "extract" && first != "convert" && first != "edit") {
    fprintf(stderr, "varnow: unknown command '%s' (see varnow --help)\n", argv[1]);
    return kExitRefused;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string where;
    for (CLI::App* sub : app.get_subcommands()) where = sub->get_name() + ": ";
    fprintf(stderr, "varnow: %s%s (see varnow %s--help)\n", where.c_str(), e.what(),
            where.empty() ? "" : (where.substr(0, where.size() - 2) + " ").c_str());
    return kExitRefused;
  }

  if (cli.PackApp->parsed()) {
    cli.Pack.LevelGiven = cli.PackApp->count("--level") > 0;
    // Whether OUTPUT came after "--": it does not appear before the first "--".
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == "--") {
        cli.Pack.OutputAfterSeparator = true;
        break;
      }
      if (argv[i] == cli.Pack.Output && i > 1) break;
    }
    NormalizePaths(cli);
    return Report(RunPack(cli.Pack));
  }
  NormalizePaths(cli);
  if (cli.ConvertApp->parsed()) {
    cli.Convert.Make.LevelGiven = cli.ConvertApp->count("--level") > 0;
    cli.Convert.Make.OutputAfterSeparator = true;  // OUT follows IN: never an option mistyped
    cli.Convert.MakeOptionsGiven = MakeOptionsGiven(cli);
    return Report(RunConvert(cli.Convert));
  }
  if (cli.EditApp->parsed()) return Report(RunEdit(cli.Edit));
  if (cli.ListApp->parsed()) return Report(RunList(cli.List));
  if (cli.TestApp->parsed()) return Report(RunTest(cli.Test));
  cli.Extract.Existing = cli.Overwrite      ? ExistingFiles::kOverwrite
                         : cli.SkipExisting ? ExistingFiles::kSkip
                                            : ExistingFiles::kRefuse;
  return Report(RunExtract(cli.Extract));
}
