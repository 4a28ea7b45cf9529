#pragma once

#include "core/SharedPtr.h"

#include <cstdint>

namespace kor::ui {

class Component;
class Interface;
class InterfaceList;

// The reference a script state holds for its active component: the component and its interface, so
// the interface stays loaded while the reference lives. Main thread.
struct ComponentRef {
    kor::shared_ptr<Component> component;
    kor::shared_ptr<Interface> iface;

    // Binds the dynamic child subIndex of the container packedId; false (and both handles cleared)
    // when there is none.
    bool Set(InterfaceList& list, std::int32_t packedId, std::uint16_t subIndex);
    // Binds the static component packedId (-1: none); false (and both cleared) when there is none.
    bool SetInterface(InterfaceList& list, std::int32_t packedId);
    void Clear();

private:
    bool Bind(InterfaceList& list, std::int32_t packedId, kor::shared_ptr<Component> found);
};

}  // namespace kor::ui
