#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kor::config {

// One content archive the client uses, as the definition manager registers it. Every content request
// names its archive through a descriptor; the content client, its disk cache and the preload progress
// read it. Registered descriptors live until exit, so holders keep plain pointers. Main thread; the
// content client alone writes `opened` and the sizes after registration.
struct ArchiveDescriptor {
    // The content archive id (0 to 66).
    std::uint32_t id = 0;
    // Request priority class 0 (most urgent) to 3. Archives of priority 3 are not tracked by the
    // preload progress.
    std::uint8_t priority = 0;
    // Per-archive value read by the disk cache (99 for most archives).
    std::int32_t limit = 99;
    // Wanted by the preload progress (1 at registration; some graphics options clear it).
    bool wanted = true;
    // The archive exists per interface language: its disk-cache file lies in the language's
    // "translate" folder.
    bool translated = false;
    // 0 plain; 2, 3 and 4 for the texture archives (3: images converted to raw pixels when held).
    std::uint8_t variant = 0;
    // Requests for a gated archive wait until the content client opens it (its groups come over
    // HTTP only once the HTTP master index agrees with the master index).
    bool gated = false;
    // Set by the content client when a gated archive may be requested.
    bool opened = false;
    // Storage form handed to requests and the disk cache: 1, or 2 when the disk cache keeps the
    // container as fetched.
    std::uint8_t storageClass = 1;
    // 1 at registration; when clear RequestPriority answers 3.
    bool prioritySet = true;
    // Shown in the content store's waiting messages; empty at registration.
    std::string name{};
    // Copied from the master index entry when it arrives; read by the preload progress.
    std::uint32_t expectedGroupCount = 0;
    // 0 = none; otherwise the size the preload progress uses in place of the estimate.
    std::uint32_t sizeOverride = 0;
    std::uint32_t sizeEstimate = 0;
};

// The registered archives: descriptor pointers indexed by archive id (null where none is
// registered) and the highest registered id. Made once by the definition manager and kept until
// exit; the content client and its disk cache keep a pointer to it.
struct ArchiveRegistry {
    std::vector<ArchiveDescriptor*> byId;
    std::uint32_t highestId = 0;

    // The descriptor of the archive, or null.
    ArchiveDescriptor* Find(std::uint32_t id) const { return id < byId.size() ? byId[id] : nullptr; }
};

// The priority requests for the archive go out with: its own when set, else 3.
inline std::uint8_t RequestPriority(const ArchiveDescriptor& descriptor) {
    return descriptor.prioritySet ? descriptor.priority : std::uint8_t{3};
}

}  // namespace kor::config
