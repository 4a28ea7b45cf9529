#pragma once

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/LoadResult.h"

#include <cstdint>

namespace kor {

class Kx5ArchiveIndex;
class Kx5MasterIndex;

// The single entry through which loaders obtain content. Every lookup answers at once and never
// waits for the network: Ready with the data, Pending when it has been asked for (ask again on a
// later tick), Failed when the archive's reference table says the group or file does not exist.
// Main thread only. The content client implements it; tests use an in-memory fake.
//
// Arguments: group and file ids as the reference table numbers them; priority 0 (most urgent) to 3;
// requestClass 1 when the caller wants the data delivered, 0 for a prefetch that only has to reach
// the disk cache.
class Kx5Client {
public:
    virtual ~Kx5Client() = default;

    // Ready once the master index and the archive's reference table are held; otherwise starts
    // loading the table and answers Pending.
    virtual const LoadResult& IsArchiveReady(const config::ArchiveDescriptor& archive) = 0;
    // IsArchiveReady; when Ready, out points to the archive's current table (valid while the
    // client lives), else it is null.
    virtual const LoadResult& GetArchiveIndex(const Kx5ArchiveIndex*& out,
                                              const config::ArchiveDescriptor& archive) = 0;
    // The current table when it is loaded, else null. Starts nothing.
    virtual const Kx5ArchiveIndex* FindLoadedIndex(const config::ArchiveDescriptor& archive) = 0;
    // Ready with the master index once received, else Pending with null. Never Failed.
    virtual const LoadResult& GetMasterIndex(const Kx5MasterIndex*& out) = 0;
    // Makes sure the file's group is on its way (or held); hands out no data.
    virtual const LoadResult& RequestFile(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                          std::uint32_t file, std::uint8_t priority,
                                          std::uint8_t requestClass) = 0;
    // Whether the group is in the disk cache (Ready), still to be fetched (Pending; queued tells
    // whether a request is out) or not in the table (Failed).
    virtual const LoadResult& GetCacheState(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                            std::uint8_t requestClass, bool& queued) = 0;
    // False until the verification of the archive's disk-cache file, started at the first call
    // after its table is held, has finished. Never blocks.
    virtual bool PrepareArchive(const config::ArchiveDescriptor& archive) = 0;

    // Ready with out holding the file's bytes (read position 0); Pending after queueing a request
    // for the group (unless one is pending); Failed when the table lacks the group or file. release
    // drops the held copy once handed over (out keeps the bytes); wait lets a disk read the call
    // started finish, within a bound.
    virtual const LoadResult& GetGroup(Kx5BufferRef& out, const config::ArchiveDescriptor& archive,
                                       std::uint32_t group, std::uint32_t file, std::uint8_t priority,
                                       std::uint8_t requestClass, bool release, bool wait) = 0;
    // Ready when the group is held and valid, Failed when the table lacks it, else Pending after
    // asking for it.
    virtual const LoadResult& EnsureGroup(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                          std::uint8_t priority) = 0;
    // Ready with the whole held group data; else asks for the group and answers Pending, or Failed
    // for a group outside the table.
    virtual const LoadResult& GetCachedGroup(Kx5BufferRef& out, const config::ArchiveDescriptor& archive,
                                             std::uint32_t group, bool release) = 0;
    // Whether a request for the group is already queued or in flight; asking with requestClass 1
    // promotes a queued prefetch.
    virtual bool IsRequestPending(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                  std::uint8_t priority, std::uint8_t requestClass) = 0;
    // Queues a network request for the group; does nothing while its class is over the pending cap
    // or while the archive is gated and not yet opened.
    virtual void QueueRequest(const config::ArchiveDescriptor& archive, std::uint32_t group,
                              std::uint8_t priority, std::uint8_t requestClass) = 0;
    // Drops the master index so that the next update asks for it again (game state reset).
    virtual void ResetMasterIndex() = 0;
};

}  // namespace kor
