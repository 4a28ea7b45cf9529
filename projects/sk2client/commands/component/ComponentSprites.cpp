// A component's sprite records: its main sprite, and any sprite part by number. A component without
// the addressed sprite ignores setters and answers getters with a fixed default; nothing here fails
// for the component's kind. Every command is registered in both forms.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/Visuals.h"

namespace kor::opcode {
namespace sprite_parts {
namespace {

using game::ScriptError;
using game::ScriptState;
using Sprite = ui::SlicedSprite;

// Local-change kinds: the sprite id, and flag bit 4 of the main sprite.
constexpr std::int32_t kSpriteChange = 13;
constexpr std::int32_t kFlagBit4Change = 20;

void SetFlag(Sprite& record, std::uint8_t bit, bool on)
{
    record.flags = static_cast<std::uint8_t>(on ? record.flags | bit : record.flags & ~bit);
}

// The writers and readers of one field. The fields that pick the resolved image (id, parameter,
// parameter byte, bit 3) drop its key, so the next draw looks the image up again.
void WriteParam(Sprite& r, std::int32_t v)
{
    r.shadowColour = static_cast<std::uint32_t>(v);
    r.cacheKey = -1;
}
void WriteParamByte(Sprite& r, std::int32_t v)
{
    r.outline = static_cast<std::uint8_t>(v);
    r.cacheKey = -1;
}
void WriteRotation(Sprite& r, std::int32_t v) { r.angle = static_cast<std::uint16_t>(v); }
void WriteColour(Sprite& r, std::int32_t v) { r.tint = static_cast<std::uint32_t>(v); }
void WriteAlpha(Sprite& r, std::int32_t v) { r.alpha = static_cast<std::uint8_t>(v); }
// The main-sprite flags take exactly 1 as set; the part flags take any non-zero value.
void WriteFlipVertical(Sprite& r, std::int32_t v) { SetFlag(r, Sprite::kFlipVertical, v == 1); }
void WriteMirror(Sprite& r, std::int32_t v) { SetFlag(r, Sprite::kMirror, v == 1); }
void WriteTiling(Sprite& r, std::int32_t v) { SetFlag(r, Sprite::kTile, v == 1); }
void WriteVariant(Sprite& r, std::int32_t v)
{
    SetFlag(r, Sprite::kVariant, v == 1);
    r.cacheKey = -1;
}
void WritePartTiling(Sprite& r, std::int32_t v) { SetFlag(r, Sprite::kTile, v != 0); }
void WritePartFlagBit4(Sprite& r, std::int32_t v) { SetFlag(r, Sprite::kDefinitionFlag, v != 0); }
void WriteFlagBit4(Sprite& r, std::int32_t v) { SetFlag(r, Sprite::kDefinitionFlag, v == 1); }

std::int32_t ReadSprite(const Sprite& r) { return r.spriteId; }
std::int32_t ReadParam(const Sprite& r) { return static_cast<std::int32_t>(r.shadowColour); }
std::int32_t ReadParamByte(const Sprite& r) { return r.outline; }
std::int32_t ReadRotation(const Sprite& r) { return r.angle; }
std::int32_t ReadColour(const Sprite& r) { return static_cast<std::int32_t>(r.tint); }
std::int32_t ReadAlpha(const Sprite& r) { return r.alpha; }
std::int32_t ReadTiling(const Sprite& r) { return (r.flags & Sprite::kTile) != 0; }
std::int32_t ReadFlagBit4(const Sprite& r) { return (r.flags & Sprite::kDefinitionFlag) != 0; }

// A new sprite id: the component's own graphic (a button's item) gives way to it, the resolved
// image is looked up again, and the server's sprite for the component waits.
void StoreSpriteId(Sprite& record, std::int32_t spriteId, ui::Component& component, const InterfaceHandle& owner,
                   ScriptState& state)
{
    component.SetGraphicId(-1);
    record.spriteId = spriteId;
    record.cacheKey = -1;
    RecordLocalChange(component, owner.Get(), kSpriteChange, state);
}

template <void (*Write)(Sprite&, std::int32_t)>
constexpr ComponentCommandFn SetMain = &SetMainField<Sprite, &ui::Component::GetSpritePart, Write>;
template <std::int32_t (*Read)(const Sprite&), std::int32_t Fallback>
constexpr ComponentCommandFn GetMain = &GetMainField<Sprite, &ui::Component::GetSpritePart, Read, Fallback>;
template <void (*Write)(Sprite&, std::int32_t)>
constexpr ComponentCommandFn SetPart = &SetPartField<Sprite, &ui::Component::GetSpritePart, Write>;
template <std::int32_t (*Read)(const Sprite&)>
constexpr ComponentCommandFn GetPart = &GetPartField<Sprite, &ui::Component::GetSpritePart, Read>;

const ScriptError& SetSprite(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                             ScriptState& state)
{
    std::int32_t spriteId = 0;
    if (!PopInt(state, spriteId))
        return StackFault();
    if (Sprite* record = component->GetSpritePart(0))
        StoreSpriteId(*record, spriteId, *component, owner, state);
    return game::kScriptContinue;
}

const ScriptError& SetPartSprite(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                                 ScriptState& state)
{
    std::int32_t part = 0, spriteId = 0;
    if (!PopInts(state, part, spriteId))
        return StackFault();
    if (Sprite* record = component->GetSpritePart(part))
        StoreSpriteId(*record, spriteId, *component, owner, state);
    return game::kScriptContinue;
}

// The interfaces' sprite source: the one their draws resolve images through; null without one.
ui::SpriteRequester* InterfaceSprites(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->interfaces ? sides->interfaces->GetDrawing().context.sprites : nullptr;
}

// Suspends while the image may still arrive; an image that never will (no sprite source, no such
// group, given up by the cache) answers 0, 0 at once rather than holding the script for ever.
const ScriptError& GetSpriteSize(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    std::int32_t width = 0, height = 0;
    Sprite* record = component->GetSpritePart(0);
    ui::SpriteRequester* sprites = InterfaceSprites(state);
    if (record && record->spriteId != -1 && sprites) {
        record->Resolve(*sprites, false);
        const ui::SpriteLoad load = sprites->GetSpriteSize(record->sprite, width, height);
        if (load == ui::SpriteLoad::Pending)
            return game::kScriptSuspend;
        if (load == ui::SpriteLoad::Failed)
            width = height = 0;
    }
    PushInt(state, width);
    PushInt(state, height);
    return game::kScriptContinue;
}

// The part flip: the first value sets bit 2, the second bit 1, any non-zero value setting; the
// getter pushes bit 1 and then bit 2, so its answer passes back to the setter unchanged.
const ScriptError& SetPartFlip(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t part = 0, first = 0, second = 0;
    if (!PopInts(state, part, first, second))
        return StackFault();
    if (Sprite* record = component->GetSpritePart(part)) {
        SetFlag(*record, Sprite::kMirror, first != 0);
        SetFlag(*record, Sprite::kFlipVertical, second != 0);
    }
    return game::kScriptContinue;
}

const ScriptError& GetPartFlip(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t part = 0;
    if (!PopInt(state, part) || state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    const Sprite* record = component->GetSpritePart(part);
    PushInt(state, record && (record->flags & Sprite::kFlipVertical) ? 1 : 0);
    PushInt(state, record && (record->flags & Sprite::kMirror) ? 1 : 0);
    return game::kScriptContinue;
}

const ScriptError& SetPartEdges(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                ScriptState& state)
{
    std::int32_t part = 0, bottom = 0, right = 0, top = 0, left = 0;
    if (!PopInts(state, part, bottom, right, top, left))
        return StackFault();
    if (Sprite* record = component->GetSpritePart(part)) {
        const std::int32_t sides[4] = {left, top, right, bottom};
        for (int side = 0; side < 4; ++side)
            record->edges[side] = static_cast<std::uint8_t>(sides[side]);
    }
    return game::kScriptContinue;
}

const ScriptError& GetPartEdges(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                ScriptState& state)
{
    std::int32_t part = 0;
    if (!PopInt(state, part) || state.m_intCount + 4 > ScriptState::kStackSize)
        return StackFault();
    const Sprite* record = component->GetSpritePart(part);
    for (int side = 0; side < 4; ++side)
        PushInt(state, record ? record->edges[side] : 0);
    return game::kScriptContinue;
}

constexpr ComponentCommandRow kCommands[] = {
    {1416, 1071, &SetSprite},
    {1393, 99, GetMain<&ReadSprite, -1>},
    {1503, 571, SetMain<&WriteParam>},
    {2025, 1548, SetMain<&WriteRotation>},
    {1898, 242, GetMain<&ReadRotation, 0>},
    {161, 827, &GetSpriteSize},
    {1853, 2204, SetMain<&WriteFlipVertical>},
    {2185, 846, SetMain<&WriteMirror>},
    {2059, 577, SetMain<&WriteTiling>},
    {417, 1280, SetMain<&WriteParamByte>},
    {1457, 976, SetMain<&WriteVariant>},
    {1624, 75, &SetMainField<Sprite, &ui::Component::GetSpritePart, &WriteFlagBit4, kFlagBit4Change>},
    {2032, 1599, &SetPartSprite},
    {1907, 2023, GetPart<&ReadSprite>},
    {1708, 1456, &SetPartFlip},
    {1140, 921, &GetPartFlip},
    {1017, 454, &SetPartEdges},
    {1811, 36, &GetPartEdges},
    {786, 524, GetPart<&ReadRotation>},
    {1307, 2, SetPart<&WriteRotation>},
    {219, 2087, GetPart<&ReadTiling>},
    {958, 1520, SetPart<&WritePartTiling>},
    {1206, 1652, GetPart<&ReadParamByte>},
    {58, 692, SetPart<&WriteParamByte>},
    {1375, 1094, GetPart<&ReadColour>},
    {1613, 289, SetPart<&WriteColour>},
    {1849, 1404, GetPart<&ReadAlpha>},
    {844, 1356, SetPart<&WriteAlpha>},
    {433, 1445, GetPart<&ReadParam>},
    {869, 918, SetPart<&WriteParam>},
    {2075, 2123, GetPart<&ReadFlagBit4>},
    {282, 1179, SetPart<&WritePartFlagBit4>},
};

}  // namespace
}  // namespace sprite_parts

void RegisterComponentSpriteCommands(CommandTable& table)
{
    RegisterComponentCommands<sprite_parts::kCommands>(table);
}

}  // namespace kor::opcode
