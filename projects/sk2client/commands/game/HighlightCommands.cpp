// Highlight commands: the eight highlight categories (mode, scale and colour, their defaults and
// the reset to them), the local player's silhouette mode, the base alphas of outlines and
// silhouettes, the attackable-level rule and the renderer's highlight flag, all in the client's one
// live table, and the important marks of the script's subject NPC and subject location. Colour
// channels travel as ints: the channel x 255 truncated, stored back as int / 255.
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/EntityHighlight.h"
#include "game/forgeline5/entities/HighlightCategories.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/SubjectSide.h"

#include <cstdint>

namespace kor::opcode {
namespace highlight {
namespace {

using game::HighlightCategories;
using game::HighlightSettings;
using game::ScriptError;
using game::ScriptState;

// Lets scripts read and change highlight state, with setters and getters working on the same live
// objects, so a getter sees what the last setter stored. Handlers take their arguments off the int
// stack, test them, and only then write, so a rejected argument leaves the stored state as it was
// although the ints are already popped. Current and default values share one getter template,
// chosen by a bool. The important marks take another path: they live on an entity found through
// the running script's context. The registration function at the end ties the handlers to their
// opcodes.
HighlightCategories& Table() { return HighlightCategories::Live(); }

// The name fills the message's first placeholder, so the error tells which command refused the
// category. PopCategory uses it, and so do the setters that pop the category together with other
// ints.
const ScriptError& BadCategory(const char* name, std::int32_t category)
{
    return game::MakeScriptError("%s: invalid highlight category specified (category=%d)", name, category);
}

// Pops the category; false with the error set when the stack is short or the category is bad.
bool PopCategory(ScriptState& state, const char* name, std::int32_t& category, const ScriptError*& error)
{
    // The pop comes before the check, so a refused category has already left the stack.
    if (!PopInt(state, category)) {
        error = &StackFault();
        return false;
    }
    if (!HighlightCategories::IsCategory(category)) {
        // The error travels as the address of a returned reference. It stays null on success, so
        // callers may dereference it only after a false result.
        error = &BadCategory(name, category);
        return false;
    }
    return true;
}

// Pushes red, green and blue in that order, leaving blue on top, which is the order SetColour
// expects its channels in.
const ScriptError& PushColour(ScriptState& state, const HighlightCategories::Colour& colour)
{
    if (!PushInt(state, colour.red) || !PushInt(state, colour.green))
        return StackFault();
    return PushIntResult(state, colour.blue);
}

const ScriptError& CategoryCount(Client&, ScriptState& state)
{
    return PushIntResult(state, HighlightCategories::kCount);
}

// The template flag picks both the source of the record and the command name for the error, so the
// two must be changed together.
template <bool Default>
const ScriptError& GetMode(Client&, ScriptState& state)
{
    std::int32_t category = 0;
    const ScriptError* error = nullptr;
    if (!PopCategory(state, Default ? "_highlight_get_category_default_mode" : "_highlight_get_category_mode",
                     category, error))
        return *error;
    // The index is valid only because PopCategory has passed the category. Unchecked, a category
    // of -1 would turn into the largest size_t here and read far outside the defaults.
    const auto& record = Default ? HighlightCategories::Defaults()[static_cast<std::size_t>(category)]
                                 : Table().Get(category);
    return PushIntResult(state, record.mode);
}

// Follows the same path as GetMode, with PopCategory guarding the index and the flag choosing
// between the defaults and the live table.
template <bool Default>
const ScriptError& GetScale(Client&, ScriptState& state)
{
    std::int32_t category = 0;
    const ScriptError* error = nullptr;
    if (!PopCategory(state, Default ? "_highlight_get_category_default_scale" : "_highlight_get_category_scale",
                     category, error))
        return *error;
    const auto& record = Default ? HighlightCategories::Defaults()[static_cast<std::size_t>(category)]
                                 : Table().Get(category);
    return PushIntResult(state, record.scale);
}

// Takes one int and leaves three. A default record is converted to int channels by ToColour here,
// while the live table does its own conversion in GetColour.
template <bool Default>
const ScriptError& GetColour(Client&, ScriptState& state)
{
    std::int32_t category = 0;
    const ScriptError* error = nullptr;
    if (!PopCategory(state, Default ? "_highlight_get_category_default_colour" : "_highlight_get_category_colour",
                     category, error))
        return *error;
    return PushColour(state, Default ? HighlightCategories::ToColour(
                                           HighlightCategories::Defaults()[static_cast<std::size_t>(category)])
                                     : Table().GetColour(category));
}

// The mode lies on top with the category below it, so a script pushes the category first.
const ScriptError& SetMode(Client&, ScriptState& state)
{
    std::int32_t mode = 0;
    std::int32_t category = 0;
    if (!PopInts(state, mode, category))
        return StackFault();
    // The category is tested first, so when both arguments are bad the error names the category.
    if (!HighlightCategories::IsCategory(category))
        return BadCategory("_highlight_set_category_mode", category);
    // One unsigned comparison covers both bounds: a mode of -1 becomes 4294967295 and fails just
    // as one above the maximum does.
    if (static_cast<std::uint32_t>(mode) > HighlightCategories::kMaxMode)
        return game::MakeScriptError("%s: invalid highlight mode specified (mode=%d)", "_highlight_set_category_mode",
                                     mode);
    Table().SetMode(category, mode);
    return game::kScriptContinue;
}

const ScriptError& SetScale(Client&, ScriptState& state)
{
    std::int32_t scale = 0;
    std::int32_t category = 0;
    if (!PopInts(state, scale, category))
        return StackFault();
    if (!HighlightCategories::IsCategory(category))
        return BadCategory("_highlight_set_category_scale", category);
    // The cast makes negatives huge, so -1 and 256 are both refused while 0 and 255 pass.
    if (static_cast<std::uint32_t>(scale) > 255u)
        return game::MakeScriptError(
            "%s: invalid highlight scale specified (scale=%d), expected a value between 0 and 255",
            "_highlight_set_category_scale", scale);
    Table().SetScale(category, scale);
    return game::kScriptContinue;
}

// The channels are popped blue first because the script pushes category, red, green, blue. They go
// to the table without a range check in this command.
const ScriptError& SetColour(Client&, ScriptState& state)
{
    std::int32_t blue = 0;
    std::int32_t green = 0;
    std::int32_t red = 0;
    std::int32_t category = 0;
    if (!PopInts(state, blue, green, red, category))
        return StackFault();
    // The braces turn the pop order back into red, green, blue. A false result is reported as a
    // bad category, which is why no separate IsCategory test stands before the call.
    if (!Table().SetColourUnclamped(category, {red, green, blue}))
        return BadCategory("_highlight_set_category_colour", category);
    return game::kScriptContinue;
}

// Only the popped category is handed to Reset, so restoring several categories takes one call for
// each of them.
const ScriptError& ResetCategory(Client&, ScriptState& state)
{
    std::int32_t category = 0;
    const ScriptError* error = nullptr;
    if (!PopCategory(state, "_highlight_reset_category_to_default", category, error))
        return *error;
    Table().Reset(category);
    return game::kScriptContinue;
}

const ScriptError& SetSilhouetteMode(Client&, ScriptState& state)
{
    std::int32_t mode = 0;
    if (!PopInt(state, mode))
        return StackFault();
    if (static_cast<std::uint32_t>(mode) > HighlightCategories::kMaxSilhouetteMode)
        return game::MakeScriptError(
            "%s: invalid silhouette mode specified (mode=%d), expected a value between 0 and %d",
            "_highlight_set_localplayer_silhouette_mode", mode, HighlightCategories::kMaxSilhouetteMode);
    // The range test has to come before this narrowing cast: a mode of 256 would otherwise be
    // stored as 0.
    Table().silhouetteMode = static_cast<std::uint8_t>(mode);
    return game::kScriptContinue;
}

const ScriptError& GetSilhouetteMode(Client&, ScriptState& state)
{
    return PushIntResult(state, Table().silhouetteMode);
}

// Sets two alphas at once, silhouette on top of outline. Both are tested before either is written,
// so one bad value leaves both alphas unchanged.
const ScriptError& SetBaseAlpha(Client&, ScriptState& state)
{
    std::int32_t silhouette = 0;
    std::int32_t outline = 0;
    if (!PopInts(state, silhouette, outline))
        return StackFault();
    // The lower bound is -1 and not 0 because -1 asks for the built-in default.
    const auto inRange = [](std::int32_t value) { return value >= -1 && value <= 255; };
    if (!inRange(outline) || !inRange(silhouette))
        return game::MakeScriptError(
            "%s: invalid alpha values specified (outline=%d silhouette=%d), expected values between -1 and 255",
            "_highlight_set_base_alpha", outline, silhouette);
    HighlightSettings& settings = HighlightSettings::Live();
    // An outline of 51 is stored as 0.2. The -1 case must be split off first, since dividing it
    // would store a negative alpha.
    settings.outlineAlpha =
        outline == -1 ? HighlightSettings::kOutlineAlpha : static_cast<float>(outline) / 255.0f;
    settings.silhouetteAlpha =
        silhouette == -1 ? HighlightSettings::kSilhouetteAlpha : static_cast<float>(silhouette) / 255.0f;
    return game::kScriptContinue;
}

// Pushes outline and then silhouette, the order SetBaseAlpha takes them in. After a -1 was set,
// this gives the default alpha as a scaled int and not -1.
const ScriptError& GetBaseAlpha(Client&, ScriptState& state)
{
    const HighlightSettings& settings = HighlightSettings::Live();
    // The cast drops the fraction, so an alpha of 0.5 (127.5 when scaled) reads back as 127.
    if (!PushInt(state, static_cast<std::int32_t>(settings.outlineAlpha * 255.0f)))
        return StackFault();
    return PushIntResult(state, static_cast<std::int32_t>(settings.silhouetteAlpha * 255.0f));
}

const ScriptError& SetAttackableAllLevels(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    // The stored flag is the inverse of the argument: 1 switches the level rule off, and any other
    // value, 0, 2 or -1 alike, switches it on.
    Table().attackableLevelRule = value != 1;
    return game::kScriptContinue;
}

// Inverts the flag back, so a script reads 1 after setting 1, and 0 after setting 0 or 5.
const ScriptError& GetAttackableAllLevels(Client&, ScriptState& state)
{
    return PushIntResult(state, Table().attackableLevelRule ? 0 : 1);
}

const ScriptError& SetRendererFlag(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    // Any positive value counts as on here, unlike SetAttackableAllLevels, where only 1 does.
    Table().rendererFlag = value > 0;
    return game::kScriptContinue;
}

const ScriptError& GetRendererFlag(Client&, ScriptState& state) { return PushIntResult(state, Table().rendererFlag ? 1 : 0); }

// ---- Important marks ----------------------------------------------------------------------------

// The subject of the slot: the character slot for the NPC forms, the location slot for the
// location forms; empty outside a runner's context.
shared_ptr<game::Entity> ImportantSubject(ScriptState& state, game::EntityKind kind)
{
    // The handler receives only the base type, so the cast finds out whether a runner's context
    // stands behind it. Null means there are no subject slots to read.
    auto* context = dynamic_cast<ScriptRunner::ExecutionContext*>(&state);
    if (!context)
        return {};
    // Only the NPC kind is singled out; any other kind passed in would get the location slot.
    return kind == game::EntityKind::Npc ? context->m_subject : context->m_subjectScenery;
}

// Locations: scenery objects of their own and members of scenery batches.
bool IsOfKind(const shared_ptr<game::Entity>& entity, game::EntityKind kind)
{
    // IsLocation is given the raw pointer even when the slot is empty, so it has to answer false
    // for null: SetImportant and GetImportant dereference the subject after a true result.
    if (kind == game::EntityKind::Scenery)
        return IsLocation(entity.Get());
    // The pointer is tested before GetKind is called on it, which makes an empty slot simply a
    // mismatch.
    return entity && entity->GetKind() == static_cast<std::int8_t>(kind);
}

// An empty slot fails as a subject of another kind does. The subject is held for the write.
template <game::EntityKind Kind>
const ScriptError& SetImportant(Client&, ScriptState& state)
{
    constexpr bool kNpc = Kind == game::EntityKind::Npc;
    std::int32_t value = 0;
    // The value is popped before the subject is looked at, so it is consumed even when the command
    // then fails on the entity.
    if (!PopInt(state, value))
        return StackFault();
    const shared_ptr<game::Entity> subject = ImportantSubject(state, Kind);
    if (!IsOfKind(subject, Kind))
        return kNpc ? game::MakeScriptError("%s unsupported entity type ", "highlight_set_npc_show_as_important")
                    : game::MakeScriptError("%s unsupported entity type", "highlight_set_loc_show_as_important");
    // IsOfKind has ruled out an empty slot by now, so the dereference holds.
    subject->SetShownAsImportant(value > 0);
    return game::kScriptContinue;
}

// 0 without a subject of the kind.
template <game::EntityKind Kind>
const ScriptError& GetImportant(Client&, ScriptState& state)
{
    const shared_ptr<game::Entity> subject = ImportantSubject(state, Kind);
    // The kind test must stay on the left, because it keeps an empty subject from being
    // dereferenced. Unlike the setter, this command answers 0 and does not stop the script.
    return PushIntResult(state, IsOfKind(subject, Kind) && subject->IsShownAsImportant() ? 1 : 0);
}

}  // namespace
}  // namespace highlight

// The numbers are how scripts reach the handlers. With the getter templates, false reads the live
// table and true the defaults; a swapped flag would still compile and quietly return the other
// value.
void RegisterHighlightCommands(CommandTable& table)
{
    using namespace highlight;
    Register(table, 989, &CategoryCount);
    Register(table, 1610, &GetMode<false>);
    Register(table, 466, &SetMode);
    Register(table, 1621, &GetMode<true>);
    Register(table, 1571, &GetScale<false>);
    Register(table, 1731, &SetScale);
    Register(table, 337, &GetScale<true>);
    Register(table, 1609, &GetColour<false>);
    Register(table, 2173, &SetColour);
    Register(table, 1507, &GetColour<true>);
    Register(table, 279, &ResetCategory);
    Register(table, 1021, &SetSilhouetteMode);
    Register(table, 2212, &GetSilhouetteMode);
    Register(table, 1115, &SetBaseAlpha);
    Register(table, 1262, &GetBaseAlpha);
    Register(table, 1211, &SetAttackableAllLevels);
    Register(table, 699, &GetAttackableAllLevels);
    Register(table, 1694, &SetRendererFlag);
    Register(table, 513, &GetRendererFlag);
    Register(table, 1645, &SetImportant<game::EntityKind::Npc>);
    Register(table, 1685, &SetImportant<game::EntityKind::Scenery>);
    Register(table, 2078, &GetImportant<game::EntityKind::Npc>);
    Register(table, 126, &GetImportant<game::EntityKind::Scenery>);
}

}  // namespace kor::opcode
