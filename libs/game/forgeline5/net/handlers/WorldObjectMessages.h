#pragma once

#include "core/io/ByteReader.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kor::net {

class ServerConnection;

// The four overridable states of a tagged world object.
enum class ObjectOverride : std::uint8_t { Visibility, Enable, C, D };

// Where the world object and environment messages put what they read. The handlers decode and bound
// the fields; the sink finds the tagged objects of the loaded world (none without a world: the
// message then changes nothing). Main thread.
class WorldObjectMessageSink {
public:
    virtual ~WorldObjectMessageSink() = default;

    // value: nothing clears the override (the definition decides again), else sets it to 0 or 1.
    // recompute: the derived values follow (only the visibility and enable states ever do).
    virtual void SetObjectOverride(std::int32_t tag, ObjectOverride which, std::optional<std::uint8_t> value,
                                   bool recompute) = 0;
    // Nothing clears the scale override.
    virtual void SetObjectScale(std::int32_t tag, std::optional<float> scale) = 0;
    // Fades start now and end after the given client ticks; a 32-bit target of -1 is the object's
    // default value.
    virtual void FadeObjectValue(std::int32_t tag, std::int32_t target, std::int32_t ticks) = 0;
    virtual void FadeObjectFloat(std::int32_t tag, float target, std::int32_t ticks) = 0;
    // An environment settings record as the world holder's override; false when the body is
    // shorter than the record announces (then nothing changed).
    virtual bool SetEnvironmentOverride(io::ByteReader& body) = 0;
};

// The client's tick length: a duration in milliseconds lasts its ceiling in ticks.
inline constexpr std::int32_t kClientTickMs = 20;

// Attaches the handlers of the world object and environment messages; the handlers share the sink.
// A payload too short for its fields, or an environment record cut short, is dropped (malformed)
// without a change.
void AttachWorldObjectHandlers(ServerConnection& server, std::shared_ptr<WorldObjectMessageSink> sink);

}  // namespace kor::net
