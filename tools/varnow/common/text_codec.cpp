// The code pages of distributables, converted by the system (iconv on
// Linux), and the escaping of archive text for display. Code pages are
// named CP<number>; 65001 and UTF-8 mean the names are taken byte for byte.
#include "common/text_codec.h"

#include <stdio.h>

#include <cctype>

#include "format/format.h"
#include "host/host.h"

namespace {

// Empty text gives false, so ParseCodePage prefixes "CP" only to a name made of at least one digit
// and nothing else.
bool IsAllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Writes the byte as \x and two uppercase hex digits: 0x1B becomes \x1B.
void AppendEscapedByte(unsigned char c, std::string& out) {
  char hex[8];
  snprintf(hex, sizeof hex, "\\x%02X", c);
  out += hex;
}

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
size_t Utf8SequenceLength(const std::string& s, size_t i, uint32_t* codePoint) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n;
  uint32_t cp;
  // The lead byte's high bits give the length: 110xxxxx two, 1110xxxx three, 11110xxx four; a
  // continuation byte or 0xF8 and above starts no sequence.
  if (c < 0x80) {
    *codePoint = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so nothing is read past the end.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (t & 0x3F);
  }
  static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms, values past U+10FFFF and UTF-16 surrogates are rejected: C0 80 decodes to 0,
  // which is below kSmallest[2] = 0x80, so it yields 0.
  if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *codePoint = cp;
  return n;
}

// Escapes controls and invalid bytes of (mostly) UTF-8 text.
std::string EscapeUtf8(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = Utf8SequenceLength(s, i, &cp);
    // An invalid byte is escaped alone and the scan resumes at the very next byte, so one bad lead
    // byte does not swallow valid characters after it.
    if (n == 0) {
      AppendEscapedByte(static_cast<unsigned char>(s[i]), out);
      ++i;
      continue;
    }
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      AppendEscapedByte(static_cast<unsigned char>(cp), out);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      char hex[10];
      snprintf(hex, sizeof hex, "\\u%04X", cp);
      out += hex;
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  return out;
}

}  // namespace

std::optional<CodePage> ParseCodePage(const std::string& text) {
  CodePage page;
  page.Name = text;
  std::string upper = Upper(text);
  // The UTF-8 spellings are matched case-insensitively before the system is asked, so they never
  // depend on host::CodePageKnown.
  if (upper == "65001" || upper == "UTF-8" || upper == "UTF8" || upper == "CP65001") {
    page.SystemName = "UTF-8";
    page.IsUtf8 = true;
    return page;
  }
  // A bare number gains the CP prefix ("1252" becomes "CP1252"); any other name goes on
  // upper-cased ("cp932" becomes "CP932").
  page.SystemName = IsAllDigits(upper) ? "CP" + upper : upper;
  if (!host::CodePageKnown(page.SystemName)) return std::nullopt;
  return page;
}

std::string DefaultCodePageName(bool windowsCore) {
  return windowsCore ? host::DefaultWindowsCodePage() : "UTF-8";
}

Status ChooseCodePage(const std::string& text, CodePage& page) {
  std::optional<CodePage> parsed = ParseCodePage(text);
  if (!parsed) return Refused("--codepage " + text + ": no such code page");
  // Every ASCII byte, then the escapes that switch a stateful code page to
  // its other sets (ISO-2022: JIS-Roman, where 0x5C is a yen sign).
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  ascii += "\x1b(J./\\\x1b$B./\x1b(B./";
  // A conversion that fails gives nullopt, which never equals the string, so a page that cannot
  // convert this text is refused just as one that changes a byte.
  if (ToUtf8(*parsed, ascii) != ascii)
    return Refused("--codepage " + text +
                   ": a code page that does not keep ASCII as it is, where a name could turn "
                   "into '..' or a folder separator once converted; give a Windows ANSI or OEM "
                   "code page, or UTF-8");
  page = *parsed;
  return Success();
}

std::optional<std::string> FromUtf8(const CodePage& page, const std::string& text) {
  if (page.IsUtf8) {
    // UTF-8 needs no conversion but is still checked, so invalid input gives nullopt just as an
    // unrepresentable character would.
    for (size_t i = 0; i < text.size();) {
      uint32_t cp;
      size_t n = Utf8SequenceLength(text, i, &cp);
      if (n == 0) return std::nullopt;
      i += n;
    }
    return text;
  }
  return host::FromUtf8To(page.SystemName, text);
}

std::optional<std::string> ToUtf8(const CodePage& page, const std::string& text) {
  if (page.IsUtf8) return text;
  std::string out;
  // The converter starts at offset 0 and returns where it stopped; anything short of the full
  // length means a byte it could not convert.
  if (host::ToUtf8From(page.SystemName, text, 0, out) != text.size()) return std::nullopt;
  return out;
}

std::string DisplayText(const CodePage& page, const std::string& text) {
  if (page.IsUtf8) return EscapeUtf8(text);
  // An unknown page falls back to UTF-8 escaping, so display text is always produced.
  if (!host::CodePageKnown(page.SystemName)) return EscapeUtf8(text);
  std::string out;
  // Converts as far as the system can, escapes the one byte where it stopped and resumes after it,
  // so each pass advances: with an unconvertible byte at offset 3 of 6, bytes 0 to 2 are
  // converted, then \xNN, then bytes 4 to 5.
  for (size_t at = 0; at < text.size();) {
    std::string part;
    size_t stop = host::ToUtf8From(page.SystemName, text, at, part);
    out += EscapeUtf8(part);
    if (stop < text.size()) {
      AppendEscapedByte(static_cast<unsigned char>(text[stop]), out);
      ++stop;
    }
    at = stop;
  }
  return out;
}

std::string DisplayPath(const std::string& text) { return EscapeUtf8(text); }

std::optional<size_t> FirstNonUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    size_t n = Utf8SequenceLength(text, i, &cp);
    if (n == 0) return i;
    i += n;
  }
  return std::nullopt;
}

bool IsValidUtf8(const std::string& text) { return !FirstNonUtf8(text); }

std::optional<std::string> DecodedEntryName(const CodePage& page, const std::string& stored) {
  std::optional<std::string> utf8 = ToUtf8(page, stored);
  // ToUtf8 hands a UTF-8 page's text back unchecked, so this check is what refuses a name with
  // invalid UTF-8 there.
  if (!utf8 || !IsValidUtf8(*utf8)) return std::nullopt;
  std::string name, part;
  // Runs one past the end so the last part is flushed; parts split at each byte IsNameSeparator
  // accepts, empty and "." parts are dropped, so the parts a, ".", an empty one and b join as
  // "a/b", while ".." parts are kept.
  for (size_t i = 0; i <= utf8->size(); ++i) {
    if (i == utf8->size() || IsNameSeparator((*utf8)[i])) {
      if (!part.empty() && part != ".") name += (name.empty() ? "" : "/") + part;
      part.clear();
    } else {
      part += (*utf8)[i];
    }
  }
  return name;
}
