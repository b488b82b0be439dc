// JSON text built by hand: the values are few and flat, and escaping is
// the only subtle part.
#include "read/entry_json.h"

#include <stdio.h>

#include "common/file_time_text.h"

namespace {

std::string Escaped(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Each byte as the character of the same number (ISO 8859-1 to UTF-8).
std::string BytesAsCharacters(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A byte of 0x80 or more has c >> 6 equal to 2 or 3, so it becomes a two-byte sequence led
      // by 0xC2 or 0xC3. For example, 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string DecodedText(const CodePage& page, const std::string& stored) {
  // Gives null both when the code page cannot decode the bytes and, through JsonString, when the
  // result is not valid UTF-8.
  std::optional<std::string> utf8 = ToUtf8(page, stored);
  return utf8 ? JsonString(*utf8) : "null";
}

}  // namespace

std::string JsonString(const std::string& utf8) {
  return IsValidUtf8(utf8) ? Escaped(utf8) : "null";
}

std::string IsoTime(const FileTime& time) {
  // The ticks past the whole second, printed below as a seven-digit fraction. For example, a
  // remainder of 5 gives ".0000005", and a remainder of 0 gives no fraction at all.
  const uint64_t parts = static_cast<uint64_t>(FileTimeTicks(time)) % kFileTimeTicksPerSecond;
  const std::string text = FormatFileTime(time, "%Y-%m-%dT%H:%M:%S");
  // A formatted text of "?" is taken as a time that could not be shown, and becomes JSON null
  // rather than a string.
  if (text == "?") return "null";
  std::string out = "\"" + text;
  if (parts != 0) {
    char fraction[16];
    // The remainder is below one second's ticks, so the dot, seven digits and terminator fit in
    // sixteen bytes.
    snprintf(fraction, sizeof fraction, ".%07llu", static_cast<unsigned long long>(parts));
    out += fraction;
  }
  return out + "Z\"";
}

std::string EntryJson(const EntryRecord& r, const CodePage& page) {
  // The decoded name may be missing. It then gives a null "name", while "stored_name" below is
  // always a string.
  std::optional<std::string> name = DecodedEntryName(page, r.Name);
  std::string out = "{\"kind\": ";
  out += r.IsFolder ? "\"folder\"" : "\"file\"";
  // Escaped is called without the UTF-8 check because BytesAsCharacters always yields valid UTF-8
  // from any bytes.
  out += ", \"stored_name\": " + Escaped(BytesAsCharacters(r.Name));
  out += ", \"name\": " + (name ? JsonString(*name) : "null");
  // A folder's object ends after its names. Size, packing, reference and time members appear only
  // for files.
  if (r.IsFolder) return out + "}";
  out += ", \"size\": " + std::to_string(r.FileSize);
  out += ", \"packed\": " + std::to_string(r.PackedBytes);
  out += ", \"record_bytes\": " + std::to_string(r.RecordBytes);
  out += ", \"reference\": " + std::to_string(r.StoredRefBack);
  out += ", \"reference_slot\": " + std::to_string(r.RefSlot);
  out += ", \"prefix\": " + std::to_string(r.PrefixLength);
  out += ", \"created\": " + IsoTime(r.Creation);
  out += ", \"last_access\": " + IsoTime(r.LastAccess);
  out += ", \"last_write\": " + IsoTime(r.LastWrite);
  return out + "}";
}

std::string HeaderJsonFields(const ArchiveInfo& info, const CodePage& page) {
  const char* kind = info.Core == CoreKind::kWindows ? "windows"
                     : info.Core == CoreKind::kLinux ? "linux"
                                                     : "unknown";
  std::string out = "\"path\": " + JsonString(info.Path);
  out += ", \"file_bytes\": " + std::to_string(info.FileBytes);
  out += ", \"size_field\": " + std::to_string(info.OriginalSize);
  out += ", \"core\": {\"platform\": \"" + std::string(kind) + "\", \"known\": ";
  // "known" is false and "name" null exactly when CoreName is empty, which keeps the core object's
  // shape the same either way.
  out += info.CoreName.empty() ? "false, \"name\": null"
                               : "true, \"name\": " + JsonString(info.CoreName);
  out += "}";
  out += ", \"code_page\": " + JsonString(page.Name);
  out += ", \"comment\": " + DecodedText(page, info.Comment);
  out += ", \"run_after\": " + DecodedText(page, info.RunAfter);
  out += ", \"protected\": ";
  out += info.IsProtected ? "true" : "false";
  out += ", \"stream_offset\": " + std::to_string(info.StreamOffset);
  const std::string signature = SignatureText(info);
  // SignatureText is empty only when there is no certificate table, and "signed" is then null.
  out += ", \"signed\": " + (signature.empty() ? "null" : JsonString(signature));
  out += ", \"certificate_table_bytes\": " + std::to_string(info.CertificateBytes);
  return out;
}

std::string SignatureText(const ArchiveInfo& info) {
  if (info.CertificateBytes == 0) return "";
  return "certificate table of " + std::to_string(info.CertificateBytes) +
         " bytes (not verified here)";
}
