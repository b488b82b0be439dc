// The embedded cores as the known ones, their names and fingerprints.
#include "common/core_identity.h"

#include <stdio.h>
#include <string.h>

#include <string_view>

#include "common/embedded_cores.h"
#include "common/password_input.h"
#include "common/text_codec.h"
#include "common/whole_file.h"
#include "format/format.h"

namespace {

// The banner the core shows ("... Ver. 1.66"), read from its own bytes so
// that it names what the core really holds; empty when there is none.
std::string Banner(std::span<const uint8_t> core) {
  // The first "Ver. " in the core is found, and the window is then widened in both directions over
  // printable ASCII (0x20 to 0x7E). The result is the whole text around the mark; the bytes
  // "\0Setup Ver. 1.66\0" give "Setup Ver. 1.66".
  static constexpr char kMark[] = "Ver. ";
  const std::string_view bytes(reinterpret_cast<const char*>(core.data()), core.size());
  const size_t at = bytes.find(kMark);
  if (at == std::string_view::npos) return "";
  // The loops keep i inside the bytes: start - 1 is only tested while start > 0, and end only
  // while it is below the size.
  auto printable = [&](size_t i) { return bytes[i] >= 0x20 && bytes[i] < 0x7F; };
  size_t start = at, end = at;
  while (start > 0 && printable(start - 1)) --start;
  while (end < bytes.size() && printable(end)) ++end;
  return std::string(bytes.substr(start, end - start));
}

std::string Fingerprint(std::span<const uint8_t> core) {
  char text[64];
  // The text is the size followed by eight hex digits, such as "20480 bytes, CRC-32 0a1b2c3d".
  snprintf(text, sizeof text, "%zu bytes, CRC-32 %08x", core.size(), Crc32Of(core));
  return text;
}

}  // namespace

const char* VarnowVersion() { return VARNOW_VERSION; }

uint32_t Crc32Of(std::span<const uint8_t> bytes) {
  // This is the reflected CRC-32 used by zip and gzip: the register starts at all ones and is
  // inverted at the end. 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise,
  // so the polynomial is applied without a branch. The string "123456789" gives cbf43926.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string VersionText() {
  const std::string version = VarnowVersion();
  auto line = [&](const char* file, std::span<const uint8_t> core) {
    return std::string(file) + ", " + Banner(core) + ", built with varnow " + version + " (" +
           Fingerprint(core) + ")";
  };
  std::span<const uint8_t> windows = EmbeddedWindowsCore();
  std::string text = "varnow " + version + "\nWindows core: ";
  // Only the Windows core can be absent from the build, so only that line has a "none" text.
  text += windows.empty() ? "none (built without it)" : line("varnow-sfx.exe", windows);
  text += "\nLinux core:   " + line("varnow-sfx", EmbeddedLinuxCore());
  return text;
}

// The list is cleared, the embedded cores are added, and then the given core, if any, is put at
// the front. Its span points into givenBytes, so that vector must not be changed or freed while
// the list is in use. A file that cannot be read, or whose size is not exactly kCoreSize, returns
// its failure with the embedded cores already in the list. The given core's platform is taken from
// its first bytes.
Status KnownCores(const std::string& givenPath, std::vector<uint8_t>& givenBytes,
                  std::vector<KnownCore>& cores) {
  cores.clear();
  const std::string version = VarnowVersion();
  if (!EmbeddedWindowsCore().empty())
    cores.push_back(
        {EmbeddedWindowsCore(), CoreKind::kWindows, "Windows core of varnow " + version});
  cores.push_back({EmbeddedLinuxCore(), CoreKind::kLinux, "Linux core of varnow " + version});
  if (givenPath.empty()) return Success();
  std::string bytes;
  Status s = ReadWholeFile(givenPath, bytes);
  if (!s.Ok()) return s;
  if (bytes.size() != static_cast<size_t>(kCoreSize))
    return Refused(DisplayPath(givenPath) + ": has " + std::to_string(bytes.size()) +
                   " bytes; a core has exactly " + std::to_string(kCoreSize));
  givenBytes.assign(bytes.begin(), bytes.end());
  // The given core comes first: it is what the user says the archive was made with.
  cores.insert(cores.begin(), {givenBytes, SniffCoreKind(givenBytes),
                               "the core given by --core " + DisplayPath(givenPath)});
  return Success();
}
