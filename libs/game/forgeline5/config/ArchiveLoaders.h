#pragma once

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5Buffer.h"
#include "core/SharedPtr.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kor {
class Kx5Client;
}  // namespace kor

namespace kor::config {

class DefinitionManager;
struct ArchiveHandler;

// A loader that fetches a whole archive (or a fixed set of its groups) at start-up. The manager
// steps it once per tick until Step answers true, then drops it. Main thread.
class ArchiveLoader {
public:
    virtual ~ArchiveLoader() = default;
    virtual bool Step() = 0;
};

// Retries of one group after which a loader logs (once) the archive and group it still waits for.
inline constexpr std::uint32_t kLoaderWaitReportRetries = 20;

// Group loader: the raw bytes of every group into target (archive 12), or each group handed to the
// handler (60, 61, 66).
shared_ptr<ArchiveLoader> MakeArchiveGroupLoader(DefinitionManager& manager, const ArchiveDescriptor& archive,
                                                 std::vector<Kx5BufferRef>* target, ArchiveHandler* handler);
// File loader: every file of every group into target (3, 49, 24), or each file to the handler (65).
shared_ptr<ArchiveLoader> MakeArchiveFileLoader(DefinitionManager& manager, const ArchiveDescriptor& archive,
                                                std::vector<std::vector<Kx5BufferRef>>* target,
                                                ArchiveHandler* handler);
// Paired loader: every group of second (59) held, then each group of first (58) to handler with
// the held handles as context (a const std::vector<Kx5BufferRef>*).
shared_ptr<ArchiveLoader> MakePairedArchiveLoader(DefinitionManager& manager, const ArchiveDescriptor& first,
                                                  const ArchiveDescriptor& second, ArchiveHandler* handler);
// Animation-graph loader (62): byte 1 of each group is the kind (0 graph, 1 graph set, other none);
// the map moves into the manager when every group is settled.
shared_ptr<ArchiveLoader> MakeAnimGraphLoader(DefinitionManager& manager, const ArchiveDescriptor& archive);
// Defaults-file loader (28): the eight defaults files, asked every tick until all are decoded.
shared_ptr<ArchiveLoader> MakeDefaultsFileLoader(DefinitionManager& manager, const ArchiveDescriptor& archive);

// Decodes one defaults file into its record in the manager and counts it. Files 2, 5, 8, 11 and
// above 12 are ignored. Opcode streams stop at their end; a truncated file keeps what it read.
void DecodeDefaultsFile(DefinitionManager& manager, std::int32_t file, std::span<const std::uint8_t> data);

}  // namespace kor::config
