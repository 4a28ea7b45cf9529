/*
 * Owns the process-wide shader and program caches behind pointers that are filled on first use.
 * The Get functions create a cache of default capacity when there is none, the Find functions just
 * load the pointer, and CreateHalCaches goes through the same creation path, so whichever call
 * comes first fixes a cache's capacity. Destroying a cache leaves its pointer null, and a later
 * Get makes a new one.
 */
#include "hal/render/shaders/HalCaches.h"

#include "hal/render/shaders/ShaderCache.h"
#include "hal/render/shaders/ShaderProgramCache.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/vertex/VertexArrayCache.h"

#include <atomic>
#include <mutex>

namespace kor::render {
namespace {

constexpr std::uint32_t kDefaultCapacity = 32;

// One global pointer with its own mutex.
template <class T>
struct GlobalCache {
    std::mutex mutex;
    std::atomic<T*> pointer{nullptr};

    template <class Make>
    T& GetOrCreate(Make make)
    {
        // This acquire load pairs with the release store below: a thread that sees the pointer
        // also sees the finished cache, without taking the mutex.
        if (T* existing = pointer.load(std::memory_order_acquire))
            return *existing;
        std::lock_guard lock(mutex);
        // Checked again under the mutex, because two threads can both have read null above; the
        // second one must find the first one's cache instead of making another.
        if (!pointer.load())
            pointer.store(make(), std::memory_order_release);
        return *pointer.load();
    }
    void Destroy()
    {
        std::lock_guard lock(mutex);
        // The pointer is null before the delete runs, so a repeated Destroy deletes null, which
        // does nothing.
        delete pointer.exchange(nullptr);
    }
};

GlobalCache<ShaderCache>& StageCache(std::uint32_t stage)
{
    static GlobalCache<ShaderCache> vertex;
    static GlobalCache<ShaderCache> fragment;
    static GlobalCache<ShaderCache> compute;
    // Anything other than the vertex and fragment types selects the compute cache.
    return stage == kGLVertexShader ? vertex : stage == kGLFragmentShader ? fragment : compute;
}

GlobalCache<ShaderProgramCache>& ProgramCache()
{
    static GlobalCache<ShaderProgramCache> programs;
    return programs;
}

}  // namespace

void CreateHalCaches(std::uint32_t vertexShaders, std::uint32_t fragmentShaders, std::uint32_t computeShaders,
                     std::uint32_t programs)
{
    StageCache(kGLVertexShader).GetOrCreate([&] { return new ShaderCache(kGLVertexShader, vertexShaders); });
    StageCache(kGLFragmentShader).GetOrCreate([&] { return new ShaderCache(kGLFragmentShader, fragmentShaders); });
    StageCache(kGLComputeShader).GetOrCreate([&] { return new ShaderCache(kGLComputeShader, computeShaders); });
    ProgramCache().GetOrCreate([&] { return new ShaderProgramCache(programs); });
    VertexArrayCache::Create();
}

void DestroyHalCaches()
{
    VertexArrayCache::Destroy();
    ProgramCache().Destroy();
    StageCache(kGLFragmentShader).Destroy();
    StageCache(kGLComputeShader).Destroy();
    StageCache(kGLVertexShader).Destroy();
}

ShaderCache& GetShaderCache(std::uint32_t stage)
{
    return StageCache(stage).GetOrCreate([stage] { return new ShaderCache(stage, kDefaultCapacity); });
}

ShaderCache* FindShaderCache(std::uint32_t stage) { return StageCache(stage).pointer.load(std::memory_order_acquire); }

ShaderProgramCache& GetShaderProgramCache()
{
    return ProgramCache().GetOrCreate([] { return new ShaderProgramCache(kDefaultCapacity); });
}

ShaderProgramCache* FindShaderProgramCache() { return ProgramCache().pointer.load(std::memory_order_acquire); }

}  // namespace kor::render
