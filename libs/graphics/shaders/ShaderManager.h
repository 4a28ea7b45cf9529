#pragma once

#include "core/SharedPtr.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/PreloadListCodec.h"
#include "graphics/shaders/ShaderProgram.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kor {
class SqlKeyValueStore;
}

namespace kor::render {
class RenderContext;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;

// What the manager takes from outside; every member has a default.
struct ShaderManagerHooks {
    // The two stage texts of a program type for a mask and build flags. Default: the type's source
    // providers. False when the type has none.
    std::function<bool(std::uint32_t type, const FeatureMask& mask, std::uint8_t flags, std::string& vertex,
                       std::string& fragment)>
        buildSources;
    // Empties the fragment library before a failed rebuild is tried again.
    std::function<void()> clearLibrary;
    // The program clock, seconds since start (the clock the GL layer stamps last uses with).
    std::function<double()> clock;
    // This build's build time (seconds since 1970); a stored list with another one is refused.
    std::optional<std::int64_t> buildTime;
};

// The renderer's program cache: one program per (type, feature mask, attribute names), built from
// the type's source providers, synchronously or asynchronously as asked, finished by Poll. It
// rebuilds queued programs one per frame, remembers recently used programs in its store at
// shutdown and builds them again, one per frame, at the next start. Main thread only.
class ShaderManager {
public:
    using ProgramHandle = kor::shared_ptr<ShaderProgram>;
    static constexpr const char* kStoreName = "ShaderManager";
    static constexpr const char* kPreloadKey = "PreloadList";
    // A program last used longer ago than this when the list is written is left out.
    static constexpr double kPreloadMaxAge = 43200.0;

    // defaultPreloadText: the built-in list in base64 text, used when the store has none.
    explicit ShaderManager(std::string defaultPreloadText = {}, ShaderManagerHooks hooks = {});
    // Shutdown first.
    ~ShaderManager();
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    void SetEffectRegistry(EffectRegistry* registry) { m_registry = registry; }
    EffectRegistry* GetEffectRegistry() const { return m_registry; }
    void SetStore(kor::shared_ptr<SqlKeyValueStore> store);
    const kor::shared_ptr<SqlKeyValueStore>& GetStore() const { return m_store; }

    // The key of a program: the mask words combined, FNV-1a 64 over the result's bytes, then the
    // type and the layout's name chain folded in.
    static std::uint64_t ProgramKey(std::uint32_t type, const FeatureMask& mask, std::uint64_t layoutNameHash);
    static std::uint64_t ProgramKey(std::uint32_t type, const FeatureMask& mask, const render::VertexLayout& layout);

    // The map entry of the program; made when new. Flags without bits 0 and 1 wait for a building
    // program and finish it with the do-nothing binder.
    ProgramHandle& GetProgram(std::uint32_t type, EffectRegistry* registry, const FeatureMask& mask,
                              const render::VertexLayout& layout, std::uint8_t flags, std::uint8_t tag);
    // Builds a program under key and stores it in the map (replacing what the entry held).
    ProgramHandle& CreateProgram(std::uint32_t type, EffectRegistry* registry, const FeatureMask& mask,
                                 const render::VertexLayout& layout, std::uint64_t key, std::uint8_t flags,
                                 std::uint8_t tag);
    // Builds the program again, synchronously, from fresh texts; a failure empties the fragment
    // library and tries once more, then leaves the program failed. True when it linked.
    bool RebuildProgram(ShaderProgram& program, EffectRegistry* registry);
    // Rebuild queue: RebuildStep rebuilds one queued program per call (once per frame).
    void QueueRebuild(ProgramHandle program);
    void RebuildStep();
    // Writes the preload list (with a store and a program), releases every GL program and empties
    // the map and the queue.
    void Shutdown();

    // Preload list.
    // Asks the store for the list (the default list when it has none or it is refused); without a
    // store, the default list at once.
    void LoadPreloadList();
    // Decodes and reads the default text; sets the preload flag when both succeed.
    bool LoadDefaultPreloadList();
    // Appends the entries of a list; a list that is short, inconsistent or of another build is
    // refused whole (nothing appended).
    bool ReadPreloadList(std::span<const std::uint8_t> bytes);
    // Builds at most one program of the list (asynchronously, tag 255).
    void PreloadStep();
    // The list of programs used within the last twelve hours.
    void WritePreloadList(std::vector<std::uint8_t>& buffer);
    // The loading screen's percentage while the preload runs, else none.
    std::optional<std::int32_t> GetPreloadProgress() const;
    void SetPreloadEnabled(bool enabled) { m_preloadEnabled = enabled; }
    bool IsPreloadEnabled() const { return m_preloadEnabled; }
    const std::vector<PreloadEntry>& GetPreloadEntries() const { return m_preloadEntries; }
    std::int32_t GetPreloadCursor() const { return m_preloadCursor; }
    // After an option change: every program the render context still holds is marked as unused
    // for twelve hours, through a render command each.
    void ExpireProgramUseTimes(render::RenderContext& context);

    const std::unordered_map<std::uint64_t, ProgramHandle>& GetPrograms() const { return m_programs; }
    std::size_t GetRebuildQueueLength() const { return m_rebuildQueue.size(); }
    std::int64_t GetBuildTime() const { return m_buildTime; }
    // The process-wide creation counter (16 bits, wraps).
    static std::uint32_t GetCreationCounter();

private:
    bool BuildSources(std::uint32_t type, const FeatureMask& mask, std::uint8_t flags, std::string& vertex,
                      std::string& fragment) const;
    double Now() const;
    // Writes the list and queues its put under kPreloadKey.
    void QueuePreloadWrite();

    std::unordered_map<std::uint64_t, ProgramHandle> m_programs;
    std::vector<ProgramHandle> m_rebuildQueue;
    std::int32_t m_rebuildCursor = 0;
    bool m_preloadEnabled = false;
    std::vector<PreloadEntry> m_preloadEntries;
    std::int32_t m_preloadCursor = 0;
    std::unordered_set<std::string> m_attributeNames;
    std::string m_defaultPreloadText;
    kor::shared_ptr<SqlKeyValueStore> m_store;
    EffectRegistry* m_registry = nullptr;
    ShaderManagerHooks m_hooks;
    std::int64_t m_buildTime = 0;
    // Store callbacks reach the manager through this; emptied when the manager goes.
    std::shared_ptr<ShaderManager*> m_self;
};

}  // namespace kor::graphics
