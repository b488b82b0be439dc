// The shared opening steps of the read commands.
#include "reader/read_session.h"

#include "common/password_input.h"

Status OpenForReading(const ReadCommand& command, std::span<const KnownCore> known,
                      ArchiveReader& reader, CodePage& page, bool unlock) {
  Status s = reader.Open(command.Archive, known);
  if (!s.Ok()) return s;
  // The code page is chosen before unlocking because UnlockFor converts the password into it, and
  // the reader's messages use it from here on.
  if ((s = ChooseNamesCodePage(command.CodePageName, reader, page)); !s.Ok()) return s;
  return unlock ? UnlockFor(command, page, reader) : Success();
}

Status ChooseNamesCodePage(const std::string& name, ArchiveReader& reader, CodePage& page) {
  // Only a Windows core changes which default name is taken when --codepage is empty.
  const bool windows = reader.Info().Core == CoreKind::kWindows;
  Status s = ChooseCodePage(name.empty() ? DefaultCodePageName(windows) : name, page);
  // On failure the reader keeps its own default for the core.
  if (s.Ok()) reader.SetCodePage(page);
  return s;
}

Status UnlockFor(const ReadCommand& command, const CodePage& page, ArchiveReader& reader,
                 std::string* used) {
  // An unprotected archive still goes through Unlock, with an empty password.
  if (!reader.Info().IsProtected) return reader.Unlock("");
  std::string password;
  Status s;
  // A password file wins over --password when both are given.
  if (!command.Password.File.empty()) {
    s = ReadPasswordFile(command.Password.File, password);
  } else if (command.Password.Ask) {
    s = AskPassword(false, password);
  } else {
    return Refused(DisplayPath(command.Archive) +
                   ": protected; give --password or --password-file FILE");
  }
  if (!s.Ok()) return s;
  // The password was typed in the archive's code page; where it cannot be
  // converted it is taken as given.
  std::optional<std::string> converted = FromUtf8(page, password);
  if (converted) password = std::move(*converted);
  s = reader.Unlock(password);
  // used is filled only on success, with the converted password.
  if (s.Ok() && used != nullptr) *used = std::move(password);
  return s;
}

std::string CodePageAssumed(const ReadCommand& command) {
  // Empty when --codepage named one; the caller appends this after the code page's name.
  if (!command.CodePageName.empty()) return "";
  return ", assumed: the format records none; names that read wrong may be in another, given "
         "with --codepage";
}
