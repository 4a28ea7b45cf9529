/*
 * Supplies the world-space HUD with its data and its drawing surface. The canvas turns HUD calls
 * into GUI manager draws, the definitions object converts mark and bar types once per id, and
 * PathingHudEntity reads a moving entity's overhead state. For a pass, the definitions are pointed
 * at their sources and the entity at its frame, before the HUD asks for lists. Those lists are
 * rebuilt in vectors the entity keeps, so each result holds until the same method is called again.
 * Overhead text returns through the canvas, either plainly or by way of a text drawer that sees
 * the canvas through an adapter.
 */
#include "sk2client/services/ProgramWorldHud.h"

#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/entities/OverheadMarkers.h"
#include "game/forgeline5/entities/SpriteSetCache.h"
#include "game/forgeline5/entities/moving/PathingEntity.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/TextRenderer.h"
#include "hal/render/view/ViewTransforms.h"
#include "sk2client/services/MovingEntitySide.h"

#include <algorithm>

namespace kor {

// Both matrices are copied, so the view does not depend on the transforms object afterwards.
ProgramHudView::ProgramHudView(const render::ViewTransforms& transforms)
    : m_view(transforms.uViewMatrix), m_viewProjection(transforms.uViewProjMatrix)
{
}

ProgramHudCanvas::SpriteLookup ProgramHudCanvas::SpriteSets(game::SpriteSetCache* sets)
{
    // The raw pointer is captured, so the cache must outlive the returned function. A null cache
    // is accepted and finds nothing.
    return [sets](std::int32_t id, std::int32_t frame) -> std::optional<game::SpriteSetEntry> {
        if (!sets || id < 0 || frame < 0)
            return std::nullopt;
        const shared_ptr<game::SpriteSet> set = sets->Get(id, true);
        // A set of three entries answers frames 0 to 2; frame 3, or an entry without a sprite,
        // gives nothing. The sign check above makes the cast to an unsigned size valid.
        if (!set || static_cast<std::size_t>(frame) >= set->entries.size() ||
            !set->entries[static_cast<std::size_t>(frame)].sprite)
            return std::nullopt;
        return set->entries[static_cast<std::size_t>(frame)];
    };
}

// The GUI manager is only referred to and must outlive the canvas. A null font is allowed: GetFont
// then finds nothing, text measures 0 and no text is drawn.
ProgramHudCanvas::ProgramHudCanvas(graphics::GUIManager& gui, kor::shared_ptr<graphics::Font> font,
                                   SpriteLookup sprites)
    : m_gui(gui), m_font(std::move(font)), m_sprites(std::move(sprites))
{
}

// The GUI manager draws nothing of a picture not placed yet.
std::optional<HudSpriteSize> ProgramHudCanvas::GetSpriteFrame(std::int32_t id, std::int32_t frame)
{
    // The lookup defaults to an empty function, and calling an empty std::function throws, hence
    // the test before each use.
    const std::optional<game::SpriteSetEntry> entry = m_sprites ? m_sprites(id, frame) : std::nullopt;
    if (!entry)
        return std::nullopt;
    return HudSpriteSize{entry->width, entry->height, 0};
}

void ProgramHudCanvas::DrawSpriteFrame(std::int32_t id, std::int32_t frame, std::int32_t x, std::int32_t y,
                                       std::int32_t width, std::int32_t height, std::uint32_t colour)
{
    if (const std::optional<game::SpriteSetEntry> entry = m_sprites ? m_sprites(id, frame) : std::nullopt)
        m_gui.DrawSprite(x, y, width, height, colour, entry->sprite, 1);
}

void ProgramHudCanvas::DrawSprite(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height, std::uint32_t colour)
{
    DrawSpriteFrame(id, 0, x, y, width, height, colour);
}

void ProgramHudCanvas::DrawSpriteClipped(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t,
                                         std::int32_t, std::int32_t clipWidth, std::int32_t clipHeight,
                                         std::uint32_t colour)
{
    // The two unnamed parameters, the picture's full width and height, are ignored; only the clip
    // size reaches the GUI manager.
    if (const std::optional<game::SpriteSetEntry> entry = m_sprites ? m_sprites(id, 0) : std::nullopt)
        m_gui.DrawSpriteWithClip(x, y, clipWidth, clipHeight, colour, entry->sprite);
}

void ProgramHudCanvas::FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                std::uint32_t colour)
{
    m_gui.FillRect(x, y, width, height, colour, 1);
}

std::optional<HudFontMetrics> ProgramHudCanvas::GetFont(std::int32_t id)
{
    // Id 0 is the one font there is. A result from here also proves that m_font and its metrics
    // exist, which TextWidth and DrawShadowedText rely on before they use them.
    if (id != 0 || !m_font || !m_font->metrics)
        return std::nullopt;
    return HudFontMetrics{m_font->metrics->lineHeight, m_font->metrics->ascent};
}

std::int32_t ProgramHudCanvas::TextWidth(std::int32_t font, std::string_view text)
{
    if (!GetFont(font))
        return 0;
    return graphics::TextLayout::GetTextWidth(text, *m_font->metrics, false);
}

void ProgramHudCanvas::DrawText(std::int32_t font, std::string_view text, std::int32_t x, std::int32_t baseline,
                                std::uint32_t colour)
{
    // Plain text is shadowed text without character offsets, so it has the same black shadow.
    DrawShadowedText(font, text, x, baseline, colour, {});
}

void ProgramHudCanvas::SetClip(const game::OverheadClip& clip)
{
    graphics::InterfaceOwner& owner = m_gui.GetOwner();
    // The interface's own clip is saved on the first call and put back before each new one, so a
    // text's clip starts from it and not from the previous text's. For clips A, B and then an
    // empty one: save and set A, restore and set B, restore and forget. A run of clips must end
    // with an empty one, or the interface stays narrowed.
    if (!m_savedClip)
        m_savedClip = owner.GetClipRect();
    owner.RestoreClipRect(*m_savedClip);
    if (clip.width > 0 && clip.height > 0)
        owner.SetClipRect(clip.x, clip.y, clip.width, clip.height, false);
    else
        m_savedClip.reset();
    m_clip = clip;
}

void ProgramHudCanvas::DrawShadowedText(std::int32_t font, std::string_view text, std::int32_t x,
                                        std::int32_t baseline, std::uint32_t colour,
                                        std::span<const game::OverheadCharOffset> offsets)
{
    if (!GetFont(font))
        return;
    // The offsets are converted into a member vector so its storage is reused between texts. The
    // view made of it below points into that vector, which must not change until DrawText returns.
    m_offsets.clear();
    for (const game::OverheadCharOffset& offset : offsets)
        m_offsets.push_back({offset.dx, offset.dy});
    const graphics::CharacterOffsets moves{m_offsets.data(), m_offsets.size()};
    graphics::TextStyle style;
    style.font = m_font.Get();
    style.colour = colour;
    // The alpha is the lowest byte, as in kOverheadColour, where yellow is 0xFFFF00FF; this is
    // therefore opaque black.
    style.shadowColour = 0x000000FF;
    style.hasShadow = 1;
    graphics::TextRenderer renderer(m_gui);
    renderer.ResetStyle(style);
    // Null, not an empty view, tells the renderer that no character is moved.
    renderer.DrawText(text, x, baseline, 0, m_offsets.empty() ? nullptr : &moves, style);
}

math::Vector3 PathingHudEntity::GetPosition() const { return m_entity.GetPosition(); }

std::int32_t PathingHudEntity::GetLevel() const { return m_entity.GetCurrentPosition().level; }

HudHitMarkDefinition HudHitMarkOf(const config::OverheadMarkType& type)
{
    HudHitMarkDefinition out;
    out.icon = type.sprites[0];
    out.middle = type.sprites[1];
    out.leftEnd = type.sprites[2];
    out.rightEnd = type.sprites[3];
    out.font = type.font;
    // Only the low 24 bits are kept, so a stored -1 becomes 0xFFFFFF.
    out.colour = static_cast<std::uint32_t>(type.colour) & 0xFFFFFFu;
    out.text = type.text;
    out.multiplier = type.multiplier;
    out.divisor = type.divisor;
    out.offsetX = type.offsetR;
    out.offsetY = type.offsetS;
    out.xDrift = type.settingX1;
    out.yDrift = type.settingY1;
    out.fadeStart = type.settingF1;
    out.textOffset = type.settingQ;
    return out;
}

HudBarDefinition HudBarOf(const config::OverheadBarType& type)
{
    HudBarDefinition out;
    // The HUD's array sets the number of rounds, so the type must have at least that many
    // variants.
    for (std::size_t i = 0; i < out.fill.size(); ++i) {
        out.fill[i] = type.variants[i].fill;
        out.background[i] = type.variants[i].background;
    }
    out.centreSprite = type.centreSprite;
    out.endSprite = type.endSprite;
    out.displayTicks = type.displayTime;
    out.fadeStart = type.fadeStart;
    out.step = type.step;
    // The sense is reversed: a bar that is not stretched is tiled inside a clip.
    out.clip = !type.stretched;
    return out;
}

void ProgramHudDefinitions::SetSources(game::OverheadTypeLookup* types, const config::GameplayDefaults* defaults)
{
    // What was converted belongs to the lookup it came from. A change of lookup empties both maps,
    // and with them every pointer and reference handed out by GetHitMarkDefinition and GetBar.
    if (types != m_types) {
        m_marks.clear();
        m_bars.clear();
        m_types = types;
    }
    m_offsets.clear();
    if (defaults) {
        // The offsets are rebuilt on each call, since the defaults can differ while the lookup
        // stays. Unequal lists are cut to the shorter: four x values and three y values give three
        // pairs.
        const std::size_t n = std::min(defaults->markX.size(), defaults->markY.size());
        for (std::size_t i = 0; i < n; ++i)
            m_offsets.push_back({defaults->markX[i], defaults->markY[i]});
    }
}

// Constructor and destructor are defined here because the header only declares
// ManagerOverheadTypes, which its unique_ptr member must be able to delete.
ProgramHudDefinitions::ProgramHudDefinitions() = default;
ProgramHudDefinitions::~ProgramHudDefinitions() = default;

void ProgramHudDefinitions::UseManager(config::DefinitionManager* manager)
{
    constexpr std::int32_t kHudGameplayDefaultsFile = 3;
    // The lookup object is kept while the manager is the same, so its address stays equal to
    // m_types and SetSources keeps the converted types. With another manager the new object is
    // created before the old one is freed, so the address is sure to differ from the old one.
    if (!m_managerTypes || m_managerTypes->GetManager() != manager)
        m_managerTypes = std::make_unique<game::ManagerOverheadTypes>(manager);
    // The cast gives null for a missing record as well as for one of another type, and the slot
    // offsets are then empty.
    const auto* defaults = manager ? dynamic_cast<const config::GameplayDefaults*>(
                                         manager->GetDefaultsRecord(kHudGameplayDefaultsFile))
                                   : nullptr;
    SetSources(m_managerTypes.get(), defaults);
}

const HudHitMarkDefinition* ProgramHudDefinitions::GetHitMarkDefinition(std::int32_t type)
{
    if (const auto found = m_marks.find(type); found != m_marks.end())
        return &found->second;
    // A mark with variants takes the one of no variable values (the client hands the HUD none).
    const shared_ptr<config::OverheadMarkType> mark = m_types ? m_types->FindMarkerType(type) : shared_ptr<config::OverheadMarkType>();
    const shared_ptr<config::OverheadMarkType> shown = mark ? mark->Resolve(nullptr, nullptr) : shared_ptr<config::OverheadMarkType>();
    // A miss is not remembered, so a type that cannot be found now is looked up again at the next
    // request.
    if (!shown)
        return nullptr;
    // Entries of an unordered_map stay in place when it grows, so this pointer holds until the
    // maps are cleared.
    return &m_marks.emplace(type, HudHitMarkOf(*shown)).first->second;
}

const HudBarDefinition& ProgramHudDefinitions::GetBar(const config::OverheadBarType& type)
{
    // Bars are known by id alone: a second type object with the same id gets the definition
    // converted from the first.
    if (const auto found = m_bars.find(type.GetId()); found != m_bars.end())
        return found->second;
    return m_bars.emplace(type.GetId(), HudBarOf(type)).first->second;
}

std::span<const HudHitMark> PathingHudEntity::GetHitMarks()
{
    m_hitMarks.clear();
    if (m_marks) {
        // Slots are not checked against the pass's tick here; each goes over with its end tick and
        // duration.
        for (const game::OverheadMarkers::MarkerSlot& slot : m_marks->GetMarkers())
            m_hitMarks.push_back({slot.type, slot.amount, slot.endTick, slot.secondType, slot.secondAmount,
                                  slot.duration});
    }
    return m_hitMarks;
}

std::vector<HudBarSlot>* PathingHudEntity::GetHealthBars()
{
    if (!m_marks || !m_definitions)
        return nullptr;
    // This changes the entity's own markers and is not just a read. It has to come before the
    // tracks are read, so that ended states are not listed.
    m_marks->DropEndedStates(m_tick);
    m_bars.clear();
    const std::span<const game::OverheadMarkers::BarTrack> tracks = m_marks->GetTracks();
    const std::size_t used = m_marks->GetTracksInUse();
    for (std::size_t t = 0; t < used; ++t) {
        // Each track in use gets a slot, even if all its states are empty, so a slot's index
        // equals its track's index.
        HudBarSlot& slot = m_bars.emplace_back();
        for (const game::OverheadMarkers::BarState& state : tracks[t]) {
            if (!state.barType)
                continue;
            HudBarUpdate update;
            // The sort below compares these unsigned ticks: states starting at 90, 60 and 30 come
            // out as 30, 60, 90. Being stable, it leaves states with equal ticks in track order.
            update.startTick = static_cast<std::uint32_t>(state.startTick);
            update.previous = state.startFill;
            update.next = state.endFill;
            update.transitionTicks = state.duration;
            // This points into the definitions' map, so their lookup must not be changed while the
            // HUD still uses the bars.
            update.definition = &m_definitions->GetBar(*state.barType);
            update.second = state.secondBarType ? &m_definitions->GetBar(*state.secondBarType) : nullptr;
            update.secondPrevious = state.value3;
            update.secondNext = state.value4;
            slot.updates.push_back(update);
        }
        // The track holds the newest first; the HUD reads them from the oldest.
        std::stable_sort(slot.updates.begin(), slot.updates.end(),
                         [](const HudBarUpdate& a, const HudBarUpdate& b) { return a.startTick < b.startTick; });
    }
    return &m_bars;
}

std::span<const HudHeadIcon> PathingHudEntity::GetHeadIcons()
{
    m_headIcons.clear();
    if (!m_icons || !m_icons->sets)
        return m_headIcons;
    // The kind of entity decides the source of the icons; one that is neither an NPC nor a player
    // keeps the empty list.
    if (auto* npc = dynamic_cast<ClientNpc*>(&m_entity)) {
        npc->GetHeadIcons().GetHeadIcons(m_npcIcons, m_icons->sets);
        // An icon whose sprite is not there is kept with set id -1, so the icons after it do not
        // shift. The sprite-set lookup answers a negative id with nothing.
        for (const game::NpcHeadIconEntry& icon : m_npcIcons)
            m_headIcons.push_back({icon.sprite ? icon.setId : -1, icon.opacity, icon.spriteIndex});
    } else if (auto* player = dynamic_cast<game::Player*>(&m_entity)) {
        game::SpriteSetHeadIcons sets(m_icons->sets);
        player->headIcons.GetHeadIcons(m_playerIcons, sets, m_icons->nowMs);
        // One index runs through both lists, so this relies on the displayed icons matching the
        // player's slots in order.
        for (std::size_t i = 0; i < m_playerIcons.size(); ++i) {
            const game::HeadIconSlot& slot = player->headIcons[i];
            m_headIcons.push_back({m_playerIcons[i].sprite ? slot.setId : -1, m_playerIcons[i].opacity, slot.iconIndex});
        }
    }
    return m_headIcons;
}

HudNpcMarker* PathingHudEntity::GetMarker()
{
    auto* npc = dynamic_cast<ClientNpc*>(&m_entity);
    // The NPC's holder itself is returned, not a copy, so what the HUD writes to it stays with the
    // NPC. No holder or a negative icon id means no marker.
    game::NpcIconHolder* holder = npc ? npc->GetIconHolder().Get() : nullptr;
    if (!holder || holder->iconId < 0)
        return nullptr;
    // The icon's set is loaded into the holder once, and kept with it.
    if (!holder->icon && m_icons && m_icons->sets)
        holder->icon = m_icons->sets(holder->iconId);
    return holder;
}

const std::string* PathingHudEntity::GetOverheadText(std::uint32_t)
{
    const game::OverheadText* text = m_entity.GetOverheadText();
    // An empty text counts as none. Otherwise the pointer leads into the entity's own record and
    // is good only while that record is unchanged.
    return text && !text->text.empty() ? &text->text : nullptr;
}

namespace {

// The overhead text drawing's view of the HUD's canvas: texts centred on their anchor's x in one
// font.
class HudOverheadTextCanvas final : public game::OverheadTextCanvas {
public:
    HudOverheadTextCanvas(WorldHudCanvas& canvas, std::int32_t font, std::int32_t width)
        : m_canvas(canvas), m_font(font), m_width(width)
    {
    }
    void DrawShadowedText(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                          std::span<const game::OverheadCharOffset> offsets) override
    {
        // The drawer passes the centre, but the canvas draws from the left edge: with x 100 and
        // width 61 the text starts at 100 - 30 = 70. The adapter therefore serves only the text
        // whose width it was given.
        m_canvas.DrawShadowedText(m_font, text, x - m_width / 2, y, colour, offsets);
    }
    game::OverheadClip GetClip() const override { return m_canvas.GetClip(); }
    void SetClip(const game::OverheadClip& clip) override { m_canvas.SetClip(clip); }

private:
    WorldHudCanvas& m_canvas;
    std::int32_t m_font;
    std::int32_t m_width;
};

}  // namespace

void PathingHudEntity::DrawOverheadText(WorldHudCanvas& canvas, std::string_view text, std::int32_t x,
                                        std::int32_t top, std::int32_t width, std::int32_t font, std::uint32_t)
{
    const std::optional<HudFontMetrics> metrics = canvas.GetFont(font);
    if (!metrics)
        return;
    game::OverheadText* record = m_entity.GetOverheadTextRecord();
    // The record carries colour and motion for its own text only, so it is used just when that
    // text equals the one asked for. Otherwise the text is drawn plainly, with its top turned into
    // a baseline: top 50 and baseline 12 give 62.
    if (!m_icons || !m_icons->texts || !record || record->text != text) {
        canvas.DrawText(font, text, x - width / 2, top + metrics->baseline, kOverheadColour);
        return;
    }
    HudOverheadTextCanvas texts(canvas, font, width);
    // With a height of 16 and a baseline of 12, this holds 12 above the baseline, 4 below it, and
    // 12 again.
    const game::OverheadTextFont textFont{metrics->baseline, metrics->height - metrics->baseline, metrics->baseline};
    m_icons->texts->Draw(*record, texts, nullptr, x, top, width, textFont, true, m_icons->frame, m_icons->textNowMs);
}

}  // namespace kor
