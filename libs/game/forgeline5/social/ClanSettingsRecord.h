#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/script/ScriptVarStores.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::game {

struct ClanSettingsMember {
    std::string name;
    std::int32_t rank = 0;
    std::uint32_t bits = 0;
    std::int32_t value = 0;
    bool flag = false;
};

// The settings of one clan: decoded from its full record, changed by numbered updates; its
// variables are the read-only store scripts bind for domain 7. Main thread.
class ClanSettingsRecord final : public ClanSettings {
public:
    static constexpr std::int32_t kSeparateSlot = 255;
    static constexpr std::int32_t kOwnerRank = 126;
    static constexpr std::int32_t kDeputyRank = 125;
    // Versions 1 to 3 count minutes from 2002-02-27: 11,745 days later than 1970-01-01.
    static constexpr std::uint32_t kOldEpochMinutes = 11745u * 1440u;

    // The full record after the slot byte. A bad version or flags byte leaves the object empty.
    static shared_ptr<ClanSettingsRecord> Decode(io::ByteReader& reader, std::int32_t slotByte);

    std::int32_t slotByte = 0;
    std::uint64_t updateNumber = 0;
    std::string name;
    std::uint32_t time = 0;  // minutes since 1970; 0 none
    std::uint32_t value = 0;
    bool flagA = false;
    bool flagB = false;
    std::int32_t small1 = 0;
    std::int32_t small2 = 0;
    std::int32_t small3 = 0;
    std::vector<ClanSettingsMember> members;
    std::int32_t owner = -1;
    std::int32_t deputy = -1;
    std::vector<std::string> bannedNames;

    // Owner: the first member of the highest rank, whose rank becomes 126; deputy: the first other
    // member of rank 125.
    void UpdateOwnerAndDeputy();
    // The member position at a place of the lower-cased name order; -1 outside it.
    std::int32_t SortedSlot(std::int32_t position);
    std::int32_t FindMember(std::string_view wanted) const;
    void DropSortedView() { m_sorted.clear(); }

private:
    std::vector<std::pair<std::string, std::int32_t>> m_sorted;
};

// Bits low..high of word replaced by value (cut to the field); high 31 reaches the top bit.
std::uint32_t WriteClanBits(std::uint32_t word, std::uint32_t value, std::uint32_t low, std::uint32_t high);

class ClanSettingsOp {
public:
    virtual ~ClanSettingsOp() = default;
    // Reads the fields after the kind byte; false for a void operation (dropped).
    virtual bool Decode(io::ByteReader& reader) = 0;
    virtual void Apply(ClanSettingsRecord& settings) = 0;
};

struct ClanSettingsDelta {
    std::uint64_t updateNumber = 0;
    std::vector<std::unique_ptr<ClanSettingsOp>> operations;

    static ClanSettingsDelta Decode(io::ByteReader& reader);
    // Applies the operations in order when the numbers agree, then counts the update. True when
    // applied.
    bool ApplyTo(ClanSettingsRecord& settings) const;
};

}  // namespace kor::game
