// Opening a distributable for list, test and extract: the header, then the
// password when it is protected (from --password-file, or asked on the
// terminal with --password; never asked unbidden, so scripts cannot hang).
#pragma once

#include <span>

#include "common/commands.h"
#include "common/core_identity.h"
#include "common/text_codec.h"
#include "reader/archive_reader.h"

// The one way the commands open a distributable: the file with its header
// (known: the cores it may start with), the code page of its names
// (--codepage, else the default for its core), which the reader's messages
// use too, and, unless only the header is wanted yet, the password.
Status OpenForReading(const ReadCommand& command, std::span<const KnownCore> known,
                      ArchiveReader& reader, CodePage& page, bool unlock = true);
// The code page of an opened archive's names, which the reader's messages use
// too: name (--codepage), else the default for its core.
Status ChooseNamesCodePage(const std::string& name, ArchiveReader& reader, CodePage& page);
// The password of a protected archive, given as the command says; used: the
// password as it unlocked the archive (in its code page).
Status UnlockFor(const ReadCommand& command, const CodePage& page, ArchiveReader& reader,
                 std::string* used = nullptr);
// After the code page's name where it was not chosen: the format records
// none, so a name that reads wrong may be in another.
std::string CodePageAssumed(const ReadCommand& command);
