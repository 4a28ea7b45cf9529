#pragma once

#include "core/Variant.h"

#include <cstdint>
#include <span>

namespace kor::net {

class ServerConnection;

// The view values of an item that a model component shows: first and second angle and zoom, then
// first and second offset and third angle. The defaults are those of an item without a record.
struct ItemViewValues {
    std::int32_t angle1 = 0;
    std::int32_t angle2 = 0;
    std::int32_t zoom = 2000;
    std::int32_t offset1 = 0;
    std::int32_t offset2 = 0;
    std::int32_t angle3 = 0;
};

// Where the component property messages put what they read. Main thread.
class ComponentMessageSink {
public:
    // Kinds of the property records, by the property they name.
    static constexpr std::int32_t kText = 3;
    static constexpr std::int32_t kModelSource = 4;
    static constexpr std::int32_t kAnimation = 5;
    static constexpr std::int32_t kColour = 6;
    static constexpr std::int32_t kHidden = 7;
    static constexpr std::int32_t kModelAngles = 8;
    static constexpr std::int32_t kShownObject = 9;
    static constexpr std::int32_t kModelOffsets = 10;
    static constexpr std::int32_t kPosition = 11;
    static constexpr std::int32_t kScroll = 12;
    static constexpr std::int32_t kGraphicId = 13;
    static constexpr std::int32_t kTextFlags = 15;
    static constexpr std::int32_t kGraphicFlag = 20;
    static constexpr std::int32_t kTextFlag = 21;
    static constexpr std::int32_t kShownObjectLong = 22;

    virtual ~ComponentMessageSink() = default;

    // One more update to acknowledge.
    virtual void CountUpdate() = 0;
    // A server value of a property of the component (interface id << 16 | index): the record of
    // (kind, component) gets values in its first slots, the others keep theirs.
    virtual void SetProperty(std::int32_t kind, std::int32_t component, std::span<const Variant> values) = 0;
    virtual void SetRecolour(std::int32_t component, std::int32_t slot, std::int32_t first, std::int32_t second) = 0;
    virtual void SetRetexture(std::int32_t component, std::int32_t slot, std::int32_t first, std::int32_t second) = 0;
    // The local player's index (the model source of the player's own head and model).
    virtual std::int32_t GetLocalPlayerIndex() = 0;
    // The item's view values; the defaults while the definitions are not ready or for an unknown id.
    virtual ItemViewValues GetItemView(std::int32_t itemId) = 0;
    // The value a loaded graphic component keeps beside its graphic; nothing for any other target.
    virtual void SetGraphicValue(std::int32_t component, std::int32_t value) = 0;
};

// Attaches the handlers of the component property messages (all counted). A payload too short for
// its fields is dropped (malformed) without a change. sink must outlive the handlers' use.
void AttachComponentHandlers(ServerConnection& server, ComponentMessageSink& sink);

}  // namespace kor::net
