#pragma once

#include "content/kx5/ArchiveDescriptor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kor::config {

inline constexpr std::uint32_t kRegisteredArchiveCount = 40;
// One past the highest archive id the client can register.
inline constexpr std::uint32_t kArchiveGlobalCount = 67;

// The two flags of the client's settings record that raise the request priority of archives 52 and
// 55 from 3 to 2.
struct ArchivePriorityFlags {
    bool archive52 = false;
    bool archive55 = false;
};

// The registered archives: the registry and the descriptors it points to. The client keeps it until
// exit (the content client and its disk cache keep pointers into it). Destroying it clears the
// per-archive globals that point into it. Main thread.
class RegisteredArchives {
public:
    RegisteredArchives() = default;
    RegisteredArchives(const RegisteredArchives&) = delete;
    RegisteredArchives& operator=(const RegisteredArchives&) = delete;
    ~RegisteredArchives();

    ArchiveRegistry& GetRegistry() { return m_registry; }
    const ArchiveRegistry& GetRegistry() const { return m_registry; }
    std::size_t GetCount() const { return m_descriptors.size(); }

    // Fills a new descriptor for the archive, stores it in the registry (grown to id + 1 entries)
    // and the archive's global, and raises the highest id. Ids at or above kArchiveGlobalCount are a
    // programmer error.
    ArchiveDescriptor& Register(std::uint32_t id, std::uint8_t priority, std::int32_t limit, bool translated,
                                std::uint8_t variant, bool gated, std::uint8_t storageClass);

private:
    ArchiveRegistry m_registry;
    std::vector<std::unique_ptr<ArchiveDescriptor>> m_descriptors;
};

// Registers the client's 40 archives in their fixed order. filter, when given, is indexed by archive
// id: an archive outside it or with a 0 byte is left out and its global stays null. settings null:
// archives 52 and 55 take priority 3. Main thread; the result replaces the globals of an earlier one.
std::unique_ptr<RegisteredArchives> RegisterArchives(std::optional<std::span<const std::uint8_t>> filter,
                                                     const ArchivePriorityFlags* settings);

// The per-archive global: the registered descriptor of the archive, or null (left out by the filter,
// not in the table, or nothing registered yet). Main thread.
ArchiveDescriptor* GetArchiveGlobal(std::uint32_t id);

}  // namespace kor::config
