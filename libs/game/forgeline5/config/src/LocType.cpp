/*
 * Decodes location definitions opcode by opcode, derives the settings a record left open, and
 * resolves a definition to the variant that the current variables select. Decode must have seen
 * the whole record before PostDecode runs, since the derived values depend on which opcodes were
 * present. For variants, TransformIndex turns variables into an index and TransformTo turns that
 * index into a definition; ResolveTransform joins the two for a single query, while
 * LocTransformCache keeps the variable records and the last answer between queries.
 */
#include "game/forgeline5/config/LocType.h"

#include "game/forgeline5/config/ClientRecords.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionSource.h"

#include <numbers>

namespace kor::config {

namespace {

float DegreesToRadians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

}  // namespace

LocType::LocType(DefinitionList* owner, std::int32_t id) : Definition(owner, id)
{
    // Index 5 starts with the examine word of the list's language. PostDecode treats it apart from
    // options 0 to 4, which alone decide whether the location is interactable.
    options[5] = GetExamineWord(GetLanguageIndex(owner));
}

bool LocType::HasFullContent() const
{
    const auto* list = dynamic_cast<const LocTypeList*>(GetOwner());
    // A definition whose owner is not a LocTypeList counts as having full content, so PostDecode
    // does not strip it.
    return !list || list->HasFullContent();
}

LocSoundSettings& LocType::GetSoundSettings()
{
    // Created on first use, so this decoder leaves the settings unallocated for records without a
    // sound opcode. Opcodes that touch sound can come in any order and all write to the same
    // object.
    if (!sound)
        sound = MakeShared<LocSoundSettings>();
    return *sound;
}

// Opcodes shared between definition types are tried first and never reach the switch. Running out
// of data is signalled through the reader, not the return value, which is DecodedReady on every
// path. An opcode without a case consumes no bytes.
const LoadResult& LocType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    if (DecodeSharedOpcode<LocTypeList>(reader, opcode, *this))
        return DecodedReady();
    switch (opcode) {
    case 1: {
        const std::uint8_t count = reader.ReadUInt8();
        // The count is checked against the bytes left, at two per entry, before the lists are
        // sized: a count of 200 with 100 bytes left fails and leaves both lists as they were.
        if (static_cast<std::size_t>(count) * 2 > reader.Remaining()) {
            reader.MarkFailed();
            break;
        }
        // Both lists get the same length, which keeps shapes[k] paired with modelLists[k].
        // BuildLocModel and PreloadLocModels rely on that pairing.
        shapes.assign(count, 0);
        modelLists.assign(count, {});
        for (std::size_t k = 0; k < count && !reader.HasFailed(); ++k) {
            shapes[k] = reader.ReadUInt8();
            ReadModelIds(reader, modelLists[k]);
        }
        break;
    }
    case 14:
        sizeX = reader.ReadUInt8();
        break;
    case 15:
        sizeZ = reader.ReadUInt8();
        break;
    case 17:
        blockType = 0;
        blockFlag = false;
        break;
    case 18:
        blockFlag = false;
        break;
    case 19:
        interactable = reader.ReadUInt8();
        break;
    case 21:
        contourMode = 1;
        break;
    case 22:
        modelFlag = true;
        break;
    case 24: {
        // -1 only comes from the two-byte form 32767, which changes nothing.
        const std::int32_t animation = ReadSmartId(reader);
        if (animation == -1)
            break;
        // With several weighted animations from opcode 106, only the first id is replaced and its
        // weight stays. Otherwise the list becomes a single entry, whose weight of 100
        // PickAnimation does not look at.
        if (animations.size() > 1)
            animations.front().id = animation;
        else
            animations.assign(1, {animation, 100});
        break;
    }
    case 27:
        blockType = 1;
        break;
    case 28:
        decorOffset = static_cast<std::int16_t>(reader.ReadUInt8() * 4);
        break;
    case 29:
        // The signed byte is shifted by 64, giving a range of -64 to 191.
        ambient = static_cast<std::int16_t>(reader.ReadInt8() + 64);
        break;
    case 39:
        contrast = static_cast<std::int16_t>(reader.ReadInt8() * 5);
        break;
    case 62:
        mirrored = true;
        break;
    case 65: case 66: case 67:
        // Stored in 128ths: 128 is full size and 192 gives 1.5. Opcodes 65, 66 and 67 select x, y
        // and z.
        scale[opcode - 65] = static_cast<float>(reader.ReadUInt16()) / 128.0f;
        break;
    case 69:
        flagK = reader.ReadUInt8() == 1;
        break;
    case 70:
        offset[0] = static_cast<float>(reader.ReadInt16() * 4);
        break;
    case 71:
        // The y offset changes sign as well as scale: a stored 10 becomes -40, whereas x and z
        // would become 40.
        offset[1] = static_cast<float>(-(reader.ReadInt16() * 4));
        break;
    case 72:
        offset[2] = static_cast<float>(reader.ReadInt16() * 4);
        break;
    case 73:
        flagJ = true;
        break;
    case 74:
        forceNoBlock = true;
        break;
    case 75:
        occupiesTiles = reader.ReadUInt8();
        break;
    case 77:
    case 92:
        ReadTransformBlock(reader, *this, opcode == 92, 1, ReadSmartId);
        break;
    case 78: {
        const std::uint16_t id = reader.ReadUInt16();
        const std::uint8_t range = reader.ReadUInt8();
        LocSoundSettings& settings = GetSoundSettings();
        settings.soundId = id;
        settings.soundRange = range;
        break;
    }
    case 79: {
        const std::uint16_t low = reader.ReadUInt16();
        const std::uint16_t high = reader.ReadUInt16();
        const std::uint8_t range = reader.ReadUInt8();
        const std::uint8_t count = reader.ReadUInt8();
        // Checked before GetSoundSettings is called, so a record that fails here neither creates
        // sound settings nor changes existing ones.
        if (static_cast<std::size_t>(count) * 2 > reader.Remaining()) {
            reader.MarkFailed();
            break;
        }
        LocSoundSettings& settings = GetSoundSettings();
        settings.randomDelayMin = low;
        settings.randomDelayMax = high;
        // This is the same field that opcode 78 writes; if a record has both, the later one
        // decides.
        settings.soundRange = range;
        settings.randomSounds.assign(count, 0);
        for (std::int32_t& id : settings.randomSounds)
            id = reader.ReadUInt16();
        break;
    }
    case 81:
        contourMode = 2;
        // The mode says how the parameter was stored: mode 2 scales a byte by 256, opcode 93 takes
        // an unsigned 16-bit value for mode 3, and opcode 162 a 32-bit one for the same mode. Each
        // contour opcode overwrites the mode of the one before it.
        contourParam = reader.ReadUInt8() * 256;
        break;
    case 82:
        flagD = true;
        break;
    case 88:
        flagE = false;
        break;
    case 89:
        flagH = false;
        break;
    case 91:
        restricted = true;
        break;
    case 93:
        contourMode = 3;
        contourParam = reader.ReadUInt16();
        break;
    case 94:
        contourMode = 4;
        break;
    case 95:
        contourMode = 5;
        contourParam = reader.ReadInt16();
        break;
    case 97:
        flagM = true;
        break;
    case 98:
        clearsRenderFlag = true;
        break;
    case 101:
        byteC = reader.ReadUInt8();
        break;
    case 102:
        mapScene = reader.ReadUInt16();
        break;
    case 104:
        GetSoundSettings().level = reader.ReadUInt8();
        break;
    case 105:
        flagN = true;
        break;
    case 106: {
        const std::uint8_t count = reader.ReadUInt8();
        // Three bytes per entry is the least an entry can take: the two-byte form of the id and
        // one weight byte.
        if (static_cast<std::size_t>(count) * 3 > reader.Remaining()) {
            reader.MarkFailed();
            break;
        }
        animations.assign(count, {-1, 0});
        std::uint32_t total = 0;
        for (Animation& animation : animations) {
            animation.id = ReadSmartId(reader);
            animation.weight = reader.ReadUInt8();
            total += static_cast<std::uint32_t>(animation.weight);
        }
        // A total of 0 cannot scale: the weights stay as read.
        if (total != 0)
            for (Animation& animation : animations)
                animation.weight = static_cast<std::int32_t>(static_cast<std::uint32_t>(animation.weight) * 65535u / total);
        break;
    }
    case 107:
        mapElement = reader.ReadUInt16();
        break;
    case 160: {
        const std::uint8_t count = reader.ReadUInt8();
        valueList.assign(count, 0);
        for (std::int32_t& value : valueList)
            value = reader.ReadUInt16();
        break;
    }
    case 162:
        contourMode = 3;
        contourParam = reader.ReadInt32();
        break;
    case 163:
        for (std::uint8_t& part : tint)
            part = reader.ReadUInt8();
        break;
    case 164: case 165: case 166:
        placementOffset[opcode - 164] = static_cast<float>(reader.ReadInt16());
        break;
    case 167:
        floorOccupancy = reader.ReadUInt16();
        break;
    case 170:
    case 171:
        // The value is read and dropped, which keeps the reader aligned with the next opcode.
        reader.ReadSmart();
        break;
    case 173: {
        const std::uint16_t low = reader.ReadUInt16();
        const std::uint16_t high = reader.ReadUInt16();
        LocSoundSettings& settings = GetSoundSettings();
        settings.rateMin = low;
        settings.rateMax = high;
        break;
    }
    case 178:
        GetSoundSettings().valueE = reader.ReadUInt8();
        break;
    case 179:
        GetSoundSettings().flagO = true;
        break;
    case 186:
        valueD = reader.ReadUInt8();
        break;
    case 188:
        flagL = true;
        break;
    case 189:
        flagC = true;
        break;
    case 190: case 191: case 192: case 193: case 194: case 195: {
        const std::uint16_t value = reader.ReadUInt16();
        // All six slots appear with the first of these opcodes, so slots the record does not
        // mention read as -1, and an empty list means none was given.
        if (valueSlots.empty())
            valueSlots.assign(6, -1);
        valueSlots[opcode - 190] = value;
        break;
    }
    case 196:
        byteA = reader.ReadUInt8();
        break;
    case 197:
        byteB = reader.ReadUInt8();
        break;
    case 198:
        flagB = true;
        break;
    case 199:
        flagF = false;
        break;
    case 200:
        flagI = true;
        break;
    case 201:
        bounds = DefinitionBounds::Read(reader);
        break;
    case 202:
        valueA = reader.ReadUInt8();
        break;
    case 203:
        flagG = false;
        break;
    case 204: {
        const std::uint8_t count = reader.ReadUInt8();
        // Each attachment has a fixed size of 27 bytes: 2 for the effect, 1 for the flag, 12 for
        // the position and 12 for the angles.
        if (static_cast<std::size_t>(count) * 27 > reader.Remaining()) {
            reader.MarkFailed();
            break;
        }
        effectAttachments.assign(count, {});
        for (LocEffectAttachment& attachment : effectAttachments) {
            attachment.effectId = reader.ReadUInt16();
            attachment.flag = reader.ReadUInt8() & 1;
            for (std::int32_t& coordinate : attachment.position)
                coordinate = reader.ReadInt32();
            const float a = reader.ReadFloat();
            const float b = reader.ReadFloat();
            const float c = reader.ReadFloat();
            // The angles are stored in degrees and the second one is passed first; changing the
            // order of the arguments would turn the attachment differently.
            math::Matrix3::FromEuler(attachment.rotation, DegreesToRadians(b), DegreesToRadians(a), DegreesToRadians(c));
        }
        break;
    }
    case 205:
        reader.Skip(2);
        state.Decode(reader, false);
        break;
    case 250:
        GetSoundSettings().valueF = reader.ReadUInt8();
        break;
    case 251:
        GetSoundSettings().flagP = reader.ReadUInt8() == 1;
        break;
    case 252:
    case 255: {
        const float a = reader.ReadUInt16();
        const float b = reader.ReadUInt16();
        const float c = static_cast<float>(reader.ReadUInt16()) / 1000.0f;
        LocSoundSettings& settings = GetSoundSettings();
        (opcode == 252 ? settings.distanceA : settings.distanceC) = a;
        (opcode == 252 ? settings.distanceB : settings.distanceD) = b;
        (opcode == 252 ? settings.factorA : settings.factorB) = c;
        break;
    }
    case 253:
        GetSoundSettings().valueG = reader.ReadUInt8();
        break;
    case 254:
        GetSoundSettings().flagQ = reader.ReadUInt8() == 1;
        break;
    default:
        break;
    }
    return DecodedReady();
}

void LocType::PostDecode()
{
    // Opcode 19 stores 0 to 255, so -1 marks a value the record did not give. It is then derived:
    // 1 if the only shape is 10 or any of options 0 to 4 has text, else 0.
    if (interactable == -1) {
        interactable = shapes.size() == 1 && shapes[0] == 10 ? 1 : 0;
        for (std::size_t i = 0; i < 5; ++i)
            if (!options[i].empty())
                interactable = 1;
    }
    // Has to follow the step above, because an interactable of -1 would not count as positive
    // here.
    if (interactable > 0 || valueD == 0)
        flagL = true;
    // Uses blockType as decoded, before forceNoBlock clears it at the end. A record with blockType
    // 1 and forceNoBlock therefore still gets occupiesTiles 1; moving that last step up would
    // change this to 0.
    if (occupiesTiles == -1)
        occupiesTiles = blockType != 0 ? 1 : 0;
    // Interactable has already been derived from the options, so clearing them here does not lower
    // it. Option 5 is cleared too, which makes the examine test below skip the record.
    if (!HasFullContent() && restricted) {
        valueList.clear();
        for (std::string& option : options)
            option.clear();
    }
    if (!options[5].empty()) {
        examineOnly = true;
        for (std::size_t i = 0; i < 5; ++i)
            if (!options[i].empty())
                examineOnly = false;
    }
    if (forceNoBlock) {
        blockType = 0;
        blockFlag = true;
    }
}

std::int32_t LocType::TransformIndex(const VarBitType* varbit, const VarType* varp, const VariableProvider* provider) const
{
    // A fixed index wins over any variable and needs no provider. After it the varbit takes
    // precedence over the varp, and -1 means that no index could be found.
    if (transformFixed >= 0)
        return transformFixed;
    if (!provider)
        return -1;
    if (transformVarbit != -1)
        return provider->GetVarbit(varbit);
    if (transformVarp != -1)
        return ReadIntegerVariable(*provider, varp);
    return -1;
}

// An index in range is final: if its entry is -1 the result is Failed, with no fallback. Out of
// range, a caller with a provider gets the last entry only, while one without gets the last entry
// that is not -1. For {5, -1, 9, -1} and index 7, the first gets Failed and the second gets 9.
const LoadResult& LocType::TransformTo(shared_ptr<LocType>& out, std::int32_t index, bool hasProvider) const
{
    const auto count = static_cast<std::int32_t>(transforms.size());
    std::int32_t id = -1;
    if (index >= 0 && index < count) {
        id = transforms[static_cast<std::size_t>(index)];
    } else {
        const std::int32_t first = hasProvider ? count - 1 : 0;
        for (std::int32_t i = count - 1; i >= first && i >= 0; --i) {
            if (transforms[static_cast<std::size_t>(i)] != -1) {
                id = transforms[static_cast<std::size_t>(i)];
                break;
            }
        }
    }
    if (id == -1) {
        out = {};
        return LoadResult::Failed();
    }
    auto* list = dynamic_cast<LocTypeList*>(GetOwner());
    out = list ? list->Get(id) : shared_ptr<LocType>();
    // A variant that the list does not hand out is reported as Pending, not Failed, so the caller
    // can ask again.
    return out ? LoadResult::Ready() : LoadResult::Pending();
}

const LoadResult& LocType::ResolveTransform(shared_ptr<LocType>& out, const VariableProvider* provider,
                                            DefinitionSource& source) const
{
    if (transforms.empty()) {
        const shared_ptr<Definition> self = SharedFromThis();
        // A definition without transforms resolves to itself. If no shared pointer to it exists,
        // out is null although the result is Ready.
        out = self ? shared_ptr<LocType>(self, const_cast<LocType*>(this)) : shared_ptr<LocType>();
        return LoadResult::Ready();
    }
    shared_ptr<VarBitType> varbit;
    shared_ptr<VarType> varp;
    // The variable records are fetched only when TransformIndex will read them, and with the same
    // precedence of varbit over varp.
    if (provider && transformFixed < 0) {
        if (transformVarbit != -1)
            varbit = source.GetVarBit(transformVarbit);
        else if (transformVarp != -1)
            varp = source.GetVarType(0, transformVarp);
    }
    return TransformTo(out, TransformIndex(varbit.Get(), varp.Get(), provider), provider != nullptr);
}

const LoadResult& LocTransformCache::Resolve(shared_ptr<LocType>& out, const shared_ptr<LocType>& definition,
                                             const VariableProvider* provider, DefinitionSource& source)
{
    if (!definition || definition->transforms.empty()) {
        out = definition;
        return LoadResult::Ready();
    }
    // The variable records belong to one definition and are looked up again only when a different
    // one is passed. Clearing m_valid forces a new answer even if the new definition yields the
    // same index.
    if (definition.Get() != m_definition.Get()) {
        m_definition = definition;
        m_valid = false;
        m_varbit = {};
        m_varType = {};
        if (provider) {
            if (definition->transformVarbit != -1)
                m_varbit = source.GetVarBit(definition->transformVarbit);
            else if (definition->transformVarp != -1)
                m_varType = source.GetVarType(0, definition->transformVarp);
        }
    }
    // The index is worked out on each call, as the variable may have changed; the definition
    // lookup is repeated only if the index differs or the last answer was Pending.
    const std::int32_t index = definition->TransformIndex(m_varbit.Get(), m_varType.Get(), provider);
    if (!m_valid || index != m_lastIndex) {
        m_valid = true;
        m_lastIndex = index;
        // Only the address of the result is kept, so TransformTo must return results that outlive
        // the call.
        m_answer = &definition->TransformTo(m_resolved, index, provider != nullptr);
        // A Pending answer is not kept, so the next call tries the lookup again. Ready and Failed
        // stay until the index or the definition changes.
        if (m_answer->IsPending())
            m_valid = false;
    }
    out = m_resolved;
    return *m_answer;
}

}  // namespace kor::config
