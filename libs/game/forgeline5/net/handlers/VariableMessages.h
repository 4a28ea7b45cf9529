#pragma once

#include "core/Variant.h"
#include "game/forgeline5/net/Readers.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kor::net {

class ServerConnection;

// Where the variable and player-stat messages put what they read. The handlers decode and bound
// the fields; the sink applies them to the client's stores. Main thread.
class VariableMessageSink {
public:
    virtual ~VariableMessageSink() = default;

    // One more update to acknowledge (the counted messages, whether or not they change anything).
    virtual void CountUpdate() = 0;
    // A server-kept variable: a 32- or 64-bit integer, a varbit of one, a text.
    virtual void SetServerVar(std::int32_t id, const Variant& value) = 0;
    virtual void SetServerVarbit(std::int32_t varbitId, std::int32_t value) = 0;
    virtual void SetServerVarString(std::int32_t id, std::string_view text) = 0;
    // A variable of the local player's store.
    virtual void SetPlayerVar(std::int32_t id, const Variant& value) = 0;
    virtual void SetPlayerVarbit(std::int32_t varbitId, std::int32_t value) = 0;
    // Empties the local player's store; every watcher of its variables runs again.
    virtual void ClearPlayerVars() = 0;
    // The value type of a typed variable id; null without a definition.
    virtual const config::ValueTypeHandler* GetTypedVarType(std::int32_t id) = 0;
    // A typed variable or a player stat was written.
    virtual void OnTypedVarChanged(std::int32_t id) = 0;
    virtual void SetPlayerStat(std::int32_t index, std::uint32_t experience, std::int32_t currentLevel) = 0;
};

// The client-side values these messages own: the typed variable map (absent until a message makes
// it) and the list of server values with how many of them were read.
struct VariableMessageState {
    std::optional<std::unordered_map<std::int32_t, Variant>> typedVars;
    std::vector<Variant> serverValues;
    std::size_t serverValuesRead = 0;
};

// Attaches the handlers of the variable and player-stat messages. A payload too short for its
// fields, or a typed variable without a definition, is dropped (malformed) without a change.
// sink and state must outlive the connection's use of the handlers.
void AttachVariableHandlers(ServerConnection& server, VariableMessageSink& sink, VariableMessageState& state);

}  // namespace kor::net
