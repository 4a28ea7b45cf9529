#pragma once

#include "console/SmallVector.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace kor::ui {
class Component;
}  // namespace kor::ui

namespace kor::game {

// The script a hook names and its arguments; six arguments live inline.
struct ScriptReference {
    std::int32_t scriptId = -2;
    SmallVector<ScriptValue, 6> arguments;
};

// A request to run one client script with its arguments and the event that caused the run: the
// component whose hook fired, a second component, seven event values and two event texts that the
// arguments' placeholders stand for. A value: copied into queues, run once. Main thread.
struct ScriptRequest {
    // Int placeholders 0x80000001 .. 0x8000000B and the two text placeholders.
    static constexpr std::int32_t kFirstPlaceholder = static_cast<std::int32_t>(0x80000001u);
    static constexpr std::int32_t kLastPlaceholder = static_cast<std::int32_t>(0x8000000Bu);
    static constexpr const char* kOpBasePlaceholder = "event_opbase";
    static constexpr const char* kEventTextPlaceholder = "event_text";

    ScriptRequest() = default;
    // The basic form: every event value 0, both texts empty, both flags false.
    ScriptRequest(const ScriptReference& reference, std::uint64_t subject, shared_ptr<ui::Component> component,
                  std::int32_t nestingLevel)
        : m_scriptId(reference.scriptId), m_arguments(reference.arguments), m_requestValue(subject),
          m_component(std::move(component)), m_hookDepth(nestingLevel)
    {
    }
    // The form with two components: the one whose event runs the script (placeholders 0x80000003 and
    // 0x80000005) and a second one (0x80000006 and 0x80000007); key goes to the execution context.
    // Both handles are shared with the caller. Every event value 0, both texts empty.
    ScriptRequest(const ScriptReference& reference, std::uint64_t key, shared_ptr<ui::Component> eventComponent,
                  shared_ptr<ui::Component> secondComponent)
        : m_scriptId(reference.scriptId), m_arguments(reference.arguments), m_requestValue(key),
          m_component(std::move(eventComponent)), m_secondComponent(std::move(secondComponent))
    {
    }
    // The forms whose events carry values; each starts from the basic form with nesting level 0.
    // Event values 1 and 2 with the event flag.
    static ScriptRequest WithValues1And2(const ScriptReference& reference, std::uint64_t subject,
                                         shared_ptr<ui::Component> component, std::int32_t value1, std::int32_t value2,
                                         bool eventFlag)
    {
        ScriptRequest request = WithEventValues(reference, subject, std::move(component), {{1, value1}, {2, value2}});
        request.m_eventFlag = eventFlag;
        return request;
    }
    static ScriptRequest WithValues3And4(const ScriptReference& reference, std::uint64_t subject,
                                         shared_ptr<ui::Component> component, std::int32_t value3, std::int32_t value4)
    {
        return WithEventValues(reference, subject, std::move(component), {{3, value3}, {4, value4}});
    }
    // Value 6 first, then value 5.
    static ScriptRequest WithValues6And5(const ScriptReference& reference, std::uint64_t subject,
                                         shared_ptr<ui::Component> component, std::int32_t value6, std::int32_t value5)
    {
        return WithEventValues(reference, subject, std::move(component), {{6, value6}, {5, value5}});
    }
    static ScriptRequest WithValue6(const ScriptReference& reference, std::uint64_t subject,
                                    shared_ptr<ui::Component> component, std::int32_t value6)
    {
        return WithEventValues(reference, subject, std::move(component), {{6, value6}});
    }
    static ScriptRequest WithValue1AndText(const ScriptReference& reference, std::uint64_t subject,
                                           shared_ptr<ui::Component> component, std::int32_t value1, std::string text)
    {
        ScriptRequest request = WithEventValues(reference, subject, std::move(component), {{1, value1}});
        request.m_eventText = std::move(text);
        return request;
    }
    // The basic form with event values given by number (1 to 7).
    static ScriptRequest WithEventValues(const ScriptReference& reference, std::uint64_t subject,
                                         shared_ptr<ui::Component> component,
                                         std::initializer_list<std::pair<std::size_t, std::int32_t>> values)
    {
        ScriptRequest request(reference, subject, std::move(component), 0);
        for (const auto& [number, value] : values)
            request.m_eventValues[number - 1] = value;
        return request;
    }

    ScriptRequest(const ScriptRequest&) = default;
    ScriptRequest& operator=(const ScriptRequest&) = default;
    // Takes over the arguments, both handles and both texts; the rest is copied, so the source
    // keeps its script id and event values.
    ScriptRequest(ScriptRequest&& other) noexcept
        : m_scriptId(other.m_scriptId), m_arguments(std::move(other.m_arguments)),
          m_requestValue(other.m_requestValue), m_component(std::move(other.m_component)),
          m_secondComponent(std::move(other.m_secondComponent)), m_eventValues(other.m_eventValues),
          m_opBase(std::move(other.m_opBase)), m_hookDepth(other.m_hookDepth), m_eventFlag(other.m_eventFlag),
          m_skip(other.m_skip), m_eventText(std::move(other.m_eventText))
    {
        other.m_opBase.clear();
        other.m_eventText.clear();
    }
    // As the move constructor, member by member (the request may be the base of a larger record).
    ScriptRequest& operator=(ScriptRequest&& other) noexcept
    {
        if (this == &other)
            return *this;
        m_scriptId = other.m_scriptId;
        m_arguments = std::move(other.m_arguments);
        m_requestValue = other.m_requestValue;
        m_component = std::move(other.m_component);
        m_secondComponent = std::move(other.m_secondComponent);
        m_eventValues = other.m_eventValues;
        m_opBase = std::move(other.m_opBase);
        other.m_opBase.clear();
        m_hookDepth = other.m_hookDepth;
        m_eventFlag = other.m_eventFlag;
        m_skip = other.m_skip;
        m_eventText = std::move(other.m_eventText);
        other.m_eventText.clear();
        return *this;
    }

    std::int32_t m_scriptId = -2;
    SmallVector<ScriptValue, 6> m_arguments;
    // The subject: copied into the script state's request value.
    std::uint64_t m_requestValue = 0;
    shared_ptr<ui::Component> m_component;
    shared_ptr<ui::Component> m_secondComponent;
    // Event values 1 to 7 at [0] .. [6].
    std::array<std::int32_t, 7> m_eventValues{};
    std::string m_opBase;
    // How many scripts deep the request was made; the state's nesting depth while it runs.
    std::int32_t m_hookDepth = 0;
    bool m_eventFlag = false;
    // A queued request with this set is dropped by the interface manager.
    bool m_skip = false;
    std::string m_eventText;
};

}  // namespace kor::game
