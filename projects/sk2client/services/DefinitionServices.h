#pragma once

#include "sk2client/services/PartFactory.h"

#include <cstdint>
#include <span>

namespace kor {

// What the definition manager is made with.
struct DefinitionSetup {
    std::int32_t languageId = 0;
    std::uint32_t productId = 0;
    std::span<const std::int32_t> cachingPolicies;  // one per definition type
    std::int32_t loginMusicTrack = -1;              // the login screen's music; -1 for none
};

// What the client uses of the definition manager: the archive registration, the manager itself and
// the database-filter kinds. Parts: DefinitionSupport, StartupRecord, NameFormatHolder. Main thread.
class DefinitionServices : public PartFactory {
public:
    // The program's archive descriptors, reading the per-archive flag table (part ArchiveDescriptors).
    virtual SubsystemHandle RegisterArchives(std::span<const std::uint8_t> archiveFlags) = 0;
    // Part DefinitionManager.
    virtual SubsystemHandle CreateDefinitionManager(const DefinitionSetup& setup) = 0;
    // Registers the database-filter kinds 0 to 7, each with value kind + 1.
    virtual void RegisterFilterKinds() = 0;
};

}  // namespace kor
