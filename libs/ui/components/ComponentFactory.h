#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kor::ui {

class Component;
class ComponentClient;
class InterfaceHost;

// What the factory hands to the classes' creators: the interface manager's layout and drawing
// interface and the client (both opaque here; either may be null in tools and tests).
struct ComponentEnvironment {
    InterfaceHost* layoutHost = nullptr;
    ComponentClient* client = nullptr;
};

// Makes one component of a class; the empty handle when no slot can be made.
using ComponentCreator = kor::shared_ptr<Component> (*)(const ComponentEnvironment& environment);
// Runs after a world-map view was made (it installs a fresh world-map state in the client's map).
using WorldMapViewHook = void (*)(const ComponentEnvironment& environment, Component& view);

// One row of the class table by type byte.
struct ComponentClassInfo {
    std::uint8_t typeByte;
    std::string_view name;
    std::uint8_t typeCode;        // what slot 1 returns
    std::uint32_t firstPoolSlots; // slot count of the class's first pool; 0 for single allocations
    std::uint8_t factoryFlags;    // flag bits the factory sets besides the constructor's
};

// One row of the content-kind table, tested before the type byte.
struct ContentKindInfo {
    std::int32_t contentKind;
    std::int16_t requiredTypeByte;  // -1: any type byte
    std::string_view name;
    std::uint8_t typeCode;
    std::int32_t reportedKind;      // what slot 2 returns
    std::uint8_t factoryFlags;
};

// The class tables. Type bytes 1, 2, 7, 8, 25 and 29 to 127 name no class.
std::span<const ComponentClassInfo> ComponentClasses();
std::span<const ContentKindInfo> ContentKindClasses();

// The row of typeByte, or null when it names no class.
const ComponentClassInfo* FindComponentClass(std::uint8_t typeByte);
// The row of contentKind whose required type byte matches typeByte (any for 1405), or null.
const ContentKindInfo* FindContentKindClass(std::int32_t contentKind, std::uint8_t typeByte);

// Type code of the class of typeByte; 0 for type bytes without a class.
std::uint8_t TypeByteToTypeCode(std::uint8_t typeByte);

// A new component for a record's type byte (bits 0 to 6) and content kind: a content-kind class
// whose required type byte matches comes first, else the class of the type byte (a content kind
// whose type byte does not match is ignored). The empty handle when the type byte names no class or
// its class is not registered. Sets the table's flag bits on the new component. Main thread.
kor::shared_ptr<Component> CreateComponent(const ComponentEnvironment& environment, std::uint8_t typeByte,
                                           std::int32_t contentKind);

// Registration of the classes' creators, done by each class's code at start-up on the main thread
// before interfaces load (the layer is registered from the start). Returns the previous creator; a
// type byte or content kind outside the tables is a programmer error.
ComponentCreator RegisterComponentClass(std::uint8_t typeByte, ComponentCreator creator);
ComponentCreator RegisterContentKindClass(std::int32_t contentKind, ComponentCreator creator);
WorldMapViewHook SetWorldMapViewHook(WorldMapViewHook hook);

// The layer's creator: a pooled kor::ui::Layer with the environment's host.
kor::shared_ptr<Component> CreateLayer(const ComponentEnvironment& environment);

}  // namespace kor::ui
