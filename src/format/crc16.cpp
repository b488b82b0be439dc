// The table-driven Crc16, out of line: the block stream feeds every block
// through it, and the writer every block it makes.
#include "format/crc16.h"

void MakeCrc16Tables(Crc16Tables& t) {
  for (int32_t h = 0; h < 256; ++h)
    t.Times[0][h] = Crc16Update(Crc16Update(static_cast<uint16_t>(h), 0), 0);
  for (int32_t k = 1; k < 4; ++k) {
    for (int32_t h = 0; h < 256; ++h) {
      uint16_t v = t.Times[k - 1][h];
      t.Times[k][h] = static_cast<uint16_t>(t.Times[0][v >> 8] ^ (v << 8));
    }
  }
}

uint16_t Crc16FeedBy(const Crc16Tables& t, uint16_t crc, const uint8_t* data, int32_t count) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    crc =
        static_cast<uint16_t>(t.Times[3][crc >> 8] ^ t.Times[2][crc & 0xFF] ^ t.Times[1][data[i]] ^
                              t.Times[0][data[i + 1]] ^ (data[i + 2] << 8 | data[i + 3]));
  }
  for (; i < count; ++i) crc = static_cast<uint16_t>(t.Times[0][crc >> 8] ^ (crc << 8) ^ data[i]);
  return crc;
}
