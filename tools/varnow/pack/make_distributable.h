// Making a distributable once the files to go in are known, for pack and
// convert alike: the core, the code page and the writer's options from the
// command line, every name checked and reported at once, the files coded as
// the reader hands them over, the result verified and renamed into place.
#pragma once

#include <stdint.h>

#include <optional>
#include <vector>

#include "common/commands.h"
#include "common/text_codec.h"
#include "host/host.h"
#include "pack/pack_sources.h"
#include "pack/source_files.h"
#include "writer/archive_writer.h"

// What every distributable is made with: the core and its target, the code
// page of the names and texts, the writer's options, and what stands at
// OUTPUT now.
struct MakeSetup {
  std::vector<uint8_t> Core;
  TargetKind Target = TargetKind::kWindows;
  CodePage Page;
  PackOptions Options;
  host::ItemInfo Existing;
  bool OutputExists = false;
};

// The UTF-8 text in the code page; refused, naming what it is, when a
// character has no counterpart there.
Status ConvertText(const CodePage& page, const std::string& what, std::string& text);
// A comment file's UTF-8 text; refused, naming the first byte that is not
// UTF-8, when it is in some other encoding.
Status ReadCommentFile(const std::string& path, std::string& comment);
// A new password as source gives it (asked twice, or a file's first line),
// in the code page.
Status NewPassword(const PasswordSource& source, const CodePage& page, std::string& password);
// SOURCE_DATE_EPOCH as reproducible builds define it: decimal seconds since
// 1970, none when unset; set but malformed is refused.
Status SourceDateEpoch(std::optional<FileTime>& clamp);
// The command line's refusals, the core, the code page, the comment, the
// run-after text and the password; refused when OUTPUT exists without -f.
Status PrepareMaking(const PackCommand& command, MakeSetup& setup);
// Names and sizes the items (DiskPath names an item in messages), then
// writes OUTPUT with the bytes that reader gives for them (records: by item,
// what the reader saw, for the verify).
Status MakeFromItems(const PackCommand& command, MakeSetup& setup,
                     const std::vector<SourceItem>& items, EntryReader& reader,
                     const std::vector<ReadRecord>& records);
