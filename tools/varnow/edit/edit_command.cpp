// `varnow edit FILE`: a new comment, run-after text or password without
// coding the files again. The payload (entry records and coded data) is
// kept byte for byte; the header before it and the checked block stream
// around it are written anew, scrambled with the new password. The archive is
// decoded whole first, so a damaged one is not edited; the new file is
// written beside FILE, read back (its payload must be the old one), and only
// then renamed over FILE.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "common/core_identity.h"
#include "common/password_input.h"
#include "common/stream_digest.h"
#include "format/signed_core.h"
#include "host/host.h"
#include "pack/distributable_output.h"
#include "pack/make_distributable.h"
#include "reader/archive_reader.h"
#include "reader/read_session.h"
#include "writer/archive_layout.h"
#include "writer/archive_writer.h"

namespace {

Status CheckCommandLine(const EditCommand& c) {
  const bool anything = c.Comment || !c.CommentFile.empty() || c.RunAfter || c.NoRunAfter ||
                        c.Password.Given() || c.NoPassword;
  if (!anything)
    return Refused(
        "nothing to change: give --comment, --comment-file, --run-after, --no-run-after, "
        "--password, --password-file or --no-password");
  if (c.Password.File == "-" && c.OldPassword.File == "-")
    return Refused(
        "--password-file - and --old-password-file - cannot both read standard input; give "
        "one of them a FILE");
  return Success();
}

// The password that opens the archive: from --old-password-file, else asked.
Status Unlock(const EditCommand& c, const CodePage& page, ArchiveReader& reader,
              std::string& password) {
  if (!reader.Info().IsProtected) return reader.Unlock("");
  Status s;
  if (!c.OldPassword.File.empty()) {
    if ((s = ReadPasswordFile(c.OldPassword.File, password)); !s.Ok()) return s;
  } else {
    std::optional<std::vector<std::string>> answer = host::AskHidden({"Current password: "});
    if (!answer)
      return Refused(DisplayPath(c.File) +
                     ": protected; give its password with --old-password-file FILE, or run "
                     "varnow edit on a terminal to be asked for it");
    if (answer->empty() || (*answer)[0].empty()) return Refused("no password was given");
    password = (*answer)[0];
  }
  if (std::optional<std::string> converted = FromUtf8(page, password)) password = *converted;
  return reader.Unlock(password);
}

// The new header's texts and password, in the archive's code page: each one
// the command changes, else the one the archive has.
Status NewHeader(const EditCommand& c, const ArchiveInfo& info, const CodePage& page,
                 const std::string& oldPassword, PackOptions& o) {
  Status s;
  o.Comment = info.Comment;
  o.RunAfter = info.RunAfter;
  if (info.IsProtected) o.Password = oldPassword;
  if (c.Comment || !c.CommentFile.empty()) {
    o.Comment = c.Comment.value_or("");
    if (!c.CommentFile.empty()) s = ReadCommentFile(c.CommentFile, o.Comment);
    if (!s.Ok()) return s;
    if ((s = ConvertText(page, "the comment", o.Comment)); !s.Ok()) return s;
  }
  if (c.NoRunAfter) o.RunAfter.clear();
  if (c.RunAfter) {
    o.RunAfter = *c.RunAfter;
    if ((s = ConvertText(page, "the run-after command", o.RunAfter)); !s.Ok()) return s;
  }
  if (c.NoPassword) o.Password.reset();
  if (c.Password.Given()) {
    if ((s = NewPassword(c.Password, page, o.Password.emplace())); !s.Ok()) return s;
  }
  if (std::optional<std::string> problem = PackOptionsProblem(o)) return Refused(*problem);
  return Success();
}

// The core image as it was packed: for a signed file whose signature is
// dropped, the fields signing rewrote as the known core has them, or empty
// (an unsigned image) when the core is not known.
Status CoreImage(const EditCommand& c, const ArchiveInfo& info, std::span<const KnownCore> known,
                 std::vector<uint8_t>& image) {
  host::File file;
  if (host::Error e = host::File::OpenRegular(c.File, file))
    return Damaged(DisplayPath(c.File) + ": cannot open: " + e.Text);
  image.assign(size_t(kCoreSize), 0);
  size_t got = 0;
  if (host::Error e = file.ReadAt(0, image, got); e || got != image.size())
    return Damaged(DisplayPath(c.File) + ": cannot read its core");
  if (info.CertificateBytes == 0) return Success();
  const SignedFields fields = FindSignedFields(image.data());
  if (fields.CheckSum == 0) return Success();
  const auto same = std::find_if(known.begin(), known.end(),
                                 [&](const KnownCore& k) { return k.Name == info.CoreName; });
  for (auto [at, length] : {std::pair{fields.CheckSum, kCheckSumBytes},
                            std::pair{fields.CertificateEntry, kCertificateEntryBytes}}) {
    if (same != known.end() && !info.CoreName.empty())
      memcpy(image.data() + at, same->Bytes.data() + at, size_t(length));
    else
      memset(image.data() + at, 0, size_t(length));
  }
  return Success();
}

// The digest of the payload of an opened, unlocked reader.
Status PayloadDigest(ArchiveReader& reader, uint64_t& bytes, uint64_t& digest) {
  StreamDigest d;
  bytes = 0;
  Status s = reader.ReadPayload([&](std::span<const uint8_t> piece) {
    d.Add(piece);
    bytes += piece.size();
    return Success();
  });
  digest = d.Value();
  return s;
}

// Writes core, header and the payload of reader (reopened) into temporary;
// digest: the payload's, as it went by.
Status WriteEdited(const EditCommand& c, const std::vector<uint8_t>& core, const PackOptions& o,
                   uint64_t payloadBytes, ArchiveReader& reader, TemporaryOutput& temporary,
                   uint64_t& digest) {
  const uint64_t total = uint64_t(kCoreSize) +
                         ArchiveHeaderSize(o.Comment, o.RunAfter, o.Password.has_value()) +
                         BlockStreamSize(payloadBytes);
  if (total >= uint64_t(kSizeLimit))
    return Refused(DisplayPath(c.File) + ": the edited file would have " + kSizeLimitText +
                   " bytes or more, which the format cannot hold");
  std::vector<uint8_t> head(core);
  AppendArchiveHeader(uint32_t(total), o.Comment, o.RunAfter, o.Password ? &*o.Password : nullptr,
                      o.ProtectionFlag, head);
  host::File& out = temporary.File();
  host::Error error = out.Write(head);
  BlockStreamWriter blocks(o.Password ? &*o.Password : nullptr, [&](std::span<const uint8_t> b) {
    if (!error) error = out.Write(b);
    return !error;
  });
  StreamDigest payload;
  uint64_t bytes = 0;
  Status s = reader.ReadPayload([&](std::span<const uint8_t> piece) {
    payload.Add(piece);
    bytes += piece.size();
    return blocks.Put(piece) ? Success() : Damaged("");
  });
  digest = payload.Value();
  // The payload's size went into the header: it must not have changed since.
  if (s.Ok() && bytes != payloadBytes)
    s = Damaged(DisplayPath(c.File) + ": changed while it was edited");
  if (s.Ok() && !blocks.Finish() && !error) s = Damaged("");
  if (error) return Damaged(DisplayPath(c.File) + ": cannot write beside it: " + error.Text);
  return s;
}

// The new file read back: its header as meant and its payload the old one.
Status Confirm(const EditCommand& c, const std::string& path, std::span<const KnownCore> known,
               const CodePage& page, const PackOptions& o, uint64_t payloadBytes,
               uint64_t payloadDigest) {
  ArchiveReader check;
  Status s = check.Open(path, known);
  if (s.Ok()) {
    check.SetCodePage(page);
    s = check.Unlock(o.Password.value_or(""));
  }
  const ArchiveInfo& info = check.Info();
  if (s.Ok() && (info.Comment != o.Comment || info.RunAfter != o.RunAfter ||
                 info.IsProtected != o.Password.has_value()))
    s = Damaged("its header does not read back as written");
  uint64_t bytes = 0, digest = 0;
  if (s.Ok()) s = PayloadDigest(check, bytes, digest);
  if (s.Ok() && (bytes != payloadBytes || digest != payloadDigest))
    s = Damaged("its payload differs from the one it was made from");
  if (!s.Ok())
    return Damaged(DisplayPath(c.File) + ": the edited file failed its check (" + s.Message +
                   "); FILE was left as it was");
  return Success();
}

void Report(const EditCommand& c, const ArchiveInfo& before, const PackOptions& o, bool dropped) {
  std::vector<std::string> changed;
  if (before.Comment != o.Comment) changed.push_back("comment");
  if (before.RunAfter != o.RunAfter) changed.push_back("run-after");
  if (before.IsProtected != o.Password.has_value())
    changed.push_back(o.Password ? "password added" : "password removed");
  else if (c.Password.Given())
    changed.push_back("password");
  if (dropped) changed.push_back("signature dropped");
  std::string list;
  for (const std::string& what : changed) list += (list.empty() ? "" : ", ") + what;
  printf("%s: %s; the files' coded data kept as it was\n", DisplayPath(c.File).c_str(),
         list.empty() ? "nothing changed" : list.c_str());
}

}  // namespace

Status RunEdit(const EditCommand& c) {
  Status s = CheckCommandLine(c);
  if (!s.Ok()) return s;
  std::vector<uint8_t> given;
  std::vector<KnownCore> known;
  if ((s = KnownCores(c.CoreFile, given, known)); !s.Ok()) return s;
  ArchiveReader reader;
  CodePage page;
  ReadCommand read;
  read.Archive = c.File;
  read.CodePageName = c.CodePageName;
  if ((s = OpenForReading(read, known, reader, page, false)); !s.Ok()) return s;
  const ArchiveInfo before = reader.Info();
  const bool signedFile = before.CertificateBytes > 0;
  if (signedFile && !c.DropSignature)
    return Refused(DisplayPath(c.File) +
                   ": signed; an edit breaks the signature, so it is refused unless "
                   "--drop-signature is given (then sign the edited file again)");
  std::string oldPassword;
  if ((s = Unlock(c, page, reader, oldPassword)); !s.Ok()) return s;
  PackOptions o;
  if ((s = NewHeader(c, before, page, oldPassword, o)); !s.Ok()) return s;
  std::vector<uint8_t> core;
  if ((s = CoreImage(c, before, known, core)); !s.Ok()) return s;
  // The whole archive decoded first: a damaged one is not edited.
  if ((s = reader.ReadEntries(ReadCallbacks{})); !s.Ok()) return s;
  const uint64_t payloadBytes = uint64_t(reader.PayloadBytes());
  uint64_t payloadDigest = 0;
  TemporaryOutput temporary;
  if ((s = temporary.Create(c.File)); !s.Ok()) return s;
  if ((s = reader.Reopen(known)); !s.Ok()) return s;
  if ((s = WriteEdited(c, core, o, payloadBytes, reader, temporary, payloadDigest)); !s.Ok())
    return s;
  if ((s = temporary.FinishReplacing(c.File)); !s.Ok()) return s;
  if ((s = Confirm(c, temporary.Path(), known, page, o, payloadBytes, payloadDigest)); !s.Ok())
    return s;
  if ((s = temporary.RenameTo(c.File, true)); !s.Ok()) return s;
  if (signedFile && !c.Quiet)
    fprintf(stderr, "varnow: note: %s: the signature was dropped; sign the file again\n",
            DisplayPath(c.File).c_str());
  if (!c.Quiet) Report(c, before, o, signedFile);
  return Success();
}
