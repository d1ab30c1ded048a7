/*
 * Builds the CRC-32 lookup table at compile time and runs bytes through it one table lookup per
 * byte. Text checksums first re-check the given table against kCrc32TableCheck, then feed each
 * UTF-16 code unit low byte first. In both cases the register starts at all ones and is inverted
 * at the end.
 */
#include "util/VantuCrc.h"

#include "util/VantuTypes.h"

namespace wexlo {

namespace {

constexpr TCrc32Table makeTable() {
    TCrc32Table table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int round = 0; round < 8; ++round)
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[n] = c;
    }
    return table;
}

constexpr TCrc32Table kTable = makeTable();

void update(const TCrc32Table& table, const unsigned char* bytes, std::size_t count,
            uint32_t& running) {
    for (std::size_t i = 0; i < count; ++i)
        running = table[(running ^ bytes[i]) & 0xFFu] ^ (running >> 8);
}

void checkTable(const TCrc32Table& table) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t entry : table) {
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(entry), static_cast<unsigned char>(entry >> 8),
            static_cast<unsigned char>(entry >> 16), static_cast<unsigned char>(entry >> 24)};
        update(table, bytes, 4, crc);
    }
    // The table's own checksum uses the same start value and final inversion as the text checksum.
    crc = ~crc;
    if (crc != kCrc32TableCheck)
        throw Exception(QStringLiteral("CRC32 Table CRC32 is %1, expecting $6FCF9E13")
                            .arg(QString::number(crc, 16).toUpper(), 8, QLatin1Char('0')));
}

} // namespace

const TCrc32Table& Crc32Table() {
    return kTable;
}

void UpdateCRC32(const void* Bytes, std::size_t Count, uint32_t& Running) {
    update(kTable, static_cast<const unsigned char*>(Bytes), Count, Running);
}

bool TextCRC32WithTable(const TCrc32Table& Table, const QString& Text, uint32_t& Crc) {
    checkTable(Table);
    uint32_t crc = 0xFFFFFFFFu;
    for (QChar ch : Text) {
        // Low byte first, then high byte, so 'A' (0x0041) feeds 0x41 and then 0x00.
        const char16_t unit = ch.unicode();
        const unsigned char bytes[2] = {static_cast<unsigned char>(unit & 0xFFu),
                                        static_cast<unsigned char>(unit >> 8)};
        update(Table, bytes, 2, crc);
    }
    Crc = ~crc;
    return true;
}

bool TextCRC32(const QString& Text, uint32_t& Crc) {
    return TextCRC32WithTable(kTable, Text, Crc);
}

} // namespace wexlo
