// Decoding of component records. Sections: the prefix; the common header with the class data; the
// option keys; the tail (option block, drag and target settings, cursor, parameters, hooks); one
// record as the builder takes it.
//
// Component record, big-endian, texts zero-terminated Windows-1252 (read as UTF-8). "Notify": a changed
// value first tells the parent (MarkParentLayoutDirty); "relayout": then also the component's slot 10.
//   prefix      uint8 version (255 = -1); uint8 type (bit 7: name follows); [text name]; uint16 content kind
//   x, y        int16 each                                 notify
//   width value, height value   uint16 each                notify, relayout
//   width mode, height mode     uint8 each                 notify, relayout
//   x mode, y mode              uint8 each                 notify
//   aspect width, aspect height uint16 each, only when a size mode is 4; notify, relayout
//   parent index  uint16 (0xffff: a root)
//   flags         uint8: bit 0 -> flag bit 1 (hidden); version >= 0: flag bit 2 = not bit 1
//   class data    the class's Decode (slot 9)
//   stylesheet    uint32, version >= 6: low 16 bits are the id; 0xffff none, else applied when registered
//   aux byte      uint8, version >= 9
//   event mask    uint32 from version 6, uint24 before
//   option keys   4-byte entries until a zero byte (below)
//   option block  ComponentData::Decode
//   drag          uint8 dead zone, uint8 dead time, uint8 render mode
//   target text   text
//   target        when the mask has a bit of 0x3f800: uint16 parameter (0xffff = -1), uint16 value, uint16 cursor
//   cursor        uint16, version >= 0
//   (mask or parameter set: both stored; otherwise both keep their values)
//   parameters    version >= 0, ComponentData::DecodeParams
//   hooks         HookProperties::Decode; kept only when it holds a hook
#include "ui/components/ComponentHeader.h"

#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "ui/components/Component.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/HookProperties.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/StylesheetRegistry.h"
#include "ui/components/src/RecordText.h"

#include <cstdio>

namespace kor::ui {
namespace {

constexpr std::int32_t kRateNone = 0xfff;

// Option key entry: byte 0 high nibble = option slot + 1, low nibble = rate bits 8 to 11; byte 1 =
// rate bits 0 to 7 (0xfff: -1); byte 2 = key code (signed); byte 3 = modifier (signed). A first byte
// of 0 ends the list. Entries whose slot lies outside 0 to 10 are consumed and skipped.
void DecodeOptionKeys(Component& component, io::ByteReader& reader)
{
    // Most records end the list at once: the bindings are made at the first entry only.
    std::unique_ptr<OpKeyBindings> keys;
    bool anyKey = false;
    for (;;) {
        const std::uint8_t first = reader.ReadUInt8();
        if (first == 0)
            break;  // the end marker, or a record that ran out
        const std::uint8_t rateLow = reader.ReadUInt8();
        const std::int8_t key = reader.ReadInt8();
        const std::int8_t modifier = reader.ReadInt8();
        const int slot = (first >> 4) - 1;
        if (slot < 0 || slot >= static_cast<int>(OpKeyBindings::kSlotCount))
            continue;
        const std::int32_t rate = (first & 0x0f) << 8 | rateLow;
        if (!keys)
            keys = std::make_unique<OpKeyBindings>();
        keys->m_rate[static_cast<std::size_t>(slot)] = rate == kRateNone ? -1 : rate;
        keys->m_keys[static_cast<std::size_t>(slot)].push_back(key);
        keys->m_modifiers[static_cast<std::size_t>(slot)].push_back(modifier);
        anyKey |= key != 0;
    }
    if (anyKey) {
        keys->m_hasKeys = true;
        component.m_opKeys = std::move(keys);
    }
}

// A hook block that is not empty: decoded into a local record, allocated for one that holds a hook.
// Out of line, as every path a usual record does not take: the usual path keeps a small frame.
[[gnu::noinline]] void DecodeHookBlock(Component& component, io::ByteReader& reader, int version)
{
    game::HookProperties hooks;
    if (hooks.Decode(reader, version) && !reader.HasFailed())
        component.m_hooks = std::make_unique<game::HookProperties>(std::move(hooks));
}

void DecodeHooks(Component& component, io::ByteReader& reader, int version)
{
    // Most records name no hook: their empty block is passed over without a record.
    if (!game::HookProperties::SkipEmptyBlock(reader, version))
        DecodeHookBlock(component, reader, version);
}

std::uint16_t Big16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

// The header's front field by field through the setters, in the record's order.
[[gnu::noinline]] std::uint8_t DecodeFront(Component& component, io::ByteReader& reader)
{
    component.SetX(reader.ReadInt16());
    component.SetY(reader.ReadInt16());
    component.SetWidthValue(reader.ReadUInt16());
    component.SetHeightValue(reader.ReadUInt16());
    const std::uint8_t widthMode = reader.ReadUInt8();
    const std::uint8_t heightMode = reader.ReadUInt8();
    component.SetWidthMode(widthMode);
    component.SetHeightMode(heightMode);
    component.SetXMode(reader.ReadUInt8());
    component.SetYMode(reader.ReadUInt8());
    if (widthMode == 4 || heightMode == 4) {
        component.SetAspectWidth(reader.ReadUInt16());
        component.SetAspectHeight(reader.ReadUInt16());
    }
    component.m_parentIndex = reader.ReadUInt16();
    return reader.ReadUInt8();
}

// The fixed front of the header (geometry, modes, the aspect values when a size mode is 4, the
// parent index and the flags) of a component without a parent (one being built: there is no parent
// to tell yet) read straight from the record after one bounds check. The fields are stored as they
// are, and the component's own slot 10 runs once when a size field changed. False, with nothing
// read, for a component with a parent or when fewer bytes are left than the longest front: the
// caller then reads it field by field through the setters.
bool DecodeFrontInPlace(Component& component, io::ByteReader& reader, std::uint8_t& flags)
{
    constexpr std::size_t kShortFront = 15;
    constexpr std::size_t kLongFront = kShortFront + 4;
    if (component.m_parent.GetControlBlock() || reader.Remaining() < kLongFront)
        return false;
    const std::uint8_t* at = reader.Data() + reader.Position();
    const std::uint8_t widthMode = at[8];
    const std::uint8_t heightMode = at[9];
    const bool aspect = widthMode == 4 || heightMode == 4;
    // Passed over before any store: the test above then covers it. (A byte store into the
    // component may alias the reader, whose cursor would be loaded and tested again after it.)
    reader.Skip(aspect ? kLongFront : kShortFront);
    bool resized = false;
    const auto store = [&resized](auto& field, auto value, bool relayout) {
        resized |= relayout && field != value;
        field = value;
    };
    store(component.m_x, std::int32_t{static_cast<std::int16_t>(Big16(at))}, false);
    store(component.m_y, std::int32_t{static_cast<std::int16_t>(Big16(at + 2))}, false);
    store(component.m_widthValue, std::int32_t{Big16(at + 4)}, true);
    store(component.m_heightValue, std::int32_t{Big16(at + 6)}, true);
    store(component.m_widthMode, widthMode, true);
    store(component.m_heightMode, heightMode, true);
    component.m_xMode = at[10];
    component.m_yMode = at[11];
    at += 12;
    if (aspect) {
        store(component.m_aspectWidth, std::int32_t{Big16(at)}, true);
        store(component.m_aspectHeight, std::int32_t{Big16(at + 2)}, true);
        at += 4;
    }
    if (resized)
        component.MarkLayoutDirty();
    component.m_parentIndex = Big16(at);
    flags = at[2];
    return true;
}

// A stylesheet id as the record holds it: stored, and the sheet applied unless the id is 0xffff
// (none) or no sheet has it.
void SetStylesheetId(Component& component, std::uint16_t id)
{
    component.m_stylesheetId = static_cast<std::int16_t>(id);
    if (id == 0xffff)
        return;
    if (const Stylesheet* sheet = FindStylesheet(GetStylesheets(), static_cast<std::int16_t>(id)))
        component.ApplyStyle(*sheet);
}

// The header after the class data up to the hooks (stylesheet to parameters), field by field.
[[gnu::noinline]] void DecodeTail(Component& component, io::ByteReader& reader, int version)
{
    if (version >= 6) {
        const std::uint16_t id = static_cast<std::uint16_t>(reader.ReadUInt32());
        if (reader.HasFailed())
            component.m_stylesheetId = static_cast<std::int16_t>(id);
        else
            SetStylesheetId(component, id);
    }
    if (version >= 9)
        component.m_auxByte = reader.ReadUInt8();
    const std::uint32_t events = version >= 6 ? reader.ReadUInt32() : reader.ReadUInt24();

    DecodeOptionKeys(component, reader);
    component.m_data.Decode(reader);
    component.m_dragDeadZone = reader.ReadUInt8();
    component.m_dragDeadTime = reader.ReadUInt8();
    component.m_dragRenderMode = reader.ReadUInt8();
    ReadRecordText(reader, component.m_data.m_targetText);

    std::int32_t targetParam = -1;
    if (events & Component::kTargetEventMask) {
        const std::uint16_t param = reader.ReadUInt16();
        targetParam = param == 0xffff ? -1 : param;
        component.m_targetValue = reader.ReadUInt16();
        component.m_targetCursor = reader.ReadUInt16();
    }
    if (version >= 0)
        component.m_cursor = reader.ReadUInt16();
    if (events != 0 || targetParam != -1) {
        component.m_events = events;
        component.m_targetParam = targetParam;
    }
    ComponentData::DecodeParams(component.m_params, reader, version);
}

std::uint32_t Big32(const std::uint8_t* at)
{
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// The same part as DecodeTail as nearly every record of version 9 or later has it (no option keys,
// options or option cursors, empty texts, no target settings, no parameters), read straight from the
// record after one bounds check and stored as DecodeTail stores it, with the hook block after it
// passed over when it is empty (hooksPassed). False, with nothing read, for an older version, a
// record with fewer bytes left or any other tail.
bool DecodeCommonTailInPlace(Component& component, io::ByteReader& reader, int version, bool& hooksPassed)
{
    // Stylesheet 4, aux byte 1, event mask 4, the option keys' end 1, option name 1, option byte 1,
    // second text 1, drag 3, target text 1, cursor 2, the two parameter counts 2.
    constexpr std::size_t kSize = 21;
    if (version < 9 || reader.Remaining() < kSize)
        return false;
    const std::uint8_t* at = reader.Data() + reader.Position();
    const std::uint32_t events = Big32(at + 5);
    if ((at[9] | at[10] | at[11] | at[12] | at[16] | at[19] | at[20]) != 0 || (events & Component::kTargetEventMask))
        return false;
    reader.Skip(kSize);  // before the stores, as the front's, and the hook block's test with it
    hooksPassed = game::HookProperties::SkipEmptyBlock(reader, version);
    SetStylesheetId(component, Big16(at + 2));
    component.m_auxByte = at[4];
    // A component being built holds none of the three: one test passes their clears over.
    ComponentData& data = component.m_data;
    if (data.m_optionName || data.m_text2.IsSet() || data.m_targetText.IsSet()) {
        data.m_optionName.reset();
        data.m_text2.clear();
        data.m_targetText.clear();
    }
    component.m_dragDeadZone = at[13];
    component.m_dragDeadTime = at[14];
    component.m_dragRenderMode = at[15];
    component.m_cursor = Big16(at + 17);
    if (events != 0) {
        component.m_events = events;
        component.m_targetParam = -1;
    }
    return true;
}

void LogDropped(std::int32_t interfaceId, std::uint16_t componentIndex, const char* reason)
{
    char line[160];
    std::snprintf(line, sizeof line, "interface %d component %u: %s; no component kept", interfaceId,
                  unsigned{componentIndex}, reason);
    core::Logger::Get().Write(line, kLogWarning);
}

}  // namespace

bool ReadComponentPrefixFields(io::ByteReader& reader, ComponentPrefix& prefix)
{
    const std::uint8_t version = reader.ReadUInt8();
    prefix.version = version == 255 ? -1 : version;
    const std::uint8_t type = reader.ReadUInt8();
    prefix.typeByte = type & 0x7f;
    if (type & 0x80)
        reader.ReadString(prefix.name);
    else
        prefix.name.clear();
    prefix.contentKind = reader.ReadUInt16();
    return !reader.HasFailed();
}

std::optional<ComponentPrefix> ReadComponentPrefix(io::ByteReader& reader)
{
    ComponentPrefix prefix;
    if (!ReadComponentPrefix(reader, prefix))
        return std::nullopt;
    return prefix;
}

bool DecodeComponentHeader(Component& component, io::ByteReader& reader, int version)
{
    std::uint8_t flags = 0;
    if (!DecodeFrontInPlace(component, reader, flags))
        flags = DecodeFront(component, reader);
    if (flags & 0x01)
        component.m_flags |= Component::kFlagHidden;
    else
        component.m_flags &= ~Component::kFlagHidden;
    if (version >= 0) {
        if (flags & 0x02)
            component.m_flags &= ~Component::kFlagPassThrough;
        else
            component.m_flags |= Component::kFlagPassThrough;
    }

    component.Decode(reader, version);

    // A reader the class data failed has no bytes left, which the usual tail's bounds check turns
    // away: its test of the failure waits for the other path.
    bool hooksPassed = false;
    if (DecodeCommonTailInPlace(component, reader, version, hooksPassed)) {
        // Neither in-place read fails the reader, which the class data left whole: a record
        // without hooks (nearly every one) is done.
        if (hooksPassed)
            return true;
        DecodeHookBlock(component, reader, version);
        return !reader.HasFailed();
    }
    if (reader.HasFailed())
        return false;
    DecodeTail(component, reader, version);
    DecodeHooks(component, reader, version);
    return !reader.HasFailed();
}

kor::shared_ptr<Component> MakeComponentFromRecord(const ComponentEnvironment& environment, std::int32_t interfaceId,
                                                   std::uint16_t componentIndex, std::span<const std::uint8_t> record)
{
    io::ByteReader reader(record);
    ComponentPrefix prefix;
    if (!ReadComponentPrefix(reader, prefix)) {
        LogDropped(interfaceId, componentIndex, "record ends inside its prefix");
        return {};
    }
    kor::shared_ptr<Component> component = CreateComponent(environment, prefix.typeByte, prefix.contentKind);
    if (!component) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "type byte %u names no class", unsigned{prefix.typeByte});
        LogDropped(interfaceId, componentIndex, reason);
        return {};
    }
    component->m_interfaceId = static_cast<std::uint16_t>(interfaceId);
    component->m_componentIndex = componentIndex;
    if (!DecodeComponentHeader(*component, reader, prefix.version)) {
        LogDropped(interfaceId, componentIndex, "record runs out");
        return {};
    }
    return component;
}

}  // namespace kor::ui
