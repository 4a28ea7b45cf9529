// The paged layers' page commands: the active page, page counts, a page's label, icon and enabled
// flag (one at a time or from an enumeration), and the header of tabs made for a layer.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/DynamicComponentRoutines.h"
#include "sk2client/commands/opcodes/EnumDatasource.h"
#include "sk2client/commands/opcodes/PagedCommands.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/Component.h"
#include "ui/components/PagedLayer.h"
#include "ui/components/StylesheetRegistry.h"

#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Script command bodies that read or change the pages of a paged layer, plus one that builds a tab
// header for it. Each body written out here pops its arguments, checks that the component is a
// paged layer, and then changes pages or creates the header. The other bodies are shared templates
// instantiated with LayerPages, which supplies the type code, the error texts and the Accept
// check. A failed type check returns a script error before any page is touched.
// RegisterPagedLayerCommands ties the bodies to their opcodes and has to run before the table can
// dispatch them.
struct LayerPages {
    static constexpr std::uint8_t kType = ui::PagedLayer::kTypeCode;
    static constexpr bool kHeaders = true;
    static constexpr const char* kName = "cc_if_pagedlayer";
    static constexpr const char* kNotTarget = "%s: attempting to call function on a non-paged layer component";
    static constexpr const char* kNoAncestor =
        "%s: attempting to call function on a non-paged layer component that also does not have a paged layer parent";
    static constexpr const char* kTooManyPages =
        "%s: cannot set paged layer's number of dynamic pages to %d - can only contain up to %d dynamic pages";
    static ui::PagedLayer* Accept(ui::Component* component) { return AsPagedOfType(component, kType); }
};

// A page's label (label, page) or icon (sprite id, page).
const ScriptError& SetPageLabel(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&, Client&,
                                ScriptState& state)
{
    std::int32_t page = 0;
    std::string label;
    // The page is popped first because it was pushed last. A failed first pop skips the second,
    // and nothing has been changed by then.
    if (!PopInt(state, page) || !PopString(state, label))
        return StackFault();
    ui::PagedLayer* layer = AsPagedOfType(component.Get(), LayerPages::kType);
    if (!layer)
        return game::MakeScriptError(LayerPages::kNotTarget, "cc_if_pagedlayer_setpagelabel");
    // A number without a page gives null here and is reported as an error, while SetPagesFromEnum
    // passes over such a number in silence.
    ui::Page* target = PageAt(*layer, page);
    if (!target)
        return PageOutOfRange("cc_if_pagedlayer_setpagelabel", page, *layer);
    target->m_label = std::move(label);
    return game::kScriptContinue;
}

// Both arguments are ints, so one PopInts call takes them. A stack fault, a wrong component type
// and a page number the layer lacks each leave the old icon in place.
const ScriptError& SetPageIcon(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&, Client&,
                               ScriptState& state)
{
    std::int32_t spriteId = 0, page = 0;
    if (!PopInts(state, spriteId, page))
        return StackFault();
    ui::PagedLayer* layer = AsPagedOfType(component.Get(), LayerPages::kType);
    if (!layer)
        return game::MakeScriptError(LayerPages::kNotTarget, "cc_if_pagedlayer_setpageicon");
    ui::Page* target = PageAt(*layer, page);
    if (!target)
        return PageOutOfRange("cc_if_pagedlayer_setpageicon", page, *layer);
    target->m_iconId = spriteId;
    return game::kScriptContinue;
}

// Labels or icons from an enumeration: each key that names a page sets it; other keys are ignored.
template <bool Icons>
const ScriptError& SetPagesFromEnum(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                    Client&, ScriptState& state)
{
    static constexpr const char* kName = Icons ? "cc_if_pagedlayer_setpageicons" : "cc_if_pagedlayer_setpagelabels";
    std::int32_t enumId = 0;
    if (!PopInt(state, enumId))
        return StackFault();
    ui::PagedLayer* layer = AsPagedOfType(component.Get(), LayerPages::kType);
    if (!layer)
        return game::MakeScriptError("%s: attempting to call function on a non-paged layer object", kName);
    // The texts name the paged carousel's datasource, as the layer's commands always have.
    const ScriptError* error = nullptr;
    // Each instantiation compiles just one branch: true visits an enum of graphics and sets
    // m_iconId, false visits an enum of strings and sets m_label. A null error after the visit
    // means success.
    if constexpr (Icons) {
        static constexpr EnumDatasourceTexts kTexts{
            kName, "%s: enum %d cannot be used as a paged carousel datasource (input must be INT and output must be "
                   "GRAPHIC)"};
        error = VisitEnumGraphics(state, enumId, kTexts, [layer](std::int32_t key, std::int32_t spriteId) {
            if (ui::Page* page = PageAt(*layer, key))
                page->m_iconId = spriteId;
        });
    } else {
        static constexpr EnumDatasourceTexts kTexts{
            kName, "%s: enum %d cannot be used as a paged carousel datasource (input must be INT and output must be "
                   "STRING)"};
        error = VisitEnumTexts(state, enumId, kTexts, [layer](std::int32_t key, std::string_view text) {
            // The key is used as the page number as it stands. On a layer without a page 7, an
            // entry for key 7 changes nothing and the visit goes on.
            if (ui::Page* page = PageAt(*layer, key))
                page->m_label = std::string(text);
        });
    }
    return error ? *error : game::kScriptContinue;
}

// cc_if_pagedlayer_createheader (sub id, category): a header of tabs for the layer, made as a
// dynamic sibling of it; the header becomes the active component.
const ScriptError& CreateHeader(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>& owner,
                                Client&, ScriptState& state)
{
    static constexpr const char* kName = "cc_if_pagedlayer_createheader";
    std::int32_t subId = 0, category = 0;
    if (!PopInts(state, subId, category))
        return StackFault();
    ui::PagedLayer* layer = AsPagedOfType(component.Get(), LayerPages::kType);
    if (!layer)
        return game::MakeScriptError("%s: attempting to create a header for a non-paged layer %sactive-component",
                                     kName, SlotPrefix(state));
    // A negative result marks a category and sub id that cannot form one id. It is tested before
    // creation, so nothing has been made when the error returns.
    const std::int32_t combined = CombineDynamicId(category, subId);
    if (combined < 0)
        return game::MakeScriptError(
            "%s: attempting to create a header for %sactive-component with an out of range event or dynamic ID", kName,
            SlotPrefix(state));
    // The header goes under the layer's own parent, so a layer whose parent is gone has no place
    // for it. A parent that is itself a paged layer is refused as well.
    const shared_ptr<ui::Component> parent = LiveParentOf(*component);
    if (!parent || parent->GetType() == ui::PagedLayer::kTypeCode)
        return game::MakeScriptError("%s: cannot create a header for %sactive-component as it has an invalid parent "
                                     "component",
                                     kName, SlotPrefix(state));
    constexpr std::int32_t kHeaderTypeByte = 19;
    shared_ptr<ui::Component> made;
    const ScriptError& result = CreateDynamicComponent(owner, parent, kHeaderTypeByte, combined, state, kName, &made);
    if (result.code != ScriptError::kContinue)
        return result;
    // A stand-in class for the type byte links nothing.
    if (auto* header = dynamic_cast<ui::PagedLayerHeader*>(made.Get())) {
        // Creation has already moved the active slot to the header, yet component still holds the
        // layer, since it is a counted copy and not the slot itself. The raw layer pointer stays
        // usable for the same reason.
        header->m_linkedLayer = component;
        header->m_stylesheetId = layer->m_stylesheetId;
        // Here -1 means the layer has no stylesheet. The header keeps the id even when the lookup
        // finds no sheet; only ApplyStyle is left out.
        if (layer->m_stylesheetId != -1)
            if (const ui::Stylesheet* sheet = ui::FindStylesheet(ui::GetStylesheets(), layer->m_stylesheetId))
                header->ApplyStyle(*sheet);
        // The tabs are synced last, with the link and the style already on the header.
        header->SyncTabs(*layer);
    }
    return game::kScriptContinue;
}

}  // namespace

void RegisterPagedLayerCommands(CommandTable& table)
{
    // Nothing in a body knows its opcode, and the bodies written out above share one signature, so
    // a swapped number still compiles and runs the wrong command.
    RegisterInPlaceForms<&SetActivePage<LayerPages>>(table, 1181, 315);
    RegisterInPlaceForms<&GetActivePage<LayerPages>>(table, 998, 1725);
    RegisterInPlaceForms<&SetDynamicPageCount<LayerPages>>(table, 1278, 1481);
    RegisterInPlaceForms<&GetPageCount<LayerPages, false>>(table, 722, 729);
    RegisterInPlaceForms<&GetPageCount<LayerPages, true>>(table, 1865, 1959);
    RegisterInPlaceForms<&SetPagesFromEnum<true>>(table, 561, 157);
    RegisterInPlaceForms<&SetPagesFromEnum<false>>(table, 885, 209);
    RegisterInPlaceForms<&SetPageLabel>(table, 926, 2121);
    RegisterInPlaceForms<&SetPageIcon>(table, 1127, 760);
    RegisterInPlaceForms<&SetPageEnabled<LayerPages>>(table, 841, 1385);
    RegisterInPlaceForms<&GetPageEnabled<LayerPages>>(table, 957, 1175);
    // Creation replaces the active slot: the form hands the body counted copies.
    Register(table, 1654, &ByIdForm<&CreateHeader>);
    Register(table, 1095, &ActiveForm<&CreateHeader>);
}

}  // namespace kor::opcode
