/*
 * Writes each input event raised on a handler into a shared text log and answers with the consume
 * flag set for that event. One subscriber function per event type is built at construction, with
 * the event's index fixed at compile time; Attach registers the addresses of these functions and
 * Detach takes the same addresses out again. The handler must therefore outlive the attachment,
 * and the recorder detaches itself before its functions are destroyed.
 */
#include "hal/testing/EventRecorder.h"

#include <cstdio>
#include <tuple>
#include <utility>

namespace kor::hal {
namespace {

// Indexed by the InputEvent value, so the order must follow that enumeration.
constexpr const char* kEventNames[kInputEventCount] = {
    "LeftDown", "LeftUp",     "MiddleDown", "MiddleUp",   "RightDown", "RightUp",    "PointerMove", "Wheel",
    "KeyDown",  "KeyUp",      "Character",  "TouchPress", "TouchDown", "TouchMove",  "TouchUp",     "TouchSpare",
    "PadButton", "PadAxis",   "PadTrigger", "DeviceArrival", "HookedMouseButton", "HookedMouseMove",
};

std::string Format(float value)
{
    char text[32];
    // "%g" drops trailing zeros: 0.5 is logged as "0.5", where to_string would write "0.500000".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

template <class T>
std::string Format(T value)
{
    // The unary plus promotes small integer types to int, so they print as numbers.
    return std::to_string(+value);
}

template <class... A>
std::string FormatArgs(A... args)
{
    std::string text;
    ((text += " " + Format(args)), ...);
    return text;
}

// Declared without a body because decltype needs only its return type.
template <std::size_t... I>
auto MakeSubscriberTuple(std::index_sequence<I...>)
    -> std::tuple<typename std::tuple_element_t<I, InputEventLists>::Subscriber...>;

using SubscriberTuple = decltype(MakeSubscriberTuple(std::make_index_sequence<kInputEventCount>{}));

}  // namespace

struct EventRecorder::Subscribers {
    SubscriberTuple functions;
};

void EventLog::Add(std::string entry)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

std::vector<std::string> EventLog::Take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_entries, {});
}

std::vector<std::string> EventLog::Entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

EventRecorder::EventRecorder(EventLog& log, std::string name)
    : m_log(log), m_name(std::move(name)), m_subscribers(std::make_unique<Subscribers>())
{
    [this]<std::size_t... I>(std::index_sequence<I...>) {
        ((std::get<I>(m_subscribers->functions) = [this](auto... args) {
             // The entry is added before the flag is read, so consumed events are logged too.
             m_log.Add(m_name + " " + kEventNames[I] + FormatArgs(args...));
             return m_consumes[I].load();
         }),
         ...);
    }(std::make_index_sequence<kInputEventCount>{});
}

EventRecorder::~EventRecorder()
{
    Detach();
}

void EventRecorder::Attach(InputHandler& handler)
{
    // Leaves the previous handler first, so one recorder is on one handler at a time.
    Detach();
    m_handler = &handler;
    [this]<std::size_t... I>(std::index_sequence<I...>) {
        (m_handler->List<static_cast<InputEvent>(I)>().AddOnce(&std::get<I>(m_subscribers->functions)), ...);
    }(std::make_index_sequence<kInputEventCount>{});
}

void EventRecorder::Detach()
{
    if (!m_handler)
        return;
    [this]<std::size_t... I>(std::index_sequence<I...>) {
        (m_handler->List<static_cast<InputEvent>(I)>().Remove(&std::get<I>(m_subscribers->functions)), ...);
    }(std::make_index_sequence<kInputEventCount>{});
    m_handler = nullptr;
}

void EventRecorder::SetConsumes(InputEvent event, bool consumes)
{
    m_consumes[static_cast<std::size_t>(event)].store(consumes);
}

const char* EventRecorder::EventName(InputEvent event) { return kEventNames[static_cast<std::size_t>(event)]; }

}  // namespace kor::hal
