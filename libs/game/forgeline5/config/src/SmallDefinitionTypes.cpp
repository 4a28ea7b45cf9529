/*
 * Decodes a group of small definition records and answers the questions that depend on them, such
 * as which overhead mark a variable selects and which sprite to draw. Each type reads a whole
 * record through DecodeAll or a single opcode through Decode; several share one ReadOpcode between
 * both routes, working on a RecordCursor. An opcode that is not listed consumes no payload and
 * changes nothing. ManagerDefinitionSource looks definitions up in the manager, and
 * OverheadMarkType::Resolve uses such a source to follow its transforms.
 */
#include "game/forgeline5/config/SmallDefinitionTypes.h"

#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "core/math/Colour.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/QuestType.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/src/RecordCursor.h"

#include <atomic>
#include <cstdio>

namespace kor::config {

namespace {

// Empty unless the manager has finished loading, the list exists and it has a policy for Def.
// Callers must therefore treat an empty result as possibly temporary.
template <class Def>
shared_ptr<Def> GetFromList(DefinitionManager& manager, std::int32_t type, std::int32_t id)
{
    if (manager.GetState() != DefinitionManager::kLoaded)
        return {};
    DefinitionList* list = manager.GetList(type);
    DefinitionCachePolicy<Def>* policy = list ? list->GetPolicyOf<Def>() : nullptr;
    return policy ? policy->Get(id) : shared_ptr<Def>();
}

}  // namespace

namespace {

// Reads a count byte and that many from/to pairs. Both lists are sized first, so they have equal
// length and hold zeros before any pair is read.
[[gnu::always_inline]] inline void ReadRecolours(RecolourList& list, RecordCursor& in)
{
    const std::uint8_t count = in.ReadUInt8();
    list.from.assign(count, 0);
    list.to.assign(count, 0);
    // A pair takes 4 bytes, so 3 pairs need 12. One test up front covers the whole loop; a record
    // that is too short goes through the ReadUInt16 loop below instead.
    if (in.Left() >= count * 4u) {
        for (std::size_t i = 0; i < count; ++i) {
            list.from[i] = in.TakeUInt16();
            list.to[i] = in.TakeUInt16();
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        list.from[i] = in.ReadUInt16();
        list.to[i] = in.ReadUInt16();
    }
}

}  // namespace

void RecolourList::Decode(io::ByteReader& reader)
{
    RecordCursor in(reader);
    ReadRecolours(*this, in);
    // The cursor must be finished before the caller goes on with the reader, as in the other
    // functions that wrap a reader this way.
    in.Finish();
}

// Opcodes 1 and 101 both set the value type, one from a one-byte code and the other from an id, so
// the later one in a record wins. Opcode 4 has no payload: its presence alone clears the flag.
const LoadResult& ParamType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        m_valueType = ScriptVarType::ByCode(reader.ReadUInt8());
        break;
    case 2:
        m_defaultInt = reader.ReadInt32();
        break;
    case 4:
        m_flag = false;
        break;
    case 5:
        reader.ReadString(m_defaultString);
        break;
    case 101:
        m_valueType = ScriptVarType::ById(reader.ReadSmart());
        break;
    default:
        break;
    }
    return DecodedReady();
}

// A parameter whose type is unset, or whose type has no base, counts as not being a string.
bool ParamType::IsStringKind() const
{
    return m_valueType && m_valueType->GetBase() && m_valueType->GetBase()->GetId() == 2;
}

[[gnu::always_inline]] inline void FloorUnderlayType::ReadOpcode(RecordCursor& in, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        // The value is not used, but its three bytes must be consumed or the next opcode would be
        // read from the wrong place.
        in.ReadUInt24();
        colour = 0;
        break;
    case 2:
        textureId = in.ReadU16OrNone();
        break;
    case 3:
        // Stored in 128ths: 128 gives 1.0 and 192 gives 1.5.
        scale = static_cast<float>(in.ReadUInt16()) / 128.0f;
        break;
    case 4:
        flagA = false;
        break;
    default:
        break;
    }
}

const LoadResult& FloorUnderlayType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    RecordCursor in(reader);
    ReadOpcode(in, opcode);
    in.Finish();
    return DecodedReady();
}

// Maps a 24-bit colour to its nearest form in the shared palette by way of a packed 16-bit HSL
// value. The result holds red, green and blue in the upper 24 bits and 0xFF in the low byte;
// without a palette only that low byte is set.
std::uint32_t FloorOverlayType::ConvertColour(std::uint32_t rgb)
{
    const std::uint16_t packed = math::RgbToHsl16(rgb);
    // Rescales the 7-bit lightness from 0..127 to 0..74, rounding down: 127 becomes 74 and 64
    // becomes 37. The upper nine bits, hue and saturation, pass through unchanged.
    const std::uint32_t lightness = (packed & 0x7Fu) * 74u / 127u;
    const std::uint32_t index = (packed & 0xFF80u) | lightness;
    const std::uint32_t* palette = math::BuildColourPaletteHsl();
    if (!palette)
        return 0xFF;
    return (palette[index] << 8) | 0xFFu;
}

const LoadResult& FloorOverlayType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    auto readColour = [&reader]() {
        const std::uint32_t rgb = reader.ReadUInt24();
        // 0xFF00FF is a marker rather than a colour and gives 0. A converted colour has 0xFF in
        // its low byte, so it can never be 0 itself.
        return rgb == 0xFF00FF ? 0 : static_cast<std::int32_t>(ConvertColour(rgb));
    };
    switch (opcode) {
    case 1:
        colour = readColour();
        break;
    case 2:
        textureId = reader.ReadUInt8();
        break;
    case 3:
        textureId = ReadU16OrNone(reader);
        break;
    case 7:
        secondaryColour = readColour();
        break;
    case 9:
        scale = static_cast<float>(reader.ReadUInt16()) / 128.0f;
        break;
    case 10:
        flagF = false;
        break;
    case 11:
        settingE1 = reader.ReadUInt8();
        break;
    case 12:
        flagE = true;
        break;
    case 13:
        // Kept as the raw 24-bit value, unlike the two colours that go through readColour.
        colour3 = static_cast<std::int32_t>(reader.ReadUInt24());
        break;
    case 14:
        settingH1 = reader.ReadUInt8() * 4;
        break;
    case 16:
        settingH2 = reader.ReadUInt8();
        break;
    case 20:
        settingH3 = reader.ReadUInt16();
        break;
    case 21:
        flagH = reader.ReadUInt8() != 0;
        break;
    case 22:
        settingH4 = reader.ReadUInt16();
        break;
    default:
        break;
    }
    return DecodedReady();
}

// Opcodes 9, 15 and 16 all select mode 3 and differ only in where modeValue comes from: a
// constant, 16 bits or 32 bits. If a record has more than one, the last wins. Opcodes 8, 44 and 45
// are read only to step over their payload.
[[gnu::always_inline]] inline void EffectAnimType::ReadOpcode(RecordCursor& in, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        modelId = in.ReadSmartId();
        break;
    case 2:
        sequenceId = in.ReadSmartId();
        break;
    case 4:
        horizontalScale = static_cast<float>(in.ReadUInt16()) / 128.0f;
        break;
    case 5:
        verticalScale = static_cast<float>(in.ReadUInt16()) / 128.0f;
        break;
    case 6:
        // Degrees to radians: 90 becomes about 1.5708.
        rotation = static_cast<float>(in.ReadUInt16()) * 0.017453292f;
        break;
    case 7:
        // Shifts a signed byte to the range -64..191. The upper end does not fit in 8 bits, hence
        // the 16-bit field.
        lightness = static_cast<std::int16_t>(in.ReadInt8() + 64);
        break;
    case 8:
        in.ReadUInt8();
        break;
    case 9:
        mode = 3;
        modeValue = 0x2020;
        break;
    case 10:
        flagK = true;
        break;
    case 15:
        mode = 3;
        modeValue = in.ReadUInt16();
        break;
    case 16:
        mode = 3;
        modeValue = in.ReadInt32();
        break;
    case 40:
        ReadRecolours(recolours, in);
        break;
    case 41:
        ReadRecolours(retextures, in);
        break;
    case 44:
    case 45:
        in.ReadUInt16();
        break;
    case 46:
        flagV = false;
        break;
    default:
        break;
    }
}

const LoadResult& EffectAnimType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    RecordCursor in(reader);
    ReadOpcode(in, opcode);
    in.Finish();
    return DecodedReady();
}

// The fill and background opcodes run in pairs over the three variants, with 11 in between for
// fadeStart. Opcode 4 is the short form of 11 with a value of 0. Opcodes 1 and 6 carry a 16-bit
// payload that is skipped.
[[gnu::always_inline]] inline void OverheadBarType::ReadOpcode(RecordCursor& in, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
    case 6:
        in.ReadUInt16();
        break;
    case 2:
        settingL = in.ReadUInt8();
        break;
    case 3:
        settingM = in.ReadUInt8();
        break;
    case 4:
        fadeStart = 0;
        break;
    case 5:
        displayTime = in.ReadUInt16();
        break;
    case 7:
        variants[0].fill = in.ReadSmartId();
        break;
    case 8:
        variants[0].background = in.ReadSmartId();
        break;
    case 9:
        variants[1].fill = in.ReadSmartId();
        break;
    case 10:
        variants[1].background = in.ReadSmartId();
        break;
    case 11:
        fadeStart = in.ReadUInt16();
        break;
    case 12:
        variants[2].fill = in.ReadSmartId();
        break;
    case 13:
        variants[2].background = in.ReadSmartId();
        break;
    case 14:
        centreSprite = in.ReadSmartId();
        break;
    case 15:
        endSprite = in.ReadSmartId();
        break;
    case 16:
        stretched = true;
        break;
    case 17:
        settingN = in.ReadUInt8();
        break;
    default:
        break;
    }
}

const LoadResult& OverheadBarType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    RecordCursor in(reader);
    ReadOpcode(in, opcode);
    in.Finish();
    return DecodedReady();
}

[[gnu::always_inline]] inline void OverheadMarkType::ReadOpcode(RecordCursor& in, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        font = in.ReadSmartId();
        break;
    case 2:
        colour = static_cast<std::int32_t>(in.ReadUInt24());
        // Kept apart from the value, so that a colour of 0 in the record can be told from no
        // colour at all.
        colourSet = true;
        break;
    case 3:
        sprites[0] = in.ReadSmartId();
        break;
    // The opcodes do not follow the array order: 4 fills slot 2 and 5 fills slot 1.
    case 4:
        sprites[2] = in.ReadSmartId();
        break;
    case 5:
        sprites[1] = in.ReadSmartId();
        break;
    case 6:
        sprites[3] = in.ReadSmartId();
        break;
    case 7:
        settingX1 = in.ReadInt16();
        break;
    case 8:
        in.ReadString(text, true);
        break;
    case 9:
        settingD1 = in.ReadUInt16();
        break;
    case 10:
        settingY1 = in.ReadInt16();
        break;
    case 11:
        settingF1 = 0;
        break;
    case 12:
        settingP = in.ReadUInt8();
        break;
    case 13:
        settingQ = in.ReadInt16();
        break;
    case 14:
        settingF1 = in.ReadUInt16();
        break;
    case 16:
        offsetR = in.ReadInt16();
        offsetS = in.ReadInt16();
        break;
    case 17:
    case 18: {
        transformVarbit = in.ReadU16OrNone();
        transformVariable = in.ReadU16OrNone();
        // Comes before the count in the record, so it must be read here although it is stored at
        // the end of the list. Opcode 17 has no such field and uses -1, meaning no mark.
        const std::int32_t last = opcode == 18 ? in.ReadU16OrNone() : -1;
        // The byte holds one less than the number of ids: a 2 means 3 ids, and with the fallback
        // the list has 4 entries. Resolve relies on the fallback being the last.
        const std::uint32_t count = in.ReadUInt8() + 1u;
        transformIds.clear();
        transformIds.reserve(count + 1);
        for (std::uint32_t i = 0; i < count; ++i)
            transformIds.push_back(in.ReadU16OrNone());
        transformIds.push_back(last);
        break;
    }
    case 19:
        multiplier = in.ReadInt16();
        break;
    case 20:
        divisor = in.ReadInt16();
        break;
    default:
        break;
    }
}

const LoadResult& OverheadMarkType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    RecordCursor in(reader);
    ReadOpcode(in, opcode);
    in.Finish();
    return DecodedReady();
}

// Scales the amount and puts it in place of each "%1" in text. With multiplier 3 and divisor 2, an
// amount of 5 gives 15 / 2 = 7, so "%1 hp" becomes "7 hp". The division truncates toward zero, and
// a divisor of 0 means no division.
std::string OverheadMarkType::FormatAmount(std::int32_t amount) const
{
    // 64 bits: the product of an i32 amount and an i16 multiplier does not wrap.
    std::int64_t value = static_cast<std::int64_t>(amount) * multiplier;
    if (divisor != 0)
        value /= divisor;
    const std::string number = std::to_string(value);
    std::string out;
    out.reserve(text.size() + number.size());
    std::size_t from = 0;
    // Searches text and not the output, resuming two characters on, so inserted digits are never
    // scanned again.
    for (std::size_t at; (at = text.find("%1", from)) != std::string::npos; from = at + 2) {
        out.append(text, from, at - from);
        out += number;
    }
    out.append(text, from, std::string::npos);
    return out;
}

// Picks the mark to show for the current variable state. Without transforms, a provider or a
// source, it is this mark itself. Otherwise one step is taken, and the transforms of the mark
// found are not followed. An empty result means that there is nothing to show or that the mark is
// not available.
shared_ptr<OverheadMarkType> OverheadMarkType::Resolve(const VariableProvider* provider, DefinitionSource* source)
{
    if (transformIds.empty() || !provider || !source) {
        shared_ptr<Definition> self = SharedFromThis();
        if (!self)
            return {};
        // The aliasing form points at this object with its own type while sharing ownership with
        // self. It needs the definition to be held by a shared_ptr; if it is not, the result above
        // is empty.
        return shared_ptr<OverheadMarkType>(self, this);
    }
    std::int32_t value = -1;
    bool haveValue = false;
    // The varbit takes precedence; the plain variable is consulted only when there is no varbit.
    if (transformVarbit == -1) {
        if (transformVariable != -1) {
            shared_ptr<VarType> type = source->GetVarType(0, transformVariable);
            if (type) {
                value = ReadIntegerVariable(*provider, type.Get());
                haveValue = true;
            }
        }
    } else {
        shared_ptr<VarBitType> varbit = source->GetVarBit(transformVarbit);
        value = provider->GetVarbit(varbit.Get());
        haveValue = true;
    }
    const auto lastIndex = static_cast<std::int64_t>(transformIds.size()) - 1;
    // The last entry is the fallback and not a normal choice. With ids 10, 11, 12 and -1, a value
    // of 1 selects 11, while 3, a negative value or no value at all selects -1 and so no mark.
    const std::int32_t id =
        haveValue && value >= 0 && value < lastIndex ? transformIds[static_cast<std::size_t>(value)] : transformIds.back();
    return id == -1 ? shared_ptr<OverheadMarkType>() : source->GetOverheadMark(id);
}

const LoadResult& ParamRecordType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    if (opcode == 249)
        DecodeParams(reader);
    return DecodedReady();
}

// Opcode 2 marks a set of indices, and opcode 4 gives all weights a base value and then overrides
// some. Opcode 3 stores nothing of its lists and only notes whether there were entries. The loops
// stop once the reader has failed, so a huge count in a truncated record does not keep them
// running.
const LoadResult& AnimMaskType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 2: {
        const std::int32_t count = reader.ReadSmart();
        m_flags.assign(kFlagCount, 0);
        for (std::int32_t i = 0; i < count && !reader.HasFailed(); ++i) {
            // The cast turns a negative index into a very large one, so the single comparison
            // below rejects both ends of the range.
            const auto index = static_cast<std::size_t>(reader.ReadSmart());
            if (index < kFlagCount)
                m_flags[index] = 1;
        }
        m_hasData = count != 0;
        break;
    }
    case 3: {
        reader.ReadUInt8();
        const std::int32_t count = reader.ReadSmart();
        for (std::int32_t i = 0; i < count && !reader.HasFailed(); ++i) {
            reader.ReadSmart();
            reader.ReadUInt8();
        }
        m_hasData = count != 0;
        break;
    }
    case 4: {
        const float base = static_cast<float>(reader.ReadUInt8()) / 255.0f;
        const std::int32_t count = reader.ReadSmart();
        m_weights.assign(kWeightCount, base);
        for (std::int32_t i = 0; i < count && !reader.HasFailed(); ++i) {
            const auto index = static_cast<std::size_t>(reader.ReadSmart());
            // Read before the index is tested, so that a rejected entry still consumes its byte.
            // Bytes map to 0..1: 255 gives 1.0 and 51 gives 0.2.
            const float weight = static_cast<float>(reader.ReadUInt8()) / 255.0f;
            if (index < kWeightCount)
                m_weights[index] = weight;
        }
        m_hasData = count != 0;
        break;
    }
    default:
        break;
    }
    return DecodedReady();
}

namespace {
// Not owned: whoever installs a source must keep it alive until it is replaced. Null until the
// first install, so users of the getter have to test it.
OverheadSpriteSource* g_overheadSpriteSource = nullptr;
}  // namespace

OverheadSpriteSource* GetOverheadSpriteSource() { return g_overheadSpriteSource; }
void InstallOverheadSpriteSource(OverheadSpriteSource* source) { g_overheadSpriteSource = source; }

// Returns the sprite for id from the cache. When it has no valid entry, the sprites in ids that
// are not cached yet are loaded in the same call, so a definition's set arrives together. An id
// that is neither cached nor listed in ids is not loaded and gives an empty result.
shared_ptr<CachedObject> GetOverheadSprite(SmallSideCache& cache, OverheadSpriteSource& source, std::int32_t id,
                                           std::span<const std::int32_t> ids)
{
    if (id < 0)
        return {};
    if (auto* hit = cache.FindWithTouch(static_cast<std::uint64_t>(id)); hit && hit->handle && source.IsValid(*hit->handle))
        return hit->handle;
    for (std::int32_t sprite : ids) {
        // Negative ids stand for unused slots.
        if (sprite < 0 || cache.FindWithTouch(static_cast<std::uint64_t>(sprite)))
            continue;
        shared_ptr<CachedObject> loaded;
        // A sprite that is not ready is left out of the cache, so a later call asks the source for
        // it again.
        if (source.Load(sprite, loaded).IsReady() && loaded)
            cache.Insert(loaded, static_cast<std::uint64_t>(sprite));
    }
    // Looked up afresh, because the entry may have been added by the loop above.
    auto* entry = cache.FindWithTouch(static_cast<std::uint64_t>(id));
    return entry ? entry->handle : shared_ptr<CachedObject>();
}

namespace {

// Null when there is no owner or when it is a list without this kind of side cache; the GetSprite
// methods then return an empty handle.
SmallSideCache* SpriteCacheOf(DefinitionList* owner)
{
    auto* list = dynamic_cast<SideCacheList<SmallSideCache>*>(owner);
    return list ? &list->GetSideCache() : nullptr;
}

}  // namespace

shared_ptr<CachedObject> OverheadBarType::GetSprite(OverheadSpriteSource& source, std::int32_t id) const
{
    SmallSideCache* cache = SpriteCacheOf(GetOwner());
    if (!cache)
        return {};
    // Lists all eight sprites of the bar, so the first request for one of them loads the rest too.
    const std::int32_t ids[] = {variants[0].fill, variants[0].background, variants[1].fill, variants[1].background,
                                variants[2].fill, variants[2].background, centreSprite,       endSprite};
    return GetOverheadSprite(*cache, source, id, ids);
}

shared_ptr<CachedObject> OverheadMarkType::GetSprite(OverheadSpriteSource& source, std::int32_t id) const
{
    SmallSideCache* cache = SpriteCacheOf(GetOwner());
    return cache ? GetOverheadSprite(*cache, source, id, sprites) : shared_ptr<CachedObject>();
}

// Gives -1 for a variable that holds another kind of value, so callers cannot tell this from a
// stored -1. In Resolve both lead to the fallback mark.
std::int32_t ReadIntegerVariable(const VariableProvider& provider, const VarType* type)
{
    const Variant value = provider.GetVariable(type);
    if (value.GetType() == Variant::Type::Int32)
        return value.GetInt32();
    static std::atomic<bool> s_reported{false};
    // The exchange lets just one caller see false, even across threads, so one message is written
    // for the whole process, whichever variable caused it.
    if (!s_reported.exchange(true))
        core::Logger::Get().Write("definitions: a variable read as an integer holds another kind; read as -1 "
                                  "(reported once)",
                                  kLogWarning);
    return -1;
}

shared_ptr<VarType> ManagerDefinitionSource::GetVarType(std::int32_t domainId, std::int32_t id)
{
    return m_manager.GetVarType(VarDomain::ById(domainId), id);
}

shared_ptr<VarBitType> ManagerDefinitionSource::GetVarBit(std::int32_t id)
{
    // The number selects the manager's list and the template argument the record class. The two
    // must match, or there is no policy to ask.
    return GetFromList<VarBitType>(m_manager, 69, id);
}

shared_ptr<QuestType> ManagerDefinitionSource::GetQuest(std::int32_t id)
{
    return GetFromList<QuestType>(m_manager, 35, id);
}

shared_ptr<OverheadMarkType> ManagerDefinitionSource::GetOverheadMark(std::int32_t id)
{
    return GetFromList<OverheadMarkType>(m_manager, 46, id);
}

const LoadResult& ParamType::DecodeAll(io::ByteReader& reader) { return DecodeOpcodes(*this, reader); }

// Runs the whole record on the cursor it is given and calls ReadOpcode directly, where Decode
// would set up and finish a cursor for each opcode.
const LoadResult& FloorUnderlayType::DecodeAll(io::ByteReader& reader)
{
    return DecodeRecordOpcodes(reader, [this](RecordCursor& in, std::uint8_t opcode) { ReadOpcode(in, opcode); });
}

const LoadResult& FloorOverlayType::DecodeAll(io::ByteReader& reader) { return DecodeOpcodes(*this, reader); }

const LoadResult& EffectAnimType::DecodeAll(io::ByteReader& reader)
{
    return DecodeRecordOpcodes(reader, [this](RecordCursor& in, std::uint8_t opcode) { ReadOpcode(in, opcode); });
}

const LoadResult& OverheadBarType::DecodeAll(io::ByteReader& reader)
{
    return DecodeRecordOpcodes(reader, [this](RecordCursor& in, std::uint8_t opcode) { ReadOpcode(in, opcode); });
}

const LoadResult& OverheadMarkType::DecodeAll(io::ByteReader& reader)
{
    return DecodeRecordOpcodes(reader, [this](RecordCursor& in, std::uint8_t opcode) { ReadOpcode(in, opcode); });
}

const LoadResult& ParamRecordType::DecodeAll(io::ByteReader& reader) { return DecodeOpcodes(*this, reader); }

const LoadResult& AnimMaskType::DecodeAll(io::ByteReader& reader) { return DecodeOpcodes(*this, reader); }

}  // namespace kor::config
