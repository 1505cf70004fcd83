// Reading and writing integers in a byte buffer: USB/IP's headers are
// big-endian, USB's descriptors and requests little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline uint32_t GetBig32(const uint8_t* bytes) {
  // Each byte is widened to uint32_t before the shift. As a plain int, a first byte of 0x80 or
  // more shifted by 24 would reach the sign bit. Bytes 12 34 56 78 (hex) give 0x12345678.
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

inline void PutBig32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

// The bytes promote to int, so shifting by 8 loses nothing and the cast only narrows the result:
// 34 12 gives 0x1234.
inline uint16_t GetLittle16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

inline uint32_t GetLittle32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

inline void PutLittle16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLittle32(uint8_t* bytes, uint32_t value) {
  // The lowest byte goes first, so 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Appending to a descriptor under construction.
inline void Append16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void Append32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
