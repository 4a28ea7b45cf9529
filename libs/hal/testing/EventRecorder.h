#pragma once

#include "hal/input/InputHandler.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kor::hal {

// A log of input events shared by several recorders, in the order they were raised. Any thread.
class EventLog {
public:
    void Add(std::string entry);
    std::vector<std::string> Take();
    std::vector<std::string> Entries() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Subscribes to every list of a handler and logs each event as "<name> <Event> <args>", for example
// "game KeyDown 7331" or "console LeftDown 5 6". Consumes the events the test asks it to.
class EventRecorder {
public:
    EventRecorder(EventLog& log, std::string name);
    ~EventRecorder();

    void Attach(InputHandler& handler);
    void Detach();
    void SetConsumes(InputEvent event, bool consumes = true);

    // Name of an event as logged.
    static const char* EventName(InputEvent event);

private:
    struct Subscribers;

    EventLog& m_log;
    std::string m_name;
    InputHandler* m_handler = nullptr;
    std::array<std::atomic<bool>, kInputEventCount> m_consumes{};
    std::unique_ptr<Subscribers> m_subscribers;
};

}  // namespace kor::hal
