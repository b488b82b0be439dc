// Crc16: the 16-bit check of the block stream and of the password, polynomial
// 0x8005, most significant bit first, in augmented form: message bits are
// shifted into the register. Feeding a message and two zero bytes leaves its
// CRC-16/UMTS; feeding block data and its check bytes (high first) leaves 0.
#pragma once

#include <stdint.h>

inline constexpr uint32_t kCrcPolynomial = 0x18005;  // x^16 + x^15 + x^2 + 1

inline constexpr uint16_t Crc16Update(uint16_t crc, uint8_t byte) {
  uint32_t reg = crc;
  for (int bit = 7; bit >= 0; --bit) {
    reg = (reg << 1) | ((byte >> bit) & 1u);
    if (reg & 0x10000u) reg ^= kCrcPolynomial;
  }
  return static_cast<uint16_t>(reg);
}

// Feeding a byte b shifts the register left by 8 with b below and reduces the
// top byte h that left it: (h * x^16) mod the polynomial, which is h fed
// through two zero bytes. Four bytes at once shift the register out whole:
// its two bytes times x^40 and x^32, the first two fed bytes times x^24 and
// x^16, and the last two as they are. Times[k][h] is h * x^(16 + 8k) mod the
// polynomial; each table is the one before times x^8.
struct Crc16Tables {
  uint16_t Times[4][256];
};
void MakeCrc16Tables(Crc16Tables& t);

// The register after feeding count bytes into crc.
uint16_t Crc16FeedBy(const Crc16Tables& t, uint16_t crc, const uint8_t* data, int32_t count);

// CRC-16/UMTS from the register after a message: two zero bytes fed.
inline uint16_t Crc16Finish(uint16_t crc) { return Crc16Update(Crc16Update(crc, 0), 0); }

// The tables made once, for the writer and the tools (the core keeps its own
// in the block stream, made at its first block).
inline const Crc16Tables& SharedCrc16Tables() {
  static const Crc16Tables tables = [] {
    Crc16Tables t;
    MakeCrc16Tables(t);
    return t;
  }();
  return tables;
}

inline uint16_t Crc16Feed(uint16_t crc, const uint8_t* data, int32_t count) {
  return Crc16FeedBy(SharedCrc16Tables(), crc, data, count);
}

// CRC-16/UMTS of a message: the message and two zero bytes fed from 0.
inline uint16_t Crc16Of(const uint8_t* data, int32_t count) {
  return Crc16Finish(Crc16Feed(0, data, count));
}
