#pragma once

#include "core/SharedPtr.h"
#include "ui/HookRequest.h"

#include <cstdint>
#include <vector>

namespace kor::ui {

class Component;

// The client's record of recent changes as the change hooks read it: six rings of 64 ids with
// running counters (ring 1 client variables, 2 variables, 3 string variables, 4 to 6 written by
// server messages), eleven last-change stamps and the current stamp.
class ChangeRecords {
public:
    static constexpr std::uint32_t kRingSize = 64;

    virtual ~ChangeRecords() = default;
    // True while the last server message was deferred to the next tick: the hooks wait.
    virtual bool IsDeferred() const = 0;
    // ring and stamp are 1-based as the hooks name them.
    virtual std::uint32_t GetRingCount(std::uint32_t ring) const = 0;
    // The id written as change n of ring (valid for the last 64 changes).
    virtual std::int32_t GetRingId(std::uint32_t ring, std::uint32_t n) const = 0;
    virtual std::uint32_t GetStamp(std::uint32_t stamp) const = 0;
    virtual std::uint32_t GetCurrentStamp() const = 0;
};

// Step 7 of a walked component's hooks: queues to queue the ring hooks (21, 22, 23, 18, 19, 20) whose
// ring changed since the component last looked (an empty watch list, more than 64 changes, or a
// watched id among the new ones), then the stamp hooks (24-28, 31, 30, 32-34, 42) whose stamp is at
// or after the last look; the last look becomes the current stamp.
void RaiseChangeHooks(const kor::shared_ptr<Component>& component, const ChangeRecords& changes,
                      std::vector<HookRequest>& queue);

}  // namespace kor::ui
