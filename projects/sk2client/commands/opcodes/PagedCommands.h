#pragma once

// The page commands paged layers and paged carousels share, written once over a kind that names the
// classes a command takes and its refusals.
#include "core/SharedPtr.h"
#include "game/forgeline5/script/ScriptError.h"
#include "game/forgeline5/script/ScriptState.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/Component.h"
#include "ui/components/PagedLayer.h"

#include <cstdint>

namespace kor {
class Client;
}  // namespace kor

namespace kor::opcode {

// The component as a paged layer of typeCode (a paged carousel is one too), or null. The cast
// confirms the code, so a stand-in with a borrowed code is none.
inline ui::PagedLayer* AsPagedOfType(ui::Component* component, std::uint8_t typeCode)
{
    return component && component->GetType() == typeCode ? dynamic_cast<ui::PagedLayer*>(component) : nullptr;
}

inline const game::ScriptError& PageOutOfRange(const char* name, std::int32_t page, const ui::PagedLayer& layer)
{
    return game::MakeScriptError("%s: attempting to index out of range page %d - expected [0;%u[", name, page,
                                 static_cast<unsigned>(layer.GetPageCount()));
}

// The page a command names, compared signed with the page count; null past it.
inline ui::Page* PageAt(ui::PagedLayer& layer, std::int32_t page)
{
    return page >= 0 ? layer.GetPage(static_cast<std::size_t>(page)) : nullptr;
}

// What a set- or get-active command works on: a linked header's layer (when the kind has headers),
// the component itself, or with the search flag 1 the nearest ancestor of the kind (a dynamic
// component carries the flag; a static one has 0). Null with the failure in error.
template <class Kind>
ui::PagedLayer* FindPagedTarget(const shared_ptr<ui::Component>& component, std::int32_t searchFlag,
                                shared_ptr<ui::Component>& holder, const game::ScriptError*& error)
{
    if (Kind::kHeaders && component->GetType() == ui::PagedLayerHeader::kTypeCode) {
        if (auto* header = dynamic_cast<ui::PagedLayerHeader*>(component.Get())) {
            holder = header->m_linkedLayer.Lock();
            if (ui::PagedLayer* linked = Kind::Accept(holder.Get()))
                return linked;
            // The header's layer has gone: there is no paged layer to act on.
            error = &game::MakeScriptError(Kind::kNotTarget, Kind::kName);
            return nullptr;
        }
    }
    if (ui::PagedLayer* own = Kind::Accept(component.Get()))
        return own;
    if (searchFlag != 1) {
        error = &game::MakeScriptError(Kind::kNotTarget, Kind::kName);
        return nullptr;
    }
    for (holder = component->m_parent.Lock(); holder; holder = holder->m_parent.Lock())
        if (ui::PagedLayer* found = Kind::Accept(holder.Get()))
            return found;
    error = &game::MakeScriptError(Kind::kNoAncestor, Kind::kName);
    return nullptr;
}

// Pops the search flag a dynamic component carries on top of its arguments, then finds the target;
// null with the failure in error.
template <class Kind>
ui::PagedLayer* PopPagedTarget(const shared_ptr<ui::Component>& component, game::ScriptState& state,
                               shared_ptr<ui::Component>& holder, const game::ScriptError*& error)
{
    std::int32_t flag = 0;
    if (component->m_subIndex != 0xffff && !PopInt(state, flag)) {
        error = &StackFault();
        return nullptr;
    }
    return FindPagedTarget<Kind>(component, flag, holder, error);
}

// Set active (page; a dynamic component pops its search flag first): only the low 8 bits of the
// page are passed on.
template <class Kind>
const game::ScriptError& SetActivePage(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                       Client&, game::ScriptState& state)
{
    shared_ptr<ui::Component> holder;
    const game::ScriptError* error = nullptr;
    ui::PagedLayer* layer = PopPagedTarget<Kind>(component, state, holder, error);
    std::int32_t page = 0;
    if (!layer)
        return *error;
    if (!PopInt(state, page))
        return StackFault();
    if (!layer->SetActivePage(static_cast<std::uint8_t>(page)))
        return PageOutOfRange(Kind::kName, page, *layer);
    return game::kScriptContinue;
}

template <class Kind>
const game::ScriptError& GetActivePage(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                       Client&, game::ScriptState& state)
{
    shared_ptr<ui::Component> holder;
    const game::ScriptError* error = nullptr;
    ui::PagedLayer* layer = PopPagedTarget<Kind>(component, state, holder, error);
    if (!layer)
        return *error;
    return PushInt(state, layer->m_activePage) ? game::kScriptContinue : StackFault();
}

// A page's enabled flag (enabled, page): 1 enables, any other value disables.
template <class Kind>
const game::ScriptError& SetPageEnabled(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                        Client&, game::ScriptState& state)
{
    std::int32_t enabled = 0, page = 0;
    if (!PopInts(state, enabled, page))
        return StackFault();
    ui::PagedLayer* layer = AsPagedOfType(component.Get(), Kind::kType);
    if (!layer)
        return game::MakeScriptError(Kind::kNotTarget, Kind::kName);
    ui::Page* target = PageAt(*layer, page);
    if (!target)
        return PageOutOfRange(Kind::kName, page, *layer);
    target->m_enabled = enabled == 1;
    return game::kScriptContinue;
}

template <class Kind>
const game::ScriptError& GetPageEnabled(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                        Client&, game::ScriptState& state)
{
    std::int32_t page = 0;
    if (!PopInt(state, page))
        return StackFault();
    ui::PagedLayer* layer = AsPagedOfType(component.Get(), Kind::kType);
    if (!layer)
        return game::MakeScriptError(Kind::kNotTarget, Kind::kName);
    const ui::Page* target = PageAt(*layer, page);
    if (!target)
        return PageOutOfRange(Kind::kName, page, *layer);
    return PushInt(state, target->m_enabled ? 1 : 0) ? game::kScriptContinue : StackFault();
}

// The dynamic page count (count, low 8 bits): refused when the static pages and it pass 255.
template <class Kind>
const game::ScriptError& SetDynamicPageCount(const shared_ptr<ui::Component>& component,
                                             const shared_ptr<ui::Interface>&, Client&, game::ScriptState& state)
{
    std::int32_t count = 0;
    if (!PopInt(state, count))
        return StackFault();
    ui::PagedLayer* layer = AsPagedOfType(component.Get(), Kind::kType);
    if (!layer)
        return game::MakeScriptError(Kind::kNotTarget, Kind::kName);
    if (!layer->SetDynamicPageCount(static_cast<std::uint8_t>(count)))
        return game::MakeScriptError(Kind::kTooManyPages, Kind::kName, count,
                                     static_cast<std::int32_t>(ui::PagedLayer::kMaxPages) - layer->m_staticPageCount);
    return game::kScriptContinue;
}

// The dynamic page count ((pages - static pages) mod 256) or the static one.
template <class Kind, bool Static>
const game::ScriptError& GetPageCount(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                      Client&, game::ScriptState& state)
{
    ui::PagedLayer* layer = AsPagedOfType(component.Get(), Kind::kType);
    if (!layer)
        return game::MakeScriptError(Kind::kNotTarget, Kind::kName);
    const std::int32_t count =
        Static ? layer->m_staticPageCount
               : static_cast<std::uint8_t>(layer->GetPageCount() - layer->m_staticPageCount);
    return PushInt(state, count) ? game::kScriptContinue : StackFault();
}

}  // namespace kor::opcode
