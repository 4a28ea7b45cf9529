/*
 * Turns the opcode stream of an NPC definition into fields, then works out what the stream left
 * open. Decode handles one opcode per call, giving the shared decoder first refusal before its own
 * switch. PostDecode relies on the decoded option texts and level setting, so it belongs after the
 * last opcode. ResolveTransform is for use at run time: it reads a game variable and picks which
 * NPC definition stands in for this one.
 */
#include "game/forgeline5/config/NpcType.h"

#include "game/forgeline5/config/ClientRecords.h"
#include "game/forgeline5/config/DefinitionSource.h"

namespace kor::config {

namespace {

// Creates the six cursor entries on first use, so an NPC with no cursor opcode keeps an empty
// vector. The callers index the result directly and depend on it having six entries.
std::vector<std::int32_t>& OptionCursors(NpcType& npc)
{
    if (npc.optionCursors.empty())
        npc.optionCursors.assign(6, -1);
    return npc.optionCursors;
}

}  // namespace

// Reads six values in the order min x, y, z, then max x, y, z. Y is negated, which swaps its ends:
// the stored maximum becomes the new minimum. With v[1] = -200 and v[4] = 10, min[1] is -10 and
// max[1] is 200.
std::unique_ptr<DefinitionBounds> DefinitionBounds::Read(io::ByteReader& reader)
{
    std::int32_t v[6];
    for (std::int32_t& value : v)
        value = reader.ReadSignedSmart();
    auto box = std::make_unique<DefinitionBounds>();
    box->min[0] = static_cast<float>(v[0]);
    box->min[1] = static_cast<float>(-v[4]);
    box->min[2] = static_cast<float>(v[2]);
    box->max[0] = static_cast<float>(v[3]);
    box->max[1] = static_cast<float>(-v[1]);
    box->max[2] = static_cast<float>(v[5]);
    return box;
}

NpcType::NpcType(DefinitionList* owner, std::int32_t id) : Definition(owner, id)
{
    // Set before any opcode is decoded, so the last option is the examine word in the owner's
    // language unless decoding replaces it.
    options[5] = GetExamineWord(GetLanguageIndex(owner));
}

const LoadResult& NpcType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    if (DecodeSharedOpcode<NpcTypeList>(reader, opcode, *this))
        return DecodedReady();
    // Each case has to consume exactly its opcode's payload, even when the value is dropped, or
    // the next opcode would be read from the wrong place.
    switch (opcode) {
    case 1:
        ReadModelIds(reader, models);
        break;
    case 12:
        size = reader.ReadUInt8();
        break;
    case 39:
    case 101:
        reader.ReadInt8();
        break;
    case 60:
        ReadModelIds(reader, headModels);
        break;
    case 93:
        minimapDot = false;
        break;
    case 95:
        combatLevel = reader.ReadUInt16();
        break;
    case 97:
        // 128 stands for normal size, so 192 gives 1.5. One value scales both horizontal axes;
        // opcode 98 sets the vertical one by itself.
        scale[0] = scale[2] = static_cast<float>(reader.ReadUInt16()) / 128.0f;
        break;
    case 98:
        scale[1] = static_cast<float>(reader.ReadUInt16()) / 128.0f;
        break;
    case 99:
        priorityFlag = true;
        break;
    case 100:
        // The byte is a signed offset from 64: -14 gives 50.
        ambient = static_cast<std::int16_t>(64 + reader.ReadInt8());
        break;
    case 102: {
        const std::uint8_t mask = reader.ReadUInt8();
        // Both lists run up to the highest set bit, so an entry's position is its bit number. Mask
        // 5 (bits 0 and 2) gives length 3, with entry 1 left at -1.
        std::size_t length = 0;
        for (std::size_t bit = 0; bit < 8; ++bit)
            if (mask & (1u << bit))
                length = bit + 1;
        iconIds.assign(length, -1);
        iconIndexes.assign(length, -1);
        for (std::size_t bit = 0; bit < length && !reader.HasFailed(); ++bit) {
            if (!(mask & (1u << bit)))
                continue;
            iconIds[bit] = ReadSmartId(reader);
            // The index is stored one higher than its value, so a stored 0 becomes -1, the same as
            // an unset entry.
            iconIndexes[bit] = static_cast<std::int16_t>(reader.ReadSmart() - 1);
        }
        break;
    }
    case 103:
        turnSpeed = reader.ReadUInt16();
        break;
    case 106:
    case 118:
        ReadTransformBlock(reader, *this, opcode == 118, 2, ReadU16OrNone);
        break;
    case 107:
        interactable = false;
        break;
    case 109:
        standardRoute = false;
        break;
    case 111:
        flagE = false;
        break;
    case 113:
        reader.Skip(4);
        break;
    case 114:
        reader.Skip(2);
        break;
    case 119:
        valueE = reader.ReadUInt8();
        break;
    case 121: {
        const std::uint8_t count = reader.ReadUInt8();
        // Sized from the models known at this moment, so opcode 1 has to come earlier in the data.
        // Models that get no entry keep a zero offset.
        modelOffsets.resize(models.size(), {0.0f, 0.0f, 0.0f});
        for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
            const std::uint8_t index = reader.ReadUInt8();
            const float x = reader.ReadInt8();
            const float y = reader.ReadInt8();
            const float z = reader.ReadInt8();
            // An index past the models cannot come from well-formed content: ignored.
            if (index < modelOffsets.size())
                modelOffsets[index] = {x, y, z};
        }
        break;
    }
    case 123:
        overheadHeight = reader.ReadUInt16();
        break;
    case 125:
        valueF = static_cast<float>(reader.ReadInt8());
        break;
    case 127:
        renderSet = reader.ReadUInt16();
        break;
    case 128: {
        const std::uint8_t kind = reader.ReadUInt8();
        // A kind above 3 is still consumed but leaves movementSpeed as it was.
        if (kind <= 3)
            movementSpeed = kind;
        break;
    }
    case 134:
        idleSound = ReadU16OrNone(reader);
        soundB = ReadU16OrNone(reader);
        soundC = ReadU16OrNone(reader);
        soundD = ReadU16OrNone(reader);
        soundRange = reader.ReadUInt8();
        // One sound out of the four is enough; the range byte alone does not count.
        hasSounds = idleSound != -1 || soundB != -1 || soundC != -1 || soundD != -1;
        break;
    case 137:
        attackCursor = reader.ReadUInt16();
        // The attack cursor is also entry 1 of the option cursors, the entry opcode 171 writes, so
        // whichever comes later in the data wins there.
        OptionCursors(*this)[1] = attackCursor;
        break;
    case 138:
        overheadSprite = ReadSmartId(reader);
        break;
    case 139:
        valueA = ReadSmartId(reader);
        break;
    case 140:
        soundParam = reader.ReadUInt8();
        break;
    case 141:
        flagD = true;
        break;
    case 142:
        mapElement = reader.ReadUInt16();
        break;
    case 143:
        noPriorityValue = true;
        break;
    case 155:
        for (std::uint8_t& part : tint)
            part = reader.ReadUInt8();
        break;
    case 158:
        levelComparison = 1;
        break;
    case 159:
        levelComparison = 0;
        break;
    case 160: {
        const std::uint8_t count = reader.ReadUInt8();
        questIds.assign(count, 0);
        for (std::int32_t& quest : questIds)
            quest = reader.ReadUInt16();
        break;
    }
    case 163:
        occlusionMode = reader.ReadUInt8();
        break;
    case 164:
        soundValueA = reader.ReadUInt16();
        soundValueB = reader.ReadUInt16();
        break;
    case 165:
        valueC = reader.ReadUInt8();
        break;
    case 168:
        soundRange2 = reader.ReadUInt8();
        break;
    case 169:
        flagA = false;
        break;
    case 170: case 171: case 172: case 173: case 174: case 175: {
        const std::uint16_t cursor = reader.ReadUInt16();
        // Opcodes 170 to 175 map to options 0 to 5.
        OptionCursors(*this)[opcode - 170] = cursor;
        break;
    }
    case 178:
        drawnInFlaggedViews = false;
        break;
    case 179:
        bounds = DefinitionBounds::Read(reader);
        break;
    case 180:
        // The result is the byte times 20, so 3 becomes 60.
        durationA = reader.ReadUInt8() * 1000 / 50;
        break;
    case 181:
        valueB = reader.ReadUInt16();
        byteA = reader.ReadUInt8();
        break;
    case 182:
        flagC = true;
        break;
    case 184:
        cursorKind = reader.ReadUInt8();
        break;
    case 185:
        flagB = false;
        break;
    case 186:
        reader.Skip(2);
        state.Decode(reader, true);
        break;
    case 252:
        valueD = reader.ReadUInt16();
        break;
    case 253:
        priorityValue = reader.ReadUInt8();
        break;
    default:
        break;
    }
    return DecodedReady();
}

void NpcType::PostDecode()
{
    // A value of -1 means neither opcode 158 nor 159 decided, so the game being served does.
    if (levelComparison == -1)
        levelComparison = ServesMainGame(GetOwner()) ? 1 : 0;
    const std::int32_t language = GetLanguageIndex(GetOwner());
    const std::string_view attack = GetAttackWord(language);
    const std::string_view examine = GetExamineWord(language);
    for (std::int32_t i = 0; i < 6; ++i) {
        const std::string& option = options[static_cast<std::size_t>(i)];
        // The first match wins, and a slot takes only one role. Options "Talk", "Attack" and, in
        // the last slot, "Examine" give firstOption 0, attackOption 1 and examineOption 5 when
        // those are the language's words. A second attack option can still become firstOption.
        if (attackOption == kNoOption && option == attack)
            attackOption = i;
        else if (examineOption == kNoOption && option == examine)
            examineOption = i;
        else if (firstOption == kNoOption && !option.empty())
            firstOption = i;
    }
}

shared_ptr<NpcType> NpcType::ResolveTransform(bool& hidden, const VariableProvider* provider,
                                              DefinitionSource& source) const
{
    hidden = false;
    if (transforms.empty() || !provider) {
        // With nothing to choose from, the NPC stands for itself. The returned pointer shares
        // ownership with self, and is null if no shared owner exists.
        const shared_ptr<Definition> self = SharedFromThis();
        return self ? shared_ptr<NpcType>(self, const_cast<NpcType*>(this)) : shared_ptr<NpcType>();
    }
    const std::int32_t value = ReadStateVariable(transformVarbit, transformVarp, *provider, source).value_or(-1);
    const auto lastIndex = static_cast<std::int64_t>(transforms.size()) - 1;
    // The last entry is the fallback for a missing, negative or too large value. With {10, 20, -1,
    // 30}, value 1 gives 20, while 3 or -1 gives 30.
    const std::int32_t entry = value >= 0 && value < lastIndex ? transforms[static_cast<std::size_t>(value)]
                                                               : transforms.back();
    // An entry of -1 means show nothing. The hidden flag lets the caller tell this from a null
    // result for a definition that could not be obtained.
    if (entry == -1) {
        hidden = true;
        return {};
    }
    auto* list = dynamic_cast<NpcTypeList*>(GetOwner());
    return list ? list->Get(entry) : shared_ptr<NpcType>();
}

}  // namespace kor::config
