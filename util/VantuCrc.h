// The standard CRC-32 (reflected, polynomial 0xEDB88320, as zlib, PNG and IEEE 802.3 compute it),
// from a lookup table whose own checksum is verified before each text checksum.
#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace wexlo {

using TCrc32Table = std::array<uint32_t, 256>;

// The program's table: entry n is the CRC register after shifting the byte value n through eight
// rounds.
const TCrc32Table& Crc32Table();

// The checksum of the table laid out as 1024 bytes (each entry least significant byte first)
// that every check expects.
inline constexpr uint32_t kCrc32TableCheck = 0x6FCF9E13u;

// For each of the Count bytes: Running := table[(Running ^ byte) & 0xFF] ^ (Running >> 8).
// A Count of 0 leaves Running unchanged.
void UpdateCRC32(const void* Bytes, std::size_t Count, uint32_t& Running);

// The CRC-32 of the text's UTF-16 little-endian bytes (the empty text gives 0); returns true.
// Before that the table is verified: a table whose checksum is not kCrc32TableCheck raises
// Exception "CRC32 Table CRC32 is XXXXXXXX, expecting $6FCF9E13" and Crc is left unset.
bool TextCRC32(const QString& Text, uint32_t& Crc);

// TextCRC32 computed with the given table in place of the program's, so that the table check
// can be shown to catch a corrupted table.
bool TextCRC32WithTable(const TCrc32Table& Table, const QString& Text, uint32_t& Crc);

} // namespace wexlo
