#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kor {

// The process-wide hooks of a graphics rebuild: the client runs every "before" hook, drops and
// rebuilds its graphics state, reloads the world and then runs every "after" hook. Caches that keep
// graphics objects of their own (the model caches) add one hook to each list when they are made.
class GraphicsReloadHooks {
public:
    using Hook = std::function<void()>;

    // Any thread. The registry, made on first use (again after Replace with none). The reference
    // stays valid until the next Replace.
    static GraphicsReloadHooks& Get();
    // Any thread. Installs registry (may be null); a registry it takes the place of runs its
    // "before" hooks and is deleted. The renderer's shutdown passes none.
    static void Replace(std::unique_ptr<GraphicsReloadHooks> registry);

    // Any thread. Hooks run in the order they were added.
    void AddBefore(Hook hook);
    void AddAfter(Hook hook);
    // Main thread. A hook added while a list runs waits for the next run.
    void RunBefore();
    void RunAfter();

private:
    void Run(const std::vector<Hook>& hooks);

    std::mutex m_mutex;
    std::vector<Hook> m_before;
    std::vector<Hook> m_after;
};

}  // namespace kor
