#pragma once

#include "core/SharedPtr.h"

#include <cstdint>

namespace kor::ui {

class Component;
class Interface;

// The loaded interfaces as components see them; implemented by the interface manager. Main thread.
class InterfaceList {
public:
    virtual ~InterfaceList() = default;

    // The interface with id, or the empty handle when it is not loaded.
    virtual kor::shared_ptr<Interface> GetInterface(std::int32_t interfaceId) = 0;
    // The dynamic child with subIndex of the container at packedId (interface packedId >> 16, component
    // packedId & 0xffff); the empty handle when any step is missing or the component is no container.
    virtual kor::shared_ptr<Component> GetComponent(std::int32_t packedId, std::uint16_t subIndex) = 0;
};

}  // namespace kor::ui
