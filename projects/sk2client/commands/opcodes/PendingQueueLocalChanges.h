#pragma once

#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "sk2client/commands/opcodes/CommandSides.h"

#include <functional>
#include <utility>

namespace kor::opcode {

// Local changes of the commands marked in the client's pending-update queue (found again at each
// mark: the queue's part may be made after the runner's), so that the server's values of that kind
// for that component wait until 500 ms after the change. No queue: nothing is held back. Main
// thread.
class PendingQueueLocalChanges final : public LocalChangeRecorder {
public:
    explicit PendingQueueLocalChanges(std::function<game::PendingUpdateQueue*()> queue) : m_queue(std::move(queue)) {}
    void MarkLocalChange(std::int32_t kind, std::int32_t componentId) override
    {
        if (game::PendingUpdateQueue* queue = m_queue ? m_queue() : nullptr)
            queue->MarkLocal({kind, componentId, 0});
    }
    void MarkLocalSlotChange(std::int32_t kind, std::int32_t componentId, std::int32_t slot) override
    {
        if (game::PendingUpdateQueue* queue = m_queue ? m_queue() : nullptr)
            queue->MarkLocal({kind, componentId, slot});
    }

private:
    std::function<game::PendingUpdateQueue*()> m_queue;
};

}  // namespace kor::opcode
