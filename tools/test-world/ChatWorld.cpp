/*
 * Makes the chat data of the test world: a Huffman code length for each byte value, the archive
 * that carries this table, and two message payloads. The friend message is coded with the same
 * table that the archive holds, so a client that loads the archive can read it. Both take it from
 * MakeChatCodeTable, which keeps them in agreement.
 */
#include "test-world/ChatWorld.h"

#include "core/compression/HuffmanCodec.h"
#include "game-peer/PeerFields.h"

#include <span>
#include <string_view>
#include <utility>

namespace kor::testworld {

std::vector<std::uint8_t> MakeChatCodeTable()
{
    constexpr std::string_view kCommon =
        " abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.";
    static_assert(kCommon.size() == 64);
    std::vector<std::uint8_t> table(256, 0);
    for (const char c : kCommon)
        table[static_cast<std::uint8_t>(c)] = 7;
    // The first 64 bytes still without a length get 8 bits. They are just the remaining values
    // below 128, so 128 to 255 get 9. The code is complete: 64/128 + 64/256 + 128/512 = 1.
    int eightBit = 0;
    for (std::uint8_t& length : table)
        if (length == 0)
            length = eightBit++ < 64 ? 8 : 9;
    return table;
}

content::testing::SyntheticArchive MakeChatCodeArchive(std::uint32_t seed)
{
    content::testing::ArchiveBuilder archive(10);
    archive.Revision(1).WithNames();
    content::testing::GroupSpec table;
    table.id = 0;
    table.files = {MakeChatCodeTable()};
    table.name = "huffman";
    archive.AddGroup(std::move(table));
    content::testing::GroupSpec pattern;
    pattern.id = 1;
    // Files of 64, 80 and 96 bytes; with seed 2 their pattern seeds are 201000, 201001 and 201002.
    for (std::uint32_t file = 0; file < 3; ++file)
        pattern.files.push_back(content::testing::PatternBytes(64 + 16 * file, seed * 100000 + 10 * 100 + file));
    archive.AddGroup(std::move(pattern));
    return archive.Build();
}

std::vector<std::uint8_t> MakeChatModesPayload() { return {0x80, 0x00}; }

std::vector<std::uint8_t> MakeFriendMessagePayload()
{
    net::HuffmanCodec codec([](std::vector<std::uint8_t>& table) {
        table = MakeChatCodeTable();
        return true;
    });
    const std::string_view text = kFriendText;
    std::vector<std::uint8_t> coded;
    codec.Compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), coded);
    // No second name, message id 0 / 1, rank 0.
    return peer::PeerFields().Byte(0).String(kFriendName).Field(0, "q0 q1").Byte(0).Field(1, "q0 q1").Byte(0)
        .Raw(std::move(coded)).Take();
}

}  // namespace kor::testworld
