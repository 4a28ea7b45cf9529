#pragma once

#include <cstdint>
#include <unordered_map>

namespace kor::ui {

class Component;
class InterfaceRegistry;

// What a component offers and reports (the event mask: options 1-10 in bits 1-10, target bits 11-17,
// drag depth 18-20, drop target 21, targetable 22, window-bounded drag 23, reports its value 24) and
// its parameter.
struct ComponentEvents {
    std::int32_t mask = 0;
    std::int32_t param = -1;

    bool IsDefault() const { return mask == 0 && param == -1; }
    friend bool operator==(const ComponentEvents&, const ComponentEvents&) = default;
};

// The server's overrides of the components' event records, by packed id and sub-index (-1 for the
// component itself), kept until the interface holding the component closes. Main thread.
class ComponentEventTable {
public:
    // Stores mask (paramMode false) or param (paramMode true) for sub-indices first..last of packedId;
    // the other half comes from an existing override, else (sub-index -1) from the component's own
    // record, else it is the default's (mask 0, param -1). Nothing when last < first.
    void Set(InterfaceRegistry& components, std::int32_t packedId, std::int32_t first, std::int32_t last,
             std::int32_t mask, std::int32_t param, bool paramMode);
    // The override of component, else its own record (the default record when it is {0, -1}). A
    // copy: the component's own record lives in two of its fields.
    ComponentEvents Find(const Component& component) const;
    // Drops the overrides of every component of interfaceId.
    void ClearInterface(std::int32_t interfaceId);

    std::size_t Size() const { return m_table.size(); }

private:
    std::unordered_map<std::int32_t, std::unordered_map<std::int32_t, ComponentEvents>> m_table;
};

// The record a component carries from its definition.
ComponentEvents OwnComponentEvents(const Component& component);

}  // namespace kor::ui
