// The paged carousels' page and sizing commands, and the carousels' entries (from script or from an
// enumeration), selection and button size.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/EnumDatasource.h"
#include "sk2client/commands/opcodes/PagedCommands.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/Component.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/Widgets.h"

#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// The constants and the component test that the shared paged commands take as a template argument,
// which makes their page handling work on carousels with messages of their own.
struct CarouselPages {
    static constexpr std::uint8_t kType = ui::PagedCarousel::kTypeCode;
    static constexpr bool kHeaders = false;
    static constexpr const char* kName = "cc_if_pagedcarousel";
    // Also used by NotPagedCarousel below, so the sizing commands and the shared page commands
    // refuse with the same words.
    static constexpr const char* kNotTarget = "%s: attempting to call function on a non-paged carousel component";
    static constexpr const char* kNoAncestor = "%s: attempting to call function on a non-paged carousel component that "
                                               "also does not have a paged carousel parent";
    // Takes the command name and two counts, in the order requested then allowed.
    static constexpr const char* kTooManyPages =
        "%s: cannot set paged carousel's number of dynamic pages to %d - can only contain up to %d dynamic pages";
    // Returns the base type, which is what the shared page commands work on, or null for a
    // component of another kind.
    static ui::PagedLayer* Accept(ui::Component* component) { return AsPagedOfType(component, kType); }
};

// The selected page is read of paged carousels and paged layers alike (the refusals are the layer's).
struct SelectedPageSource {
    static constexpr bool kHeaders = false;
    static constexpr const char* kName = "cc_if_pagedcarousel_getselected";
    static constexpr const char* kNotTarget = "%s: attempting to call function on a non-paged layer component";
    static constexpr const char* kNoAncestor =
        "%s: attempting to call function on a non-paged layer component that also does not have a paged layer parent";
    // Tries the carousel code first and then the plain layer. The order does not affect the
    // outcome, since a component has a single type code; null means it is neither.
    static ui::PagedLayer* Accept(ui::Component* component)
    {
        ui::PagedLayer* carousel = AsPagedOfType(component, ui::PagedCarousel::kTypeCode);
        return carousel ? carousel : AsPagedOfType(component, ui::PagedLayer::kTypeCode);
    }
};

// The static cast relies on the type code asked for being the carousel's own. A null result stays
// null through the cast, so callers have one test to make.
ui::PagedCarousel* AsPagedCarousel(const shared_ptr<ui::Component>& component)
{
    return static_cast<ui::PagedCarousel*>(AsPagedOfType(component.Get(), ui::PagedCarousel::kTypeCode));
}

// Borrows the text from CarouselPages and adds only the command name.
const ScriptError& NotPagedCarousel(const char* name) { return game::MakeScriptError(CarouselPages::kNotTarget, name); }

// Pops its argument before checking the component, so a refused call has still consumed it.
const ScriptError& SetFadeSize(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&, Client&,
                               ScriptState& state)
{
    std::int32_t size = 0;
    if (!PopInt(state, size))
        return StackFault();
    ui::PagedCarousel* carousel = AsPagedCarousel(component);
    if (!carousel)
        return NotPagedCarousel("cc_if_pagedcarousel_setfadesize");
    // Only the low 16 bits are kept, so 70000 is stored as 4464.
    carousel->m_fadeSize = static_cast<std::uint16_t>(size);
    // Marks the layout for another pass, since the new size is otherwise only a stored number.
    carousel->MarkLayoutDirty();
    return game::kScriptContinue;
}

const ScriptError& GetFadeSize(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&, Client&,
                               ScriptState& state)
{
    ui::PagedCarousel* carousel = AsPagedCarousel(component);
    if (!carousel)
        return NotPagedCarousel("cc_if_pagedcarousel_getfadesize");
    // A single push checks for room itself, so its result decides between success and a stack
    // fault.
    return PushInt(state, carousel->m_fadeSize) ? game::kScriptContinue : StackFault();
}

// (third value, height, width): the width and height as 16 bits, the third as it is.
const ScriptError& SetButtonParams(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                   Client&, ScriptState& state)
{
    std::int32_t third = 0, height = 0, width = 0;
    if (!PopInts(state, third, height, width))
        return StackFault();
    ui::PagedCarousel* carousel = AsPagedCarousel(component);
    if (!carousel)
        return NotPagedCarousel("cc_if_pagedcarousel_setbuttonparams");
    // Both sizes are narrowed to 16 bits, as with the fade size, while the third value keeps its
    // full range and sign.
    carousel->m_buttonWidth = static_cast<std::uint16_t>(width);
    carousel->m_buttonHeight = static_cast<std::uint16_t>(height);
    carousel->m_buttonParameter = third;
    // Marked once, after all three values are in place, so the layout is not worked out from a
    // mixture of old and new.
    carousel->MarkLayoutDirty();
    return game::kScriptContinue;
}

const ScriptError& GetButtonParams(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                   Client&, ScriptState& state)
{
    ui::PagedCarousel* carousel = AsPagedCarousel(component);
    if (!carousel)
        return NotPagedCarousel("cc_if_pagedcarousel_getbuttonparams");
    // Tested for all three values together, so a fault leaves none of them on the stack.
    if (state.m_intCount + 3 > ScriptState::kStackSize)
        return StackFault();
    // Width goes first and the third value ends on top, the order in which the setter pops them.
    PushInt(state, carousel->m_buttonWidth);
    PushInt(state, carousel->m_buttonHeight);
    PushInt(state, carousel->m_buttonParameter);
    return game::kScriptContinue;
}

// (allow input, scale, visibility, page spacing): the two sizes in thousandths.
const ScriptError& SetPagingParams(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                   Client&, ScriptState& state)
{
    std::int32_t allowInput = 0, scale = 0, visibility = 0, spacing = 0;
    if (!PopInts(state, allowInput, scale, visibility, spacing))
        return StackFault();
    ui::PagedCarousel* carousel = AsPagedCarousel(component);
    if (!carousel)
        return NotPagedCarousel("cc_if_pagedcarousel_setpagingparams");
    // Spacing is stored as given; only the visibility and the scale are divided.
    carousel->m_pageSpacing = spacing;
    // A script value of 250 becomes 0.25 and 1000 becomes 1.0. The division is done in float, so
    // the fraction is kept.
    carousel->m_sideVisibility = static_cast<float>(visibility) / 1000.0f;
    carousel->m_sideScale = static_cast<float>(scale) / 1000.0f;
    // Only exactly 1 allows input; 2 or -1 count as no.
    carousel->m_sideInput = allowInput == 1;
    carousel->MarkLayoutDirty();
    return game::kScriptContinue;
}

// The carousel (type code 15), or null; the cast confirms the code.
ui::Carousel* AsCarousel(const shared_ptr<ui::Component>& component)
{
    return component->GetType() == 15 ? dynamic_cast<ui::Carousel*>(component.Get()) : nullptr;
}

// The carousel commands share this refusal, which differs from the paged carousel's because the
// two are separate component kinds.
const ScriptError& NotCarousel(const char* name)
{
    return game::MakeScriptError("%s: attempting to call function on a non-carousel component", name);
}

// The index of the entry with id, or -1.
std::int32_t EntryIndexOf(const ui::Carousel& carousel, std::int32_t id)
{
    // A linear search that returns the position in m_entries, not the id. The adding commands
    // refuse an id already in use, so the first match is the one wanted.
    for (std::size_t i = 0; i < carousel.m_entries.size(); ++i)
        if (carousel.m_entries[i].id == id)
            return static_cast<std::int32_t>(i);
    return -1;
}

// Every entry replaced by one per enumeration entry (its key the id), texts or icons.
template <bool Icons>
const ScriptError& SetEntriesFromEnum(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                      Client&, ScriptState& state)
{
    // Static and constexpr so that the constant text tables below can refer to it; its value
    // follows the template argument.
    static constexpr const char* kName = Icons ? "cc_if_carousel_seticonentries" : "cc_if_carousel_settextentries";
    std::int32_t enumId = 0;
    if (!PopInt(state, enumId))
        return StackFault();
    ui::Carousel* carousel = AsCarousel(component);
    if (!carousel)
        return NotCarousel(kName);
    // The entries go only once the enumeration is known to fit.
    bool cleared = false;
    // Called before each entry is added but clears only the first time. For an enumeration of
    // three entries the steps are clear, add, add, add. If the enumeration is refused before the
    // first entry is visited, the old entries stay.
    const auto clearOnce = [&] {
        if (!cleared)
            carousel->ClearEntries();
        cleared = true;
    };
    const ScriptError* error = nullptr;
    // Chosen at compile time, so each instantiation contains only the visitor for its own kind of
    // value.
    if constexpr (Icons) {
        static constexpr EnumDatasourceTexts kTexts{
            kName, "%s: enum %d cannot be used as a carousel datasource (input must be INT and output must be GRAPHIC)"};
        error = VisitEnumGraphics(state, enumId, kTexts, [&](std::int32_t key, std::int32_t spriteId) {
            clearOnce();
            // The enumeration's key becomes the entry id, by which scripts later select or enable
            // the entry.
            carousel->AddIconEntry(key, spriteId);
        });
    } else {
        static constexpr EnumDatasourceTexts kTexts{
            kName, "%s: enum %d cannot be used as a carousel datasource (input must be INT and output must be STRING)"};
        error = VisitEnumTexts(state, enumId, kTexts, [&](std::int32_t key, std::string_view text) {
            clearOnce();
            // The visitor supplies only a view, so the characters are copied into a string that is
            // handed to the carousel.
            carousel->AddTextEntry(key, std::string(text));
        });
    }
    // A null pointer means the visit succeeded, so it has to be tested before it is dereferenced.
    if (error)
        return *error;
    // Matters for an enumeration without entries: the callback never ran, so the old entries are
    // removed here and the carousel ends up empty. After a visit that added entries it does
    // nothing.
    clearOnce();
    return game::kScriptContinue;
}

// Needs no arguments; a carousel that is already empty is not treated as a failure.
const ScriptError& ClearEntries(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&, Client&,
                                ScriptState&)
{
    ui::Carousel* carousel = AsCarousel(component);
    if (!carousel)
        return NotCarousel("cc_if_carousel_clearentries");
    carousel->ClearEntries();
    return game::kScriptContinue;
}

// Shared by the text and icon forms, which report a taken id in the same words.
const ScriptError& EntryExists(const char* name, std::int32_t id)
{
    return game::MakeScriptError("%s: entry ID %d already exists", name, id);
}

// (text, id)
const ScriptError& AddTextEntry(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&, Client&,
                                ScriptState& state)
{
    std::int32_t id = 0;
    std::string text;
    // The id is popped first, and if that fails the text is not popped at all.
    if (!PopInt(state, id) || !PopString(state, text))
        return StackFault();
    ui::Carousel* carousel = AsCarousel(component);
    if (!carousel)
        return NotCarousel("cc_if_carousel_addtextentry");
    // A false result is reported as a duplicate id. The text has been moved from by then, so it
    // must not be used in the failure path.
    if (!carousel->AddTextEntry(id, std::move(text)))
        return EntryExists("cc_if_carousel_addtextentry", id);
    return game::kScriptContinue;
}

// (sprite id, id)
const ScriptError& AddIconEntry(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&, Client&,
                                ScriptState& state)
{
    std::int32_t spriteId = 0, id = 0;
    if (!PopInts(state, spriteId, id))
        return StackFault();
    ui::Carousel* carousel = AsCarousel(component);
    if (!carousel)
        return NotCarousel("cc_if_carousel_addiconentry");
    // The id comes first here although the sprite id is popped first; both are plain integers, so
    // a swap would compile.
    if (!carousel->AddIconEntry(id, spriteId))
        return EntryExists("cc_if_carousel_addiconentry", id);
    return game::kScriptContinue;
}

// Used where a command cannot do its work without the entry; GetEntryEnabled answers 0 instead.
const ScriptError& MissingEntry(const char* name, std::int32_t id)
{
    return game::MakeScriptError("%s: entry ID %d does not exist", name, id);
}

// (enabled, id)
const ScriptError& SetEntryEnabled(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                   Client&, ScriptState& state)
{
    std::int32_t enabled = 0, id = 0;
    if (!PopInts(state, enabled, id))
        return StackFault();
    ui::Carousel* carousel = AsCarousel(component);
    if (!carousel)
        return NotCarousel("cc_if_carousel_setenabled");
    // Scripts name entries by id while the list is indexed by position, so the id is translated
    // first.
    const std::int32_t index = EntryIndexOf(*carousel, id);
    if (index < 0)
        return MissingEntry("cc_if_carousel_setenabled", id);
    // Normalised to 1 or 0, with only exactly 1 enabling the entry, so a script passing 2 disables
    // it.
    carousel->m_entries[static_cast<std::size_t>(index)].enabled = enabled == 1 ? 1 : 0;
    return game::kScriptContinue;
}

// (id): 0 for an id the carousel does not have.
const ScriptError& GetEntryEnabled(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                   Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    ui::Carousel* carousel = AsCarousel(component);
    if (!carousel)
        return NotCarousel("cc_if_carousel_getenabled");
    const std::int32_t index = EntryIndexOf(*carousel, id);
    // The index test must come first: it keeps -1 from being cast to a huge unsigned index.
    const bool enabled = index >= 0 && carousel->m_entries[static_cast<std::size_t>(index)].enabled != 0;
    return PushInt(state, enabled ? 1 : 0) ? game::kScriptContinue : StackFault();
}

// (animate, id): the display follows at once unless animated or already moving.
const ScriptError& SetSelectedEntry(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                    Client&, ScriptState& state)
{
    std::int32_t animate = 0, id = 0;
    if (!PopInts(state, animate, id))
        return StackFault();
    ui::Carousel* carousel = AsCarousel(component);
    if (!carousel)
        return NotCarousel("cc_if_carousel_setselected");
    const std::int32_t index = EntryIndexOf(*carousel, id);
    if (index < 0)
        return MissingEntry("cc_if_carousel_setselected", id);
    // Saved before the selection is overwritten, because the test below asks whether the display
    // had caught up with the old selection.
    const std::uint16_t previous = carousel->m_selected;
    carousel->m_selected = static_cast<std::uint16_t>(index);
    // With 2 both selected and displayed, choosing index 5 without animation sets both to 5. With
    // animation the displayed index stays 2 and only the selection moves. If the display was still
    // at 1 on its way to 2, it is left at 1 in either case.
    if (animate != 1 && carousel->m_displayed == previous)
        carousel->m_displayed = carousel->m_selected;
    return game::kScriptContinue;
}

const ScriptError& GetSelectedEntry(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                    Client&, ScriptState& state)
{
    ui::Carousel* carousel = AsCarousel(component);
    if (!carousel)
        return NotCarousel("cc_if_carousel_getselected");
    // An empty carousel is a failure and not a 0, since 0 could be the id of a real entry.
    if (carousel->m_entries.empty())
        return game::MakeScriptError("%s: attempting to call function on an empty carousel", "cc_if_carousel_getselected");
    const std::size_t selected = carousel->m_selected;
    // The selection is an index and may lie past the end of the list, for example 4 with three
    // entries; 0 is pushed then instead of reading outside it.
    const std::int32_t id = selected < carousel->m_entries.size() ? carousel->m_entries[selected].id : 0;
    return PushInt(state, id) ? game::kScriptContinue : StackFault();
}

// (height, width), both as 16 bits.
const ScriptError& SetButtonSize(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&, Client&,
                                 ScriptState& state)
{
    std::int32_t height = 0, width = 0;
    if (!PopInts(state, height, width))
        return StackFault();
    ui::Carousel* carousel = AsCarousel(component);
    if (!carousel)
        return NotCarousel("cc_if_carousel_setbuttonsize");
    // The button size is held in the arrow fields, and GetButtonSize reads the same two back.
    carousel->m_arrowWidth = static_cast<std::uint16_t>(width);
    carousel->m_arrowHeight = static_cast<std::uint16_t>(height);
    return game::kScriptContinue;
}

const ScriptError& GetButtonSize(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&, Client&,
                                 ScriptState& state)
{
    ui::Carousel* carousel = AsCarousel(component);
    if (!carousel)
        return NotCarousel("cc_if_carousel_getbuttonsize");
    // Checked for both values before either is pushed, as in GetButtonParams.
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    // Height ends on top, so the pair can be handed straight back to the setter.
    PushInt(state, carousel->m_arrowWidth);
    PushInt(state, carousel->m_arrowHeight);
    return game::kScriptContinue;
}

}  // namespace

// Joins three groups: the shared page commands instantiated with the types above, the paged
// carousel's sizing commands, and the carousel's entry commands.
void RegisterPagedCarouselCommands(CommandTable& table)
{
    RegisterInPlaceForms<&SetActivePage<CarouselPages>>(table, 2065, 1443);
    // The only page command that uses SelectedPageSource, since it alone also accepts plain paged
    // layers.
    RegisterInPlaceForms<&GetActivePage<SelectedPageSource>>(table, 1123, 1565);
    RegisterInPlaceForms<&SetPageEnabled<CarouselPages>>(table, 27, 990);
    RegisterInPlaceForms<&GetPageEnabled<CarouselPages>>(table, 57, 1425);
    RegisterInPlaceForms<&SetDynamicPageCount<CarouselPages>>(table, 1288, 2053);
    RegisterInPlaceForms<&GetPageCount<CarouselPages, false>>(table, 1458, 1928);
    RegisterInPlaceForms<&GetPageCount<CarouselPages, true>>(table, 468, 305);
    RegisterInPlaceForms<&SetFadeSize>(table, 381, 410);
    RegisterInPlaceForms<&GetFadeSize>(table, 983, 537);
    RegisterInPlaceForms<&SetButtonParams>(table, 244, 115);
    RegisterInPlaceForms<&GetButtonParams>(table, 347, 434);
    RegisterInPlaceForms<&SetPagingParams>(table, 1424, 1410);
    // One template gives both enumeration commands: false for texts, true for icons.
    RegisterInPlaceForms<&SetEntriesFromEnum<false>>(table, 508, 180);
    RegisterInPlaceForms<&SetEntriesFromEnum<true>>(table, 888, 78);
    RegisterInPlaceForms<&ClearEntries>(table, 878, 538);
    RegisterInPlaceForms<&AddTextEntry>(table, 836, 1448);
    RegisterInPlaceForms<&AddIconEntry>(table, 221, 1707);
    RegisterInPlaceForms<&SetEntryEnabled>(table, 1921, 2076);
    RegisterInPlaceForms<&GetEntryEnabled>(table, 1574, 1747);
    RegisterInPlaceForms<&SetSelectedEntry>(table, 1360, 1669);
    RegisterInPlaceForms<&GetSelectedEntry>(table, 1364, 1222);
    RegisterInPlaceForms<&SetButtonSize>(table, 610, 543);
    RegisterInPlaceForms<&GetButtonSize>(table, 1636, 2070);
}

}  // namespace kor::opcode
