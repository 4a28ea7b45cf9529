/*
 * Gives the connection code a message's payload size rule from its opcode. The client, server and
 * zone tables are built at compile time from plain size lists, so a size's position in its list is
 * its opcode. A size kind of zero or more is a fixed byte count; a negative one gives the number
 * of length bytes that go ahead of the payload, one for -1 and two for -2. Login messages have a
 * sparse table of their own, searched by opcode. The lookups hand out references, pointers and
 * spans into static tables, so their results stay valid for the whole run.
 */
#include "game/forgeline5/net/MessageTables.h"

#include "heap/Assert.h"

#include <array>
#include <iterator>

namespace kor::net {
namespace {

// Size kinds by opcode, ten to a row.
constexpr std::int32_t kClientSizes[kClientMessageCount] = {
    -1, 4, 8, 0, -1, -1, 6, -1, -1, 9,
    12, -1, -1, 8, -2, 5, 8, 7, 8, 1,
    -1, 0, 1, 9, 16, 3, 3, 2, -2, 6,
    -1, 3, 3, 0, 8, -1, 9, 4, 1, -1,
    11, -1, -1, 9, 8, -1, 3, 3, -2, 8,
    -1, -1, 3, 7, 15, -1, 7, 17, 0, 9,
    4, 3, 3, -1, 3, 7, 11, 4, -1, 11,
    5, 9, 7, -2, -1, 4, 3, -1, 22, -1,
    4, -1, 7, 8, 1, -2, 3, -2, -1, -1,
    4, -2, 1, 2, -1, 7, 6, 3, 9, -1,
    8, 2, 3, 3, 18, -1, 8, -2, 4, 15,
    8, 9, 3, -2, 3, 4, 2, 0, -2, -2,
    18, 16, -2, 3, 0, 4, 1, -2, 4, 9,
};

// Counted from opcode 0, so opcode 56 is row 5, column 6: 8 payload bytes. A dropped entry shifts
// each later opcode by one, and the gap at the end is silently filled with 0.
constexpr std::int32_t kServerSizes[kServerMessageCount] = {
    -2, 5, -2, -2, 10, 6, 2, -2, 23, 0,
    -2, 14, 10, 10, -1, -2, 10, -1, 6, 1,
    10, 0, -1, 6, 3, 4, 6, -1, -2, 12,
    -2, 0, 1, 6, 7, -2, 0, -1, 8, -1,
    8, 35, 0, 3, 2, -2, -1, 5, 2, -2,
    3, 6, 12, 25, 6, 1, 8, -2, -2, 1,
    11, 4, 29, 10, 5, -2, 11, 5, -1, 1,
    -1, 6, 4, 32, 19, 10, 4, 3, -1, -1,
    2, 3, 10, -2, -2, 0, -2, 8, 3, 19,
    28, -1, 1, -1, 6, 10, 3, 4, 6, -1,
    25, -1, 7, 8, -2, 0, 20, 10, -1, 0,
    8, 8, 4, 8, 3, 10, 25, 5, 0, -1,
    -2, -2, -2, -2, -1, 8, 7, -2, -2, 3,
    -1, 0, 3, 1, 4, -1, 3, 0, -2, 8,
    -1, 1, -2, 5, 12, 4, 1, 2, 8, -2,
    -1, 15, 6, 4, 2, 5, -2, 0, -2, 9,
    -2, 3, 9, -2, 9, 4, 2, -1, -2, 3,
    6, -1, 5, 14, -1, -1, 1, 0, 33, 21,
    5, 4, -2, -2, 1, 5, 6, 2, 2, 1,
    14, -2, -2, 10, 1, 0, 2, 2, 10, 4,
    1, 1, -2, 3, 3, 1, -1, 28, 4, 29,
    -2, 6, 5, 3, 3,
};

constexpr std::int32_t kZoneSizes[kZoneMessageCount] = {
    21, 7, 3, 5, 10, 2, 14, 5, 7, -1,
    11, 11, 20, 7, -1, 29, -1, 28,
};

// Pairs of opcode and size kind. The numbers overlap the client table with other sizes: 14 is
// empty here but has a two-byte length there, so a login opcode must not be looked up in the
// client table.
constexpr ClientMessage kLoginTable[] = {{14, 0},  {15, -1}, {16, -2}, {19, -2}, {23, 4},  {24, -1},
                                         {26, 0},  {27, 0},  {28, -2}, {29, -2}, {30, -2}, {31, 4}};
static_assert(std::size(kLoginTable) == 12);

template <class Definition, std::size_t N>
constexpr std::array<Definition, N> MakeTable(const std::int32_t (&sizes)[N])
{
    std::array<Definition, N> table{};
    // The index is stored as the opcode, so a definition handed around on its own still knows
    // which message it is.
    for (std::size_t i = 0; i < N; ++i)
        table[i] = {static_cast<std::int32_t>(i), sizes[i]};
    return table;
}

constexpr auto kClientTable = MakeTable<ClientMessage>(kClientSizes);
constexpr auto kServerTable = MakeTable<ServerMessage>(kServerSizes);
constexpr auto kZoneTable = MakeTable<ServerMessage>(kZoneSizes);

// These spot checks stop the build when a list has shifted: with one entry lost before opcode 41,
// its 35 would land on 40.
static_assert(kServerTable[41].sizeKind == 35 && kServerTable[58].sizeKind == kSizeShortLength);
static_assert(kClientTable[kKeepAliveMessage].sizeKind == 0 && kClientTable[kUpdateAcknowledgeMessage].sizeKind == 4);
static_assert(kZoneTable[11].sizeKind == 11);

}  // namespace

std::span<const ClientMessage, kClientMessageCount> ClientMessages() { return kClientTable; }

const ClientMessage& GetClientMessage(std::int32_t opcode)
{
    // An opcode out of range is a caller's error here, while the Find functions answer it with
    // null.
    KOR_ASSERT(opcode >= 0 && opcode < kClientMessageCount, "client message %d out of range", opcode);
    return kClientTable[static_cast<std::size_t>(opcode)];
}

std::span<const ServerMessage, kServerMessageCount> ServerMessages() { return kServerTable; }

const ServerMessage* FindServerMessage(std::int32_t opcode)
{
    // The range test has to come before the cast, which would turn -1 into a huge index.
    return opcode >= 0 && opcode < kServerMessageCount ? &kServerTable[static_cast<std::size_t>(opcode)] : nullptr;
}

std::span<const ServerMessage, kZoneMessageCount> ZoneMessages() { return kZoneTable; }

const ServerMessage* FindZoneMessage(std::int32_t subOpcode)
{
    return subOpcode >= 0 && subOpcode < kZoneMessageCount ? &kZoneTable[static_cast<std::size_t>(subOpcode)]
                                                           : nullptr;
}

const ClientMessage* FindLoginMessage(std::int32_t opcode)
{
    for (const ClientMessage& entry : kLoginTable)
        if (entry.opcode == opcode)
            return &entry;
    return nullptr;
}

}  // namespace kor::net
