#include "game/forgeline5/entities/NpcUpdate.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/UpdateMask.h"

#include "core/log/Logger.h"
#include "core/math/Colour.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ScheduledReader.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kor::game {
namespace {

constexpr std::int32_t kDirections[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
constexpr std::int32_t kSoundChannelDefinition = 11;
constexpr float kSoundFadeSeconds = 0.15f;
constexpr float kPi = std::numbers::pi_v<float>;

// Why a message stopped; the first reason is logged.
struct Stop {
    const char* reason = nullptr;
    void Set(const char* why)
    {
        if (!reason)
            reason = why;
    }
};

std::int32_t FromWidth(std::uint32_t value, std::uint32_t width)
{
    const std::int64_t half = std::int64_t{1} << (width - 1);
    return static_cast<std::int32_t>(value >= half ? static_cast<std::int64_t>(value) - (half << 1) : value);
}

// A 14-bit update-block angle in radians.
float Angle14(std::int32_t v)
{
    std::int32_t c = v & 0x3fff;
    if (c > 8192)
        c -= 16384;
    return static_cast<float>(c * (std::numbers::pi / 8192.0));
}

// small smart, smart minus one.
std::int32_t SmallSmart(io::ByteReader& r) { return r.ReadSmart(); }
std::int32_t SmartMinusOne(io::ByteReader& r)
{
    if (r.Remaining() >= 1 && r.Data()[r.Position()] < 128)
        return r.ReadUInt8() - 1;
    return static_cast<std::int32_t>(r.ReadUInt16()) - 32769;
}

// Reads count fields of one kind: each element starts from the same kind byte.
template <class Read> void ReadRun(net::ScheduledReader& s, std::int32_t count, Read read)
{
    const std::span<const std::uint8_t> kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < count; ++i) {
        s.SetSchedule(kinds);
        read(i);
    }
    s.SetSchedule(kinds.empty() ? kinds : kinds.subspan(1));
}

class Decoder {
public:
    struct Scratch {
        std::unique_ptr<NpcModelOverride>& model;
        std::unique_ptr<NpcHeadModelOverride>& head;
        std::vector<std::pair<std::int32_t, Variant>>& values;
    };
    Decoder(NpcList& list, Scratch scratch) : m_list(list), m_host(list.Host()), m_scratch(scratch) {}

    // Reads one NPC's mask and blocks at the reader's position.
    bool DecodeBlocks(Npc& npc, net::ScheduledReader& s, Stop& stop);

private:
    // Recolour or retexture values by the definition's count and index list.
    bool ReadColours(net::ScheduledReader& s, std::int32_t count, const std::vector<std::uint8_t>& indexes,
                     std::vector<std::uint16_t>& out);
    // Flags 0x04 and 0x08 of the override blocks: by the resolved definition's colour sources.
    void ReadColourOverrides(net::ScheduledReader& s, const Npc& npc, std::uint8_t f, std::vector<std::uint16_t>& recolours,
                             std::vector<std::uint16_t>& retextures);
    bool ReadTypedMap(net::ScheduledReader& s, std::unordered_map<std::int32_t, Variant>& map, bool replace, Stop& stop);
    void ModelOverride(net::ScheduledReader& s, Npc& npc);
    void HeadModelOverride(net::ScheduledReader& s, Npc& npc);
    void HitsAndBars(net::ScheduledReader& s, Npc& npc);
    void Attachments(net::ScheduledReader& s, Npc& npc);
    void SpotAnims(net::ScheduledReader& s, Npc& npc);

    NpcList& m_list;
    NpcListHost& m_host;
    Scratch m_scratch;
};

bool Decoder::ReadColours(net::ScheduledReader& s, std::int32_t count, const std::vector<std::uint8_t>& indexes,
                          std::vector<std::uint16_t>& out)
{
    out.assign(static_cast<std::size_t>(std::max(count, 0)), indexes.empty() ? 0 : 0xffff);
    const std::int32_t n = indexes.empty() ? count : static_cast<std::int32_t>(indexes.size());
    ReadRun(s, n, [&](std::int32_t i) {
        const std::uint16_t value = s.ReadUShort();
        const std::size_t at = indexes.empty() ? static_cast<std::size_t>(i) : indexes[static_cast<std::size_t>(i)];
        // An index beyond the definition's sources drops its value.
        if (at < out.size())
            out[at] = value;
    });
    return true;
}

bool Decoder::ReadTypedMap(net::ScheduledReader& s, std::unordered_map<std::int32_t, Variant>& map, bool replace, Stop& stop)
{
    io::ByteReader& r = s.Reader();
    r.ReadUInt16();
    const std::int32_t count = r.ReadUInt8();
    std::vector<std::pair<std::int32_t, Variant>>& read = m_scratch.values;
    read.resize(static_cast<std::size_t>(std::max(count, 0)));
    const std::span<const std::uint8_t> kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < count && !r.HasFailed(); ++i) {
        s.SetSchedule(kinds);
        const std::uint8_t type = s.ReadByte();
        const std::int32_t key = r.ReadUInt16();
        const config::ValueTypeHandler* handler = type <= 3 ? config::GetValueTypeHandler(type) : nullptr;
        if (!handler) {
            // The value cannot be skipped without its decoder.
            stop.Set("parameter type without a value decoder");
            r.MarkFailed();
            return false;
        }
        read[static_cast<std::size_t>(i)].first = key;
        read[static_cast<std::size_t>(i)].second = handler->Read(r);
    }
    if (r.HasFailed())
        return false;
    // Replacing empties the map first; dropping only the keys not read again keeps their nodes.
    if (replace) {
        std::erase_if(map, [&](const auto& entry) {
            return std::none_of(read.begin(), read.end(), [&](const auto& item) { return item.first == entry.first; });
        });
    }
    for (auto& [key, value] : read)
        map[key] = std::move(value);
    return true;
}

// Starts an override block: flag 0x01 drops the NPC's override (and the model is refreshed);
// otherwise the scratch override, emptied, to build into.
template <class Override> Override* BeginOverride(std::uint8_t f, std::unique_ptr<Override>& current,
                                                  std::unique_ptr<Override>& scratch, Npc& npc)
{
    if (f & 0x01) {
        current.reset();
        npc.RefreshModel();
        return nullptr;
    }
    if (!scratch)
        scratch = std::make_unique<Override>();
    scratch->Reset();
    return scratch.get();
}

// Ends it: a complete override replaces the NPC's (the old one becomes the scratch); the model is
// refreshed either way.
template <class Override> void EndOverride(const io::ByteReader& r, std::unique_ptr<Override>& current,
                                           std::unique_ptr<Override>& scratch, Npc& npc)
{
    if (!r.HasFailed())
        std::swap(current, scratch);
    npc.RefreshModel();
}

void Decoder::ReadColourOverrides(net::ScheduledReader& s, const Npc& npc, std::uint8_t f,
                                  std::vector<std::uint16_t>& recolours, std::vector<std::uint16_t>& retextures)
{
    if (!(f & 0x0c))
        return;
    const NpcDefinitionInfo definition = npc.GetDefinition(false).value_or(NpcDefinitionInfo{});
    if (f & 0x04)
        ReadColours(s, definition.recolourCount, definition.recolourIndexes, recolours);
    if (f & 0x08)
        ReadColours(s, definition.retextureCount, definition.retextureIndexes, retextures);
}

void Decoder::ModelOverride(net::ScheduledReader& s, Npc& npc)
{
    io::ByteReader& r = s.Reader();
    const std::uint8_t f = s.ReadByte();
    NpcModelOverride* made = BeginOverride(f, npc.modelOverride, m_scratch.model, npc);
    if (!made)
        return;
    if (f & 0x02) {
        const std::int32_t n = s.ReadByte();
        made->models.resize(static_cast<std::size_t>(n));
        const std::span<const std::uint8_t> kinds = s.GetSchedule();
        for (std::int32_t i = 0; i < n && !r.HasFailed(); ++i) {
            s.SetSchedule(kinds);
            NpcModelOverride::Model& model = made->models[static_cast<std::size_t>(i)];
            model.id = r.ReadBigSmartOrNone();
            if (model.id == -1)
                continue;
            if (f & 0x10) {
                model.value = r.ReadFloat();
                float a[3], b[3];
                ReadRun(s, 3, [&](std::int32_t k) { a[k] = s.ReadShort(); });
                ReadRun(s, 3, [&](std::int32_t k) { b[k] = s.ReadShort(); });
                model.vectorA = {a[0], a[1], a[2]};
                model.vectorB = {b[0], -b[1], b[2]};
            }
            for (auto [flag, list] : {std::pair{0x20, &model.shortsA}, std::pair{0x40, &model.shortsB}}) {
                if (!(f & flag))
                    continue;
                const std::int32_t m = s.ReadByte();
                list->resize(static_cast<std::size_t>(m));
                ReadRun(s, m, [&, list = list](std::int32_t k) { (*list)[static_cast<std::size_t>(k)] = s.ReadShort(); });
            }
        }
    }
    ReadColourOverrides(s, npc, f, made->recolours, made->retextures);
    if (f & 0x80) {
        made->hasTenBytes = true;
        ReadRun(s, 10, [&](std::int32_t k) { made->tenBytes[static_cast<std::size_t>(k)] = s.ReadByte(); });
    }
    EndOverride(r, npc.modelOverride, m_scratch.model, npc);
}

void Decoder::HeadModelOverride(net::ScheduledReader& s, Npc& npc)
{
    io::ByteReader& r = s.Reader();
    const std::uint8_t f = s.ReadByte();
    NpcHeadModelOverride* made = BeginOverride(f, npc.headModelOverride, m_scratch.head, npc);
    if (!made)
        return;
    if (f & 0x02) {
        const std::int32_t n = s.ReadByte();
        for (std::int32_t i = 0; i < n && !r.HasFailed(); ++i)
            made->models.push_back(r.ReadBigSmartOrNone());
    }
    ReadColourOverrides(s, npc, f, made->recolours, made->retextures);
    EndOverride(r, npc.headModelOverride, m_scratch.head, npc);
}

void Decoder::HitsAndBars(net::ScheduledReader& s, Npc& npc)
{
    io::ByteReader& r = s.Reader();
    const std::int32_t cycle = m_host.GetCycle();
    const std::int32_t hits = s.ReadByte();
    std::span<const std::uint8_t> kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < hits && !r.HasFailed(); ++i) {
        s.SetSchedule(kinds);
        const std::int32_t t = SmallSmart(r);
        std::int32_t type1 = t, amount1 = 0, type2 = -1, amount2 = -1;
        if (t == 0x7fff) {
            type1 = SmallSmart(r);
            amount1 = SmallSmart(r);
            type2 = SmallSmart(r);
            amount2 = SmallSmart(r);
        } else if (t == 0x7ffe) {
            type1 = -1;
            amount1 = s.ReadByte();
        } else {
            amount1 = SmallSmart(r);
        }
        const std::int32_t delay = SmallSmart(r);
        if (!r.HasFailed())
            npc.AddHitsplat(type1, amount1, type2, amount2, cycle, delay);
    }
    s.SetSchedule(kinds);
    const std::int32_t bars = s.ReadByte();
    kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < bars && !r.HasFailed(); ++i) {
        s.SetSchedule(kinds);
        HealthBarUpdate bar;
        bar.type = SmallSmart(r);
        bar.duration = SmallSmart(r);
        if (bar.duration == 0x7fff) {
            if (!r.HasFailed())
                npc.RemoveHealthBar(bar.type);
            continue;
        }
        bar.startCycle = cycle + SmallSmart(r);
        bar.start = s.ReadByte();
        bar.end = bar.duration != 0 ? s.ReadByte() : bar.start;
        bar.s = SmartMinusOne(r);
        if (bar.s >= 0) {
            bar.secondStart = s.ReadByte();
            bar.secondEnd = bar.duration != 0 ? s.ReadByte() : bar.secondStart;
        }
        if (!r.HasFailed())
            npc.SetHealthBar(bar);
    }
}

void Decoder::Attachments(net::ScheduledReader& s, Npc& npc)
{
    io::ByteReader& r = s.Reader();
    const std::int32_t n = static_cast<std::int8_t>(s.ReadByte());
    if (r.HasFailed())
        return;
    if (n == 0) {
        npc.attachments.reset();
        return;
    }
    if (!npc.attachments)
        npc.attachments = std::make_unique<AttachmentSlots>();
    // n is a signed byte: at most 127 slots.
    std::array<std::int32_t, 128> seen;
    std::size_t seenCount = 0;
    const std::span<const std::uint8_t> kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < n && !r.HasFailed(); ++i) {
        s.SetSchedule(kinds);
        const std::int32_t g = s.ReadShort();
        const std::int32_t slot = s.ReadShort();
        const bool model = g & 0x400, effect = !model && (g & 0x800);
        const std::uint32_t id = model || effect ? s.ReadInt() : 0;
        float t[3] = {0, 0, 0}, a[3] = {0, 0, 0}, sc[3] = {1, 1, 1};
        for (int k = 0; k < 3; ++k)
            if (g & (0x01 << k))
                t[k] = static_cast<float>(static_cast<std::int32_t>(s.ReadInt()));
        for (int k = 0; k < 3; ++k)
            if (g & (0x08 << k))
                a[k] = Angle14(static_cast<std::int32_t>(s.ReadInt()));
        for (int k = 0; k < 3; ++k)
            if (g & (0x80 << k))
                sc[k] = static_cast<float>(static_cast<std::int32_t>(s.ReadInt())) * 9.999999747e-05f;
        if (r.HasFailed())
            break;
        math::Matrix3 rotation;
        math::Matrix3::FromEuler(rotation, a[1], a[0], a[2]);
        float m[4][4] = {};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                m[row][col] = sc[row] * rotation.m[row][col];
        for (int col = 0; col < 3; ++col)
            m[3][col] = (g & 0x40) ? t[0] * rotation.m[0][col] + t[1] * rotation.m[1][col] + t[2] * rotation.m[2][col]
                                   : t[col];
        m[3][3] = 1.0f;
        if (model)
            npc.attachments->SetModelAttachment(slot, id, m);
        else if (effect)
            npc.attachments->SetEffectAttachment(slot, id, m);
        // The slot's anchor and point, by bisection on their sorted keys.
        const std::span<const AttachmentAnchor> anchors = npc.GetModelAnchors();
        const auto anchor = std::lower_bound(anchors.begin(), anchors.end(), slot,
                                             [](const AttachmentAnchor& a, std::int32_t key) { return a.id < key; });
        if (anchor != anchors.end() && anchor->id == slot)
            npc.attachments->BindModelAnchor(slot, *anchor, npc.HasModelInstance());
        const std::span<const AttachmentPointEntry> points = npc.GetAnimationPoints();
        const auto point = std::lower_bound(points.begin(), points.end(), slot,
                                            [](const AttachmentPointEntry& p, std::int32_t key) { return p.key < key; });
        if (point != points.end() && point->key == slot)
            npc.attachments->BindModelPoint(slot, *point);
        seen[seenCount++] = slot;
    }
    if (!r.HasFailed())
        npc.attachments->Retain(std::span<const std::int32_t>(seen.data(), seenCount));
}

void Decoder::SpotAnims(net::ScheduledReader& s, Npc& npc)
{
    io::ByteReader& r = s.Reader();
    const std::int32_t stops = r.ReadUInt8();
    for (std::int32_t i = 0; i < stops && !r.HasFailed(); ++i) {
        const std::int32_t id = r.ReadInt16();
        if (r.HasFailed())
            break;
        if (id == -1) {
            npc.StopAllSpotAnims();
            break;
        }
        npc.StopSpotAnimsById(id);
    }
    const std::int32_t starts = s.ReadByte();
    const std::span<const std::uint8_t> kinds = s.GetSchedule();
    for (std::int32_t i = 0; i < starts && !r.HasFailed(); ++i) {
        s.SetSchedule(kinds);
        const std::int32_t slot = s.ReadByte();
        const std::uint16_t id = s.ReadUShort();
        const std::uint32_t p = s.ReadInt();
        const std::uint8_t b = s.ReadByte();
        const std::uint32_t m = s.ReadMedium();
        if (r.HasFailed())
            break;
        SpotAnimPlacement placement;
        placement.height = (static_cast<std::int32_t>(p) >> 16) * 4;
        placement.xOffset = static_cast<std::int32_t>(m & 0x7ff) - 1023;
        placement.zOffset = static_cast<std::int32_t>((m >> 11) & 0x7ff) - 1023;
        placement.flagC = ((m >> 22) & 3) == 1;
        placement.rotation = static_cast<float>(b & 7) * kPi * 0.25f;
        placement.level = npc.GetLevel();
        placement.flagA = (p >> 15) & 1;
        SpotAnimRequest request;
        request.id = id == 65535 ? -1 : id;
        request.delay = static_cast<std::int32_t>(p & 0x7fff);
        request.flagB = (b >> 7) & 1;
        m_host.PlaySpotAnim(slot, npc, placement, request);
    }
}

bool Decoder::DecodeBlocks(Npc& npc, net::ScheduledReader& s, Stop& stop)
{
    io::ByteReader& r = s.Reader();
    const UpdateMask mask = UpdateMaskReader::Read(r);
    if (r.HasFailed())
        return false;
    const UpdateSchedule& schedule = m_list.Schedule();
    const std::int32_t cycle = m_host.GetCycle();
    auto has = [&](std::uint32_t bit) {
        if (!(mask >> bit & 1) || r.HasFailed())
            return false;
        s.SetSchedule(schedule.NpcRun(bit));
        return true;
    };
    auto skip = [&](std::uint32_t bit) {
        if (has(bit)) {
            s.ReadUShort();
            s.ReadInt();
            s.ReadByte();
        }
    };

    skip(30);
    if (has(0)) {
        std::array<std::int32_t, 4> ids{};
        for (std::int32_t& id : ids)
            id = r.ReadBigSmartOrNone();
        const std::int32_t delay = s.ReadByte();
        if (!r.HasFailed())
            npc.PlaySequence(ids, delay, cycle, m_host.GetSequenceGeneration());
    }
    if (has(12)) {
        s.ReadByte();
        s.ReadUShort();
        s.ReadUShort();
        s.ReadUShort();
    }
    if (has(17))
        ReadTypedMap(s, npc.parameters, false, stop);
    if (has(3)) {
        const std::int32_t x = s.ReadUShort();
        const std::int32_t z = s.ReadUShort();
        if (!r.HasFailed())
            npc.facing.SetCoordinate((x - 1) >> 1, (z - 1) >> 1);
    }
    if (has(21)) {
        const std::int32_t count = r.ReadUInt8();
        const std::span<const std::uint8_t> kinds = s.GetSchedule();
        for (std::int32_t i = 0; i < count && !r.HasFailed(); ++i) {
            s.SetSchedule(kinds);
            const std::uint8_t stat = s.ReadByte();
            const std::int32_t first = static_cast<std::int32_t>(s.ReadInt());
            const std::int32_t second = static_cast<std::int32_t>(s.ReadMedium());
            // A stat the tables do not hold drops its values.
            if (stat < 7 && !r.HasFailed()) {
                npc.statFirst[stat] = first;
                npc.statSecond[stat] = second;
            }
        }
    }
    if (has(31))
        npc.stackingExempt = s.ReadByte() == 1;
    if (has(16)) {
        const std::int32_t v = s.ReadUShort();
        if (v == 65535) {
            const std::optional<NpcDefinitionInfo> definition = npc.GetDefinition(true);
            npc.combatLevel = definition ? definition->combatLevel : -1;
        } else {
            npc.combatLevel = v;
        }
    }
    skip(9);
    if (has(29))
        SpotAnims(s, npc);
    if (has(25)) {
        const std::uint32_t hue = s.ReadByte(), saturation = s.ReadByte(), lightness = s.ReadByte();
        const std::int32_t amount = s.ReadByte();
        const std::int32_t start = s.ReadUShort(), end = s.ReadUShort();
        const std::uint32_t index = ((hue << 10) | ((saturation & 7) << 7) | (lightness & 0x7f)) & 0xffff;
        const std::uint32_t* palette = math::BuildColourPaletteHsl();
        const std::uint32_t colour = palette ? palette[index] & 0xffffff : 0;
        npc.tint = {static_cast<float>(colour >> 16 & 0xff) / 255.0f, static_cast<float>(colour >> 8 & 0xff) / 255.0f,
                    static_cast<float>(colour & 0xff) / 255.0f, static_cast<float>(amount) * 0.0078125f,
                    cycle + start, cycle + end};
    }
    if (has(1)) {
        const std::uint32_t v = s.ReadMedium();
        const std::uint32_t type = v >> 16 & 0xff;
        if (type == 1 || type == 2)
            npc.facing.Set(static_cast<std::int32_t>(v & 0xffff), static_cast<std::uint8_t>(type));
        else if (type == 0x7f || type == 0xff)
            npc.facing.Set(-1, EntityRef::kNone);
    }
    if (has(18)) {
        ReadTypedMap(s, npc.variables, true, stop);
    }
    skip(27);
    if (has(11))
        ModelOverride(s, npc);
    if (has(33)) {
        const std::uint8_t v = s.ReadByte();
        if (v == 128)
            npc.stackPriority.reset();
        else
            npc.stackPriority = static_cast<std::int8_t>(v);
    }
    if (has(23))
        HeadModelOverride(s, npc);
    if (has(10)) {
        ForcedMovement move;
        std::int8_t* bytes[6] = {&move.startX, &move.startZ, &move.endX, &move.endZ, &move.startLevel, &move.endLevel};
        for (std::int8_t* b : bytes)
            *b = static_cast<std::int8_t>(s.ReadByte());
        move.startDelay = s.ReadUShort();
        move.endDelay = s.ReadUShort();
        move.direction = Angle14(s.ReadUShort());
        if (!r.HasFailed())
            npc.SetForcedMovement(move, cycle);
    }
    if (has(15))
        s.ReadUShort();
    if (has(19)) {
        std::string name;
        r.ReadString(name);
        if (name.empty()) {
            const std::optional<NpcDefinitionInfo> definition = npc.GetDefinition(false);
            name = definition ? definition->name : std::string();
        }
        if (!r.HasFailed())
            npc.displayName = std::move(name);
    }
    if (has(4)) {
        std::string text;
        r.ReadString(text);
        if (!r.HasFailed())
            npc.SetOverheadText(text);
    }
    if (has(7)) {
        npc.StopSoundChannel(kSoundChannelDefinition, kSoundFadeSeconds);
        const std::int32_t id = r.ReadBigSmartOrNone();
        if (!r.HasFailed())
            npc.SetDefinitionId(id);
    }
    if (has(6))
        HitsAndBars(s, npc);
    if (has(8)) {
        const std::int32_t v = s.ReadUShort();
        if (!r.HasFailed())
            npc.SetAnimSetOverride(v == 65535 ? -1 : v);
    }
    skip(5);
    if (has(20)) {
        const std::uint8_t f = s.ReadByte();
        std::array<std::int32_t, 8> ids, values;
        ids.fill(-1);
        values.fill(-1);
        for (std::size_t k = 0; k < 8; ++k) {
            if (f >> k & 1) {
                ids[k] = r.ReadBigSmartOrNone();
                values[k] = SmartMinusOne(r);
            }
        }
        if (!r.HasFailed())
            npc.OverrideDefinitionPairs(ids, values);
    }
    if (has(32))
        Attachments(s, npc);
    skip(28);
    if (has(26))
        npc.statusBits = s.ReadByte();

    return !r.HasFailed();
}

void QueueStep(Npc& npc, std::uint32_t direction, std::int32_t speedType)
{
    NpcPosition at = npc.GetLastQueuedStep().value_or(npc.GetCurrentPosition());
    at.x += static_cast<float>(kDirections[direction][0]) * 512.0f;
    at.z += static_cast<float>(kDirections[direction][1]) * 512.0f;
    npc.QueueRouteStep(at, speedType);
}

}  // namespace

NpcUpdate::Result NpcUpdate::Decode(NpcList& list, net::Buffer& message, std::int32_t payloadSize)
{
    Stop stop;
    NpcListHost& host = list.Host();
    ++list.m_updateCounter;
    list.m_removals.clear();
    list.m_blocks.clear();
    if (payloadSize < 0 || static_cast<std::size_t>(payloadSize) != message.Size())
        stop.Set("payload size differs from the message");
    if (list.m_deltaWidth < 1 || list.m_deltaWidth > 32)
        stop.Set("coordinate delta width outside 1 to 32");

    net::BitReader bits(message);
    auto stamp = [&](Npc& npc) { npc.lastUpdate = list.m_updateCounter; };

    // Movement of the local list.
    if (!stop.reason) {
        const std::size_t n = bits.ReadBits(8);
        for (std::size_t i = n; i < list.m_localCount; ++i)
            list.m_removals.push_back(list.m_local[i]);
        if (n <= list.m_localCount && !message.HasFailed()) {
            list.m_localCount = 0;
            std::size_t i = 0;
            for (; i < n && !message.HasFailed(); ++i) {
                const std::int32_t index = list.m_local[i];
                const shared_ptr<Npc> npc = list.Find(index);
                if (!npc) {
                    stop.Set("local index without an NPC");
                    break;
                }
                const std::uint32_t changed = bits.ReadBits(1);
                const std::uint32_t type = changed ? bits.ReadBits(2) : 0;
                if (message.HasFailed())
                    break;
                if (changed && type == 3) {
                    list.m_removals.push_back(index);
                    continue;
                }
                list.m_local[list.m_localCount++] = index;
                stamp(*npc);
                if (!changed)
                    continue;
                if (type == 0) {
                    list.m_blocks.push_back(index);
                    continue;
                }
                if (type == 1) {
                    QueueStep(*npc, bits.ReadBits(3), 1);
                } else if (bits.ReadBits(1)) {
                    QueueStep(*npc, bits.ReadBits(3), 2);
                    QueueStep(*npc, bits.ReadBits(3), 2);
                } else {
                    QueueStep(*npc, bits.ReadBits(3), 0);
                }
                if (bits.ReadBits(1))
                    list.m_blocks.push_back(index);
            }
            // A record cut short keeps the entries from it on as they were (nothing else holds
            // their NPCs).
            for (; i < n; ++i)
                list.m_local[list.m_localCount++] = list.m_local[i];
        }
    }

    if (list.m_reset) {
        for (std::int32_t index : list.m_removals)
            list.Remove(index);
        list.m_removals.clear();
        list.m_reset = false;
    }

    // New NPCs.
    const std::uint64_t endBit = 8 * static_cast<std::uint64_t>(message.Size());
    while (!stop.reason && !message.HasFailed() && bits.GetBitPosition() + 16 <= endBit) {
        const std::int32_t index = static_cast<std::int32_t>(bits.ReadBits(16));
        if (index == 65535)
            break;
        if (list.m_localCount >= NpcList::kMaxLocal) {
            stop.Set("more than 1024 local NPCs");
            break;
        }
        const std::optional<std::pair<NpcPosition, std::int32_t>> local = host.GetLocalPlayer();
        if (!local) {
            stop.Set("new NPCs without a local player");
            break;
        }
        const std::uint32_t facing = bits.ReadBits(3);
        const std::int32_t level = static_cast<std::int32_t>(bits.ReadBits(2));
        const bool teleport = bits.ReadBits(1) != 0;
        const std::int32_t definition = static_cast<std::int32_t>(bits.ReadBits(16));
        const std::int32_t dx = FromWidth(bits.ReadBits(list.m_deltaWidth), list.m_deltaWidth);
        const bool hasBlocks = bits.ReadBits(1) != 0;
        const std::int32_t dz = FromWidth(bits.ReadBits(list.m_deltaWidth), list.m_deltaWidth);
        if (message.HasFailed())
            break;

        shared_ptr<Npc> npc = list.Find(index);
        const bool fresh = !npc;
        if (fresh) {
            npc = host.MakeNpc(index);
            if (!npc) {
                stop.Set("an NPC could not be made");
                break;
            }
            list.m_npcs[index] = npc;
        }
        list.m_local[list.m_localCount++] = index;
        stamp(*npc);
        npc->StopSoundChannel(kSoundChannelDefinition, kSoundFadeSeconds);

        double a = facing * std::numbers::pi * 0.25;
        while (a > std::numbers::pi)
            a -= 6.283185307;
        while (a <= -std::numbers::pi)
            a += 6.283185307;
        a = a > 0 ? a - std::numbers::pi : a + std::numbers::pi;

        npc->SetDefinitionId(definition);
        if (hasBlocks)
            list.m_blocks.push_back(index);
        if (fresh)
            npc->SetFacingImmediate(static_cast<float>(a));

        // Tiles and deltas added in double precision: a 32-bit delta next to the corner tile does
        // not fit an int.
        const float h = static_cast<float>(local->second / 2);
        const double tx = std::trunc(local->first.x / 512.0f - h);
        const double tz = std::trunc(local->first.z / 512.0f - h);
        const double centre = fresh ? 256.0 : npc->GetSize() * 256.0;
        NpcPosition position;
        position.level = level;
        position.x = static_cast<float>((tx + dx) * 512.0 + centre);
        position.z = static_cast<float>((tz + dz) * 512.0 + centre);
        npc->PlaceAt(host.GetCycle(), position, teleport);
    }

    if (!message.HasFailed())
        bits.FinishBits();

    // One scheduled reader (one copy of the payload) for every NPC's blocks.
    if (!list.m_blocks.empty() && !stop.reason && !message.HasFailed()) {
        Decoder decoder(list, {list.m_scratch.model, list.m_scratch.head, list.m_scratch.values});
        net::ScheduledReader blocks(message);
        for (std::size_t i = 0; i < list.m_blocks.size() && !stop.reason && !blocks.Reader().HasFailed(); ++i) {
            const shared_ptr<Npc> npc = list.Find(list.m_blocks[i]);
            if (!npc) {
                stop.Set("update blocks for an index without an NPC");
                break;
            }
            blocks.Reader().ReadUInt16();
            decoder.DecodeBlocks(*npc, blocks, stop);
        }
        blocks.Finish();
    }

    bool removed = false;
    for (std::int32_t index : list.m_removals) {
        const shared_ptr<Npc> npc = list.Find(index);
        if (!npc || npc->lastUpdate == list.m_updateCounter)
            continue;
        list.Remove(index);
        removed = true;
    }

    if (message.HasFailed())
        stop.Set("read past the end of the payload");
    if (stop.reason) {
        core::Logger::Get().Write(std::string("npc update: message dropped: ") + stop.reason, kLogWarning);
        message.SetPosition(message.Size());
        return Result::Stopped;
    }
    if (message.Position() != static_cast<std::size_t>(payloadSize))
        return Result::Applied;
    for (std::int32_t index : list.GetLocalIndexes()) {
        if (!list.Find(index))
            return Result::Applied;
    }
    if (removed)
        host.RefreshCameraTargets();
    return Result::Applied;
}

}  // namespace kor::game
