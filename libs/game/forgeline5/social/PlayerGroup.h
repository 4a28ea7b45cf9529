#pragma once

#include "core/SharedPtr.h"
#include "core/Variant.h"
#include "game/forgeline5/config/StatLevels.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/net/Readers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kor::config {
class VarBitType;
}
namespace kor::net {
class Buffer;
class ServerConnection;
}

namespace kor::game {

class ChangeTracker;

// What the player group's records are read with: the stats (one level entry per stat; their values
// count in tenths), the value types of the group domain (9) and the member domain (5), and the
// varbits of the group domain.
struct PlayerGroupDefinitions {
    static constexpr std::int32_t kGroupDomain = 9;
    static constexpr std::int32_t kMemberDomain = 5;

    std::span<const config::LevelTables::Entry> stats;
    net::VarTypeLookup groupTypes;
    net::VarTypeLookup memberTypes;
    std::function<shared_ptr<config::VarBitType>(std::int32_t id)> groupVarbits;
};

using VariableMap = std::unordered_map<std::int32_t, Variant>;

struct PlayerGroupMember {
    std::string displayName;
    bool flag = false;
    bool worldFlag = false;
    std::vector<Stat> stats;
    std::int32_t world = 0;
    std::int32_t rank = 0;
    std::int32_t status = 0;
    std::int32_t lastByte = 0;
    VariableMap sameWorldVariables;
    VariableMap memberVariables;

    // Every stat at value 0, with the level that gives.
    void ResetStats(const PlayerGroupDefinitions& definitions);
    // A member record; more stat values than stats stop it after the count (the rest default).
    void Decode(net::Buffer& reader, bool withName, const PlayerGroupDefinitions& definitions);
};

// The group the server puts the player in. Its variables are the store scripts bind for domain 9.
// Main thread.
class PlayerGroup {
public:
    // A group record; a version above 1 leaves the group at its defaults.
    static std::unique_ptr<PlayerGroup> Decode(net::Buffer& reader, const PlayerGroupDefinitions& definitions);

    std::uint64_t id = 0;
    std::string name;
    bool flag = false;
    std::int32_t value16 = 0;
    std::uint32_t updateCounter = 0;
    std::uint32_t value32 = 0;
    std::uint64_t value64 = 0;
    std::vector<PlayerGroupMember> members;
    std::vector<std::string> texts;
    PlainVarStore variables;
    std::int32_t owner = -1;

    // The first member of the highest rank; -1 without members.
    void UpdateOwner();
};

class PlayerGroupOp {
public:
    virtual ~PlayerGroupOp() = default;
    virtual void Decode(net::Buffer& reader, const PlayerGroupDefinitions& definitions) = 0;
    virtual void Apply(PlayerGroup& group, const PlayerGroupDefinitions& definitions) = 0;
};

// A numbered batch of operations: kinds 1 to 14 until a 0 byte; any other kind ends the list.
struct PlayerGroupDelta {
    std::uint32_t counter = 0;
    std::vector<std::unique_ptr<PlayerGroupOp>> operations;

    static PlayerGroupDelta Decode(net::Buffer& reader, const PlayerGroupDefinitions& definitions);
    // Applies in order when the counter matches, then counts the batch; true when applied.
    bool ApplyTo(PlayerGroup& group, const PlayerGroupDefinitions& definitions) const;
};

// What the player group messages need of the client. Main thread.
class PlayerGroupSink {
public:
    virtual ~PlayerGroupSink() = default;
    // Null: the client has no group.
    virtual PlayerGroup* GetGroup() = 0;
    // Null removes the group.
    virtual void SetGroup(std::unique_ptr<PlayerGroup> group) = 0;
    virtual const PlayerGroupDefinitions& GetDefinitions() = 0;
    virtual ChangeTracker* GetTracker() = 0;
};

// Attaches the handlers of the group (128), its numbered batches (142) and a member's same-world
// variables (158). Member and text indexes at or beyond their lists are ignored; 142 and 158
// without a group answer malformed. A payload too short for its fields is dropped as malformed.
void AttachPlayerGroupHandlers(net::ServerConnection& server, std::shared_ptr<PlayerGroupSink> sink);

}  // namespace kor::game
