#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/LargeDefinitionList.h"
#include "game/forgeline5/config/ModelCache.h"
#include "game/forgeline5/config/StateOverrides.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::config {

class DefinitionSource;
class VariableProvider;

// An axis-aligned box of a definition (opcode 179 of NPCs, 201 of scenery): min and max with their
// fourth components 0 and -1; a new box starts empty (+FLT_MAX, -FLT_MAX).
struct DefinitionBounds {
    std::array<float, 4> min{3.40282347e38f, 3.40282347e38f, 3.40282347e38f, 0.0f};
    std::array<float, 4> max{-3.40282347e38f, -3.40282347e38f, -3.40282347e38f, -1.0f};
    // Six signed smarts a..f: min = (a, -e, c), max = (d, -b, f).
    static std::unique_ptr<DefinitionBounds> Read(io::ByteReader& reader);
};

// One kind of non-player character (config type 9, archive 18). Fields carry the names the readers
// use; defaults as the constructor leaves them. Made by the NPC list's policy on the main thread,
// then only read.
class NpcType : public Definition {
public:
    static constexpr std::int32_t kNoOption = 6;

    NpcType(DefinitionList* owner, std::int32_t id);

    // One opcode's payload (table in the source); always Ready.
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override { return DecodeOpcodes(*this, reader); }
    // Settles levelComparison and the option indexes.
    void PostDecode() override;

    // The NPC this one shows now: itself without transforms or provider; the empty handle with
    // hidden set for a transform entry of -1; else the NPC list's answer for the entry (empty
    // while it is not loaded).
    shared_ptr<NpcType> ResolveTransform(bool& hidden, const VariableProvider* provider, DefinitionSource& source) const;
    // Whether the variable-state block's choice changed since lastValue; out gets the value.
    bool HasStateChanged(const VariableProvider* provider, DefinitionSource& source, std::int32_t lastValue,
                         std::int32_t& out) const
    {
        return state.HasStateChanged(provider, source, lastValue, out);
    }

    std::array<std::string, 6> options;
    std::string name;
    std::vector<std::int32_t> optionCursors;
    std::int32_t attackCursor = -1;
    std::vector<std::int32_t> questIds;
    std::vector<std::int32_t> iconIds;
    std::vector<std::int32_t> iconIndexes;
    std::int32_t valueA = -1;
    std::int32_t overheadSprite = -1;
    std::int32_t overheadHeight = -1;
    std::int32_t levelComparison = -1;
    std::int32_t combatLevel = -1;
    bool drawnInFlaggedViews = true;
    std::int32_t valueB = -1;
    std::int32_t byteA = 0;
    std::int32_t firstOption = kNoOption;
    std::int32_t attackOption = kNoOption;
    std::int32_t examineOption = kNoOption;
    std::vector<std::int32_t> models;
    std::vector<std::int32_t> headModels;
    std::vector<std::array<float, 3>> modelOffsets;
    std::vector<std::int16_t> recolourFrom;
    std::vector<std::int16_t> recolourTo;
    std::vector<std::uint8_t> recolourSlots;
    std::vector<std::int16_t> retextureFrom;
    std::vector<std::int16_t> retextureTo;
    std::vector<std::uint8_t> retextureSlots;
    std::array<std::uint8_t, 4> tint{0, 0, 0, 0};  // hue, saturation, lightness, weight (0: none)
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
    std::int16_t ambient = 64;
    bool flagA = true;
    std::int32_t durationA = 0;
    std::int32_t valueC = 0;
    std::unique_ptr<DefinitionBounds> bounds;
    bool flagB = true;
    std::int32_t occlusionMode = -1;
    bool flagC = false;
    std::int32_t cursorKind = 9;
    std::int32_t renderSet = -1;
    std::int32_t valueD = -1;
    std::int32_t size = 1;
    bool priorityFlag = false;
    bool noPriorityValue = false;
    bool flagD = false;
    std::int32_t turnSpeed = 32;
    bool interactable = true;
    bool standardRoute = true;
    bool flagE = true;
    std::int32_t valueE = 0;
    float valueF = 3.14159274f;
    std::uint8_t movementSpeed = 1;  // speed kind 0-3
    std::uint8_t priorityValue = 0;
    bool minimapDot = true;
    std::int32_t mapElement = -1;
    std::vector<std::int32_t> transforms;
    std::int32_t transformVarp = -1;
    std::int32_t transformVarbit = -1;
    StateOverrides state;
    bool hasSounds = false;
    std::int32_t idleSound = -1;
    std::int32_t soundB = -1;
    std::int32_t soundC = -1;
    std::int32_t soundD = -1;
    std::int32_t soundRange = 0;
    std::int32_t soundRange2 = 0;
    std::int32_t soundParam = 255;
    std::int32_t soundValueA = 256;
    std::int32_t soundValueB = 256;
};

// The NPC list (config type 9): the large list over NpcType. Its full-content flag keeps the
// options of opcodes 150 to 154. It keeps the finished body and head models, cleared and aged
// with the list.
class NpcTypeList final : public LargeDefinitionList<NpcType> {
public:
    static constexpr std::int32_t kLruCapacity = 128;
    static constexpr std::int32_t kBodyModelCapacity = 128;
    static constexpr std::int32_t kHeadModelCapacity = 16;

    template <class... Args>
    explicit NpcTypeList(Args&&... args)
        : LargeDefinitionList(std::forward<Args>(args)...),
          m_bodyModels(AddObjectCache(std::make_unique<ModelCache>(kBodyModelCapacity))),
          m_headModels(AddObjectCache(std::make_unique<ModelCache>(kHeadModelCapacity)))
    {
    }

    ModelCache& GetBodyModels() { return m_bodyModels; }
    ModelCache& GetHeadModels() { return m_headModels; }

private:
    ModelCache& m_bodyModels;
    ModelCache& m_headModels;
};

// Shared by the NPC and scenery decoders: a count byte, then that many pairs of u16 into from and to.
// Slots spread over earlier arrays would point past the new ones: they are dropped.
template <class Value>
void ReadRecolourPairs(io::ByteReader& reader, std::vector<Value>& from, std::vector<Value>& to,
                       std::vector<std::uint8_t>& slots)
{
    slots.clear();
    const std::uint8_t count = reader.ReadUInt8();
    if (static_cast<std::size_t>(count) * 4 > reader.Remaining()) {
        reader.MarkFailed();
        return;
    }
    from.resize(count);
    to.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        from[i] = static_cast<Value>(reader.ReadUInt16());
        to[i] = static_cast<Value>(reader.ReadUInt16());
    }
}

// Opcodes 44 and 45 of both decoders: spreads the pairs over the set bits of a u16 mask, 65535 at
// the clear positions below the highest set bit; slots gets the set positions. A mask with more set
// bits than pairs is ignored (arrays unchanged).
template <class Value>
void ReadSlotMask(io::ByteReader& reader, std::vector<Value>& from, std::vector<Value>& to,
                  std::vector<std::uint8_t>& slots)
{
    const std::uint16_t mask = reader.ReadUInt16();
    if (reader.HasFailed())
        return;
    std::size_t length = 0;
    std::size_t setBits = 0;
    for (std::size_t bit = 0; bit < 16; ++bit) {
        if (mask & (1u << bit)) {
            length = bit + 1;
            ++setBits;
        }
    }
    if (setBits > from.size() || setBits > to.size())
        return;
    std::vector<Value> newFrom(length, static_cast<Value>(0xFFFF));
    std::vector<Value> newTo(length, static_cast<Value>(0xFFFF));
    std::vector<std::uint8_t> newSlots;
    std::size_t next = 0;
    for (std::size_t bit = 0; bit < length; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        newFrom[bit] = from[next];
        newTo[bit] = to[next];
        ++next;
        newSlots.push_back(static_cast<std::uint8_t>(bit));
    }
    from = std::move(newFrom);
    to = std::move(newTo);
    slots = std::move(newSlots);
}

// A count byte, then that many smart ids.
inline void ReadModelIds(io::ByteReader& reader, std::vector<std::int32_t>& out)
{
    const std::uint8_t count = reader.ReadUInt8();
    out.assign(count, -1);
    for (std::int32_t& id : out)
        id = ReadSmartId(reader);
}

// The transform block of both decoders: varbit, varp, [default,] smart count n, n + 1 ids: n + 2
// entries, the default last. readId reads one id in the record's form, which takes at least
// minIdBytes: a count the rest of the bytes cannot hold fails the reader before anything is sized.
template <class Record, class ReadId>
void ReadTransformBlock(io::ByteReader& reader, Record& record, bool withDefault, std::size_t minIdBytes,
                        ReadId readId)
{
    record.transformVarbit = ReadU16OrNone(reader);
    record.transformVarp = ReadU16OrNone(reader);
    const std::int32_t last = withDefault ? readId(reader) : -1;
    const std::int32_t count = reader.ReadSmart();
    if ((static_cast<std::size_t>(count) + 1) * minIdBytes > reader.Remaining()) {
        reader.MarkFailed();
        return;
    }
    record.transforms.assign(static_cast<std::size_t>(count) + 2, -1);
    for (std::int32_t i = 0; i <= count && !reader.HasFailed(); ++i)
        record.transforms[static_cast<std::size_t>(i)] = readId(reader);
    record.transforms.back() = last;
}

// The opcodes both decoders read alike: the name (2), options 1 to 5 (30-34), recolours and
// retextures (40, 41, 44, 45), a skipped byte list (42), the options of opcodes 150 to 154 (blank
// when the owning list of type List lacks full content) and the parameters (249). False for any
// other opcode, which is the record's own.
template <class List, class Record>
bool DecodeSharedOpcode(io::ByteReader& reader, std::uint8_t opcode, Record& record)
{
    switch (opcode) {
    case 2:
        reader.ReadString(record.name);
        return true;
    case 30: case 31: case 32: case 33: case 34:
        reader.ReadString(record.options[opcode - 30]);
        return true;
    case 40:
        ReadRecolourPairs(reader, record.recolourFrom, record.recolourTo, record.recolourSlots);
        return true;
    case 41:
        ReadRecolourPairs(reader, record.retextureFrom, record.retextureTo, record.retextureSlots);
        return true;
    case 42:
        reader.Skip(reader.ReadUInt8());
        return true;
    case 44:
        ReadSlotMask(reader, record.recolourFrom, record.recolourTo, record.recolourSlots);
        return true;
    case 45:
        ReadSlotMask(reader, record.retextureFrom, record.retextureTo, record.retextureSlots);
        return true;
    case 150: case 151: case 152: case 153: case 154: {
        std::string& option = record.options[opcode - 150];
        reader.ReadString(option);
        const auto* list = dynamic_cast<const List*>(record.GetOwner());
        if (list && !list->HasFullContent())
            option.clear();
        return true;
    }
    case 249:
        record.DecodeParams(reader);
        return true;
    default:
        return false;
    }
}

}  // namespace kor::config

KOR_LARGE_DEFINITION_POOL(kor::config::NpcType);
