/*
 * Builds the table of script variable types and finds them by id or by one-byte code.
 * MakeScriptVarTypes walks the fixed rows, picks a default value for each id and derives the base
 * handler from it; the constructor then enters the object in both maps. The shared tables own the
 * types, so pointers from the lookups last until FreeScriptVarTypes.
 */
#include "game/forgeline5/config/ScriptVarType.h"

#include "heap/Assert.h"

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kor::config {

namespace {

// entries owns the types while both maps merely point at them. Holding them by unique_ptr keeps
// their addresses fixed when the vector grows or moves.
struct VarTypeTables {
    std::unordered_map<std::int32_t, const ScriptVarType*> byId;
    std::unordered_map<std::uint8_t, const ScriptVarType*> byCode;
    std::vector<std::unique_ptr<ScriptVarType>> entries;
};

// Created on first use, so it does not depend on the order in which static objects of different
// files are initialised.
VarTypeTables& Tables()
{
    static VarTypeTables tables;
    return tables;
}

struct VarTypeRow {
    std::int32_t id;
    std::uint8_t code;
};

// Every entry as (id, code), in the order of creation.
constexpr std::array<VarTypeRow, 109> kVarTypeRows{{
    {0, 105},   {1, 49},    {3, 58},    {4, 59},    {5, 64},    {6, 65},    {7, 67},    {8, 72},    {9, 73},
    {10, 75},   {11, 77},   {12, 78},   {14, 80},   {16, 82},   {17, 83},   {18, 84},   {19, 86},   {20, 94},
    {21, 96},   {22, 99},   {23, 100},  {24, 101},  {25, 102},  {26, 103},  {28, 106},  {29, 107},  {30, 108},
    {31, 109},  {32, 110},  {33, 111},  {34, 112},  {36, 115},  {37, 116},  {38, 117},  {39, 118},  {40, 120},
    {41, 121},  {42, 122},  {43, 124},  {44, 128},  {46, 135},  {47, 137},  {48, 138},  {49, 140},  {50, 142},
    {51, 154},  {53, 161},  {55, 163},  {56, 167},  {57, 171},  {58, 174},  {59, 181},  {60, 182},  {61, 198},
    {62, 215},  {63, 222},  {64, 225},  {66, 233},  {67, 237},  {68, 238},  {69, 243},  {70, 250},  {71, 251},
    {72, 206},  {73, 74},   {74, 208},  {89, 242},  {94, 234},  {95, 240},  {96, 229},  {97, 97},   {98, 70},
    {99, 76},   {100, 169}, {101, 221}, {102, 172}, {103, 248}, {104, 228}, {105, 227}, {106, 226}, {107, 224},
    {108, 192}, {109, 210}, {110, 207}, {111, 204}, {112, 201}, {113, 202}, {114, 247}, {117, 149}, {118, 194},
    {119, 195}, {120, 197}, {121, 203}, {122, 205}, {123, 213}, {124, 178}, {125, 170}, {126, 63},  {127, 63},
    {129, 216}, {131, 152}, {133, 153}, {135, 132}, {136, 150}, {137, 139}, {138, 47},  {209, 45},  {210, 61},
    {211, 95},
}};

// The kind of the value matters as much as its content, since the base handler is taken from it:
// 32-bit integer, string, 64-bit integer or coordinate. An id not listed gets a 32-bit -1.
game::ScriptValue DefaultOf(std::int32_t id)
{
    switch (id) {
    case 0:
    case 1:
    case 126:
        return game::ScriptValue(std::int32_t{0});
    case 36:
        return game::ScriptValue(std::string_view());
    case 49:
    case 56:
    case 71:
    case 118:
        return game::ScriptValue(std::int64_t{-1});
    case 110:
        return game::ScriptValue(std::int64_t{0});
    case 50:
        return game::ScriptValue(Variant::Coordinate{-1, 0.0f, 0.0f, 0.0f});
    default:
        return game::ScriptValue(std::int32_t{-1});
    }
}

}  // namespace

// Registers the object itself, so it must stay at this address while the tables refer to it.
// emplace keeps an existing entry: ids 126 and 127 share code 63, and ByCode(63) gives 126 because
// its row comes first.
ScriptVarType::ScriptVarType(std::int32_t id, std::uint8_t code, const ValueTypeHandler* base,
                             const game::ScriptValue& defaultValue)
    : m_id(id), m_code(code), m_base(base), m_default(defaultValue)
{
    Tables().byId.emplace(id, this);
    Tables().byCode.emplace(code, this);
}

const ScriptVarType* ScriptVarType::ById(std::int32_t id)
{
    const auto& byId = Tables().byId;
    const auto found = byId.find(id);
    return found == byId.end() ? nullptr : found->second;
}

const ScriptVarType* ScriptVarType::ByCode(std::uint8_t code)
{
    const auto& byCode = Tables().byCode;
    const auto found = byCode.find(code);
    return found == byCode.end() ? nullptr : found->second;
}

std::size_t ScriptVarType::CountById() { return Tables().byId.size(); }
// Can be lower than CountById, since types that share a code take one entry.
std::size_t ScriptVarType::CountByCode() { return Tables().byCode.size(); }

// Does nothing when the types already exist. The value-type handlers must be registered
// beforehand, or no base is found for the defaults.
void MakeScriptVarTypes()
{
    VarTypeTables& tables = Tables();
    if (!tables.entries.empty())
        return;
    tables.entries.reserve(kVarTypeRows.size());
    for (const VarTypeRow& row : kVarTypeRows) {
        game::ScriptValue defaultValue = DefaultOf(row.id);
        const ValueTypeHandler* base = game::GetBaseVarType(defaultValue);
        KOR_ASSERT(base != nullptr, "script variable type %d made before the value-type handlers", row.id);
        tables.entries.push_back(std::make_unique<ScriptVarType>(row.id, row.code, base, defaultValue));
    }
}

// Empties the maps along with the owner so that no lookup can reach a freed type.
// MakeScriptVarTypes can fill the tables again afterwards.
void FreeScriptVarTypes()
{
    VarTypeTables& tables = Tables();
    tables.byId.clear();
    tables.byCode.clear();
    tables.entries.clear();
}

}  // namespace kor::config
