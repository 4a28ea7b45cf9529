#include "game/forgeline5/config/StateOverrides.h"

#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionSource.h"

namespace kor::config {

// Block layout (big-endian):
//   u16 varbit, u16 varp (65535: none), u8 flags;
//   flags & 0x01 body models:   u8 runs; per run u8 slot, u8 n, n x {u16 low, u16 high, smart id model,
//                               u8 k, k x i8 offset (y, then x, then z)};
//   flags & 0x02 head models:   u8 runs; per run u8 slot, u8 n, n x {u16 low, u16 high, smart id model};
//   flags & 0x04 retextures:    u8 runs; per run u8 slot, u8 n, n x {u16 low, u16 high, u16 from, u16 to};
//   flags & 0x08 recolours:     as retextures;
//   flags & 0x10 tints:         u8 n, n x {u16 low, u16 high, u8 hue, u8 saturation, u8 lightness, u8 weight};
//   u16 default.

namespace {

// Runs of entries sharing a slot; read(slot) appends one entry.
template <class Entry, class ReadEntry>
void ReadRuns(io::ByteReader& reader, std::vector<Entry>& out, ReadEntry read)
{
    out.clear();
    const std::uint8_t runs = reader.ReadUInt8();
    for (std::uint32_t run = 0; run < runs && !reader.HasFailed(); ++run) {
        const std::uint8_t slot = reader.ReadUInt8();
        const std::uint8_t count = reader.ReadUInt8();
        for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i)
            read(slot, out);
    }
    if (reader.HasFailed())
        out.clear();
}

void ReadReplacements(io::ByteReader& reader, std::vector<StateOverrides::Replacement>& out)
{
    ReadRuns(reader, out, [&reader](std::int32_t slot, std::vector<StateOverrides::Replacement>& list) {
        StateOverrides::Replacement entry{};
        entry.low = reader.ReadUInt16();
        entry.high = reader.ReadUInt16();
        entry.slot = slot;
        entry.from = reader.ReadUInt16();
        entry.to = reader.ReadUInt16();
        list.push_back(entry);
    });
}

template <class Entry>
std::int32_t LastEntryHolding(const std::vector<Entry>& entries, std::int32_t value)
{
    std::int32_t found = -1;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].low <= value && value <= entries[i].high)
            found = static_cast<std::int32_t>(i);
    return found;
}

}  // namespace

std::optional<std::int32_t> ReadStateVariable(std::int32_t varbit, std::int32_t varp, const VariableProvider& provider,
                                              DefinitionSource& source)
{
    if (varbit != -1) {
        const shared_ptr<VarBitType> definition = source.GetVarBit(varbit);
        return provider.GetVarbit(definition.Get());
    }
    if (varp != -1) {
        const shared_ptr<VarType> definition = source.GetVarType(0, varp);
        return ReadIntegerVariable(provider, definition.Get());
    }
    return std::nullopt;
}

void StateOverrides::Decode(io::ByteReader& reader, bool keepBodyModels)
{
    varbit = ReadU16OrNone(reader);
    varp = ReadU16OrNone(reader);
    const std::uint8_t flags = reader.ReadUInt8();
    if (flags & 0x01) {
        std::vector<BodyModel> body;
        ReadRuns(reader, body, [&reader](std::int32_t slot, std::vector<BodyModel>& list) {
            BodyModel entry{};
            entry.low = reader.ReadUInt16();
            entry.high = reader.ReadUInt16();
            entry.slot = slot;
            entry.model = ReadSmartId(reader);
            const std::uint8_t offsets = reader.ReadUInt8();
            float* targets[3] = {&entry.offsetY, &entry.offsetX, &entry.offsetZ};
            for (std::uint32_t k = 0; k < offsets && !reader.HasFailed(); ++k) {
                const std::int8_t offset = reader.ReadInt8();
                if (k < 3)
                    *targets[k] = static_cast<float>(offset);
            }
            list.push_back(entry);
        });
        if (keepBodyModels)
            bodyModelOverrides = std::move(body);
    }
    if (flags & 0x02) {
        ReadRuns(reader, headModelOverrides, [&reader](std::int32_t slot, std::vector<HeadModel>& list) {
            HeadModel entry{};
            entry.low = reader.ReadUInt16();
            entry.high = reader.ReadUInt16();
            entry.slot = slot;
            entry.model = ReadSmartId(reader);
            list.push_back(entry);
        });
    }
    if (flags & 0x04)
        ReadReplacements(reader, retextureOverrides);
    if (flags & 0x08)
        ReadReplacements(reader, recolourOverrides);
    if (flags & 0x10) {
        tintOverrides.clear();
        const std::uint8_t count = reader.ReadUInt8();
        for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
            Tint entry{};
            entry.low = reader.ReadUInt16();
            entry.high = reader.ReadUInt16();
            entry.hue = reader.ReadUInt8();
            entry.saturation = reader.ReadUInt8();
            entry.lightness = reader.ReadUInt8();
            entry.weight = reader.ReadUInt8();
            tintOverrides.push_back(entry);
        }
        if (reader.HasFailed())
            tintOverrides.clear();
    }
    defaultValue = reader.ReadUInt16();
}

std::int32_t StateOverrides::CurrentValue(const VariableProvider* provider, DefinitionSource& source) const
{
    if (!provider)
        return defaultValue;
    const std::optional<std::int32_t> value = ReadStateVariable(varbit, varp, *provider, source);
    if (!value)
        return defaultValue;
    const std::int32_t v = *value;
    const bool held = LastEntryHolding(bodyModelOverrides, v) >= 0 || LastEntryHolding(headModelOverrides, v) >= 0 ||
                      LastEntryHolding(retextureOverrides, v) >= 0 || LastEntryHolding(recolourOverrides, v) >= 0 ||
                      LastEntryHolding(tintOverrides, v) >= 0;
    return held ? v : defaultValue;
}

bool StateOverrides::HasStateChanged(const VariableProvider* provider, DefinitionSource& source,
                                     std::int32_t lastValue, std::int32_t& out) const
{
    out = defaultValue;
    if (!provider || !HasVariable())
        return false;
    const std::int32_t value = ReadStateVariable(varbit, varp, *provider, source).value_or(defaultValue);
    out = value;
    if (value == lastValue)
        return false;
    auto moved = [&](const auto& list) { return LastEntryHolding(list, lastValue) != LastEntryHolding(list, value); };
    return moved(bodyModelOverrides) || moved(headModelOverrides) || moved(retextureOverrides) ||
           moved(recolourOverrides) || moved(tintOverrides);
}

}  // namespace kor::config
