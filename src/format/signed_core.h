// Where signing a Windows distributable writes into its core. Authenticode
// appends a certificate table to the file (after zero bytes up to a multiple
// of 8) and rewrites two fields of the core's PE header: the optional
// header's CheckSum and the certificate-table entry of its data directory
// (file offset and size of the table). Both lie in the core image, history
// slot 0, so the writer keeps coded data from depending on them, and the size
// check finds the appended table through the entry. Found through the image's
// own headers, PE32 and PE32+ alike; every offset is checked against the image.
#pragma once

#include <stdint.h>

#include "format/format.h"

inline constexpr int32_t kCheckSumBytes = 4;          // the optional header's CheckSum
inline constexpr int32_t kCertificateEntryBytes = 8;  // file offset, then size of the table
inline constexpr int32_t kCertificateAlign = 8;       // the table starts at a multiple of this

// The PE layout the fields are found by (offsets in bytes).
inline constexpr int32_t kPeHeaderPointer = 0x3C;  // in the DOS header: where "PE\0\0" is
inline constexpr uint32_t kPeSignature = 0x4550;   // "PE\0\0"
inline constexpr int32_t kOptionalHeaderAt = 24;   // after the signature and file header
inline constexpr int32_t kOptionalSizeAt = 20;     // SizeOfOptionalHeader, after the signature
inline constexpr uint32_t kPe32Magic = 0x10B;      // the optional header of a 32-bit image
inline constexpr uint32_t kPe32PlusMagic = 0x20B;  // of a 64-bit image
inline constexpr uint32_t kPe32Directory = 96;     // where the data directory starts in it
inline constexpr uint32_t kPe32PlusDirectory = 112;
inline constexpr int32_t kCheckSumAt = 64;        // the CheckSum, in the optional header
inline constexpr uint32_t kCertificateEntry = 4;  // the certificate table's entry number
inline constexpr uint32_t kDirectoryEntryBytes = 8;
// The farthest byte the search reads: a PE32+ header's certificate entry.
inline constexpr int32_t kSignedFieldsReach =
    kOptionalHeaderAt + kPe32PlusDirectory + (kCertificateEntry + 1) * kDirectoryEntryBytes;

struct SignedFields {
  int32_t CheckSum;          // image offset of the CheckSum; 0 when the image is no PE file
  int32_t CertificateEntry;  // image offset of the certificate-table entry
};

// The two fields of the kCoreSize-byte image, or {0, 0} when it has no PE
// header. A header whose data directory has no certificate entry (fewer than
// 5 entries, or an optional header too short to hold the fifth) has nothing
// to find: signing tools refuse such a file, so its excess is refused too.
inline SignedFields FindSignedFields(const uint8_t* image) {
  SignedFields none = {0, 0};
  if (image[0] != 'M' || image[1] != 'Z') return none;
  uint32_t header = LittleEndian32(image + kPeHeaderPointer);
  if (header > static_cast<uint32_t>(kCoreSize - kSignedFieldsReach) ||
      LittleEndian32(image + header) != kPeSignature)
    return none;
  const uint8_t* optional = image + header + kOptionalHeaderAt;
  uint32_t magic = optional[0] | optional[1] << 8;
  uint32_t directory = magic == kPe32Magic       ? kPe32Directory
                       : magic == kPe32PlusMagic ? kPe32PlusDirectory
                                                 : 0;
  // NumberOfRvaAndSizes is the directory's last field before its entries.
  const uint32_t entries = (kCertificateEntry + 1) * kDirectoryEntryBytes;
  if (directory == 0 || LittleEndian32(optional + directory - 4) < kCertificateEntry + 1 ||
      static_cast<uint32_t>(image[header + kOptionalSizeAt] | image[header + kOptionalSizeAt + 1]
                                                                  << 8) < directory + entries)
    return none;
  return {static_cast<int32_t>(header + kOptionalHeaderAt + kCheckSumAt),
          static_cast<int32_t>(header + kOptionalHeaderAt + directory +
                               kCertificateEntry * kDirectoryEntryBytes)};
}
