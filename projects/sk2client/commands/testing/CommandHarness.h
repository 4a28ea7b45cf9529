#pragma once

#include "core/compression/HuffmanCodec.h"
#include "core/math/CrtRandom.h"
#include "game/forgeline5/requests/ScriptQueue.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kor::opcode::testing {

// A toy of a type code with that class's margin sets (sets 0 to 3 by class; a set the class lacks
// reads 0 and ignores writes).
class MarginToy final : public ui::testing::ToyComponent {
public:
    MarginToy(std::uint8_t typeCode, std::int32_t contentKind) : ToyComponent(typeCode, contentKind) {}

    void SetContentMargins(std::int32_t index, std::uint32_t packed) override;
    std::uint32_t GetContentMargins(std::int32_t index) const override;
    bool HasContentMargins(std::int32_t index) const override;
    // The sets of a type code as a bit mask (bit n: set n).
    static std::uint32_t MarginSetsOf(std::uint8_t typeCode);

    std::array<std::uint32_t, 4> m_margins{};
};

// Registers a MarginToy for every type byte that names a class, except the plain layer (type byte 0)
// and the type bytes in keep, while it lives.
class MarginToyScope {
public:
    explicit MarginToyScope(std::vector<std::uint8_t> keep = {});
    ~MarginToyScope();
    MarginToyScope(const MarginToyScope&) = delete;
    MarginToyScope& operator=(const MarginToyScope&) = delete;

private:
    std::map<std::uint8_t, ui::ComponentCreator> m_previous;
};

// Every local change a setter noted, with the time the test's clock read.
class RecordingLocalChanges final : public LocalChangeRecorder {
public:
    struct Change {
        std::int32_t kind;
        std::int32_t componentId;
        std::int64_t timeMs;
    };
    explicit RecordingLocalChanges(const std::int64_t& clockMs) : m_clockMs(clockMs) {}
    void MarkLocalChange(std::int32_t kind, std::int32_t componentId) override
    {
        m_changes.push_back({kind, componentId, m_clockMs});
    }

    const std::int64_t& m_clockMs;
    std::vector<Change> m_changes;
};

// What a command row starts with and what it must leave: the three stacks (bottom first), the
// status, the failure text (when the status is 5 and the row names one) and a check of the world.
struct StackImage {
    std::vector<std::int32_t> ints{};
    std::vector<std::string> strings{};
    std::vector<std::int64_t> longs{};
};

struct CommandRow {
    std::uint16_t opcode = 0;
    std::int32_t operand = 0;
    StackImage in;
    std::int32_t status = 0;
    StackImage out{};
    const char* error = nullptr;
};

// A component row: run by id (id pushed last), on the primary slot (operand 0) and on the secondary
// slot (operand 1, a decoy in the primary slot that must stay as it was). setup prepares the target
// before each way; check looks at it after.
struct ComponentRow {
    std::uint16_t byId = 0;
    std::uint16_t active = 0;
    StackImage in;
    std::int32_t status = 0;
    StackImage out{};
    const char* error = nullptr;
    std::function<void(ui::Component&)> setup{};
    std::function<void(ui::Component&)> check{};
};

// The command world: the client over the fake service layer, the real interface manager over
// recording fakes (toy classes with margin sets), a runner whose table holds the program's
// commands, the delayed-script queue, a recording local-change side, a chat codec and a recording
// connection, a manual millisecond clock and tick number. Interfaces:
//   kMounted (100): 0 root layer (margins 1, 2, 3, 4), 1 layer child of 0 (x 10, y 20), 2 toy list
//     (type code 10) child of 1, then one toy per class type byte (children of 0) from index 3;
//   kOther (101), mounted under 100:1: 0 root layer, 1 toy button;
//   kLocal (102), loaded with the local flag: 0 root layer, 1 toy button.
class CommandFixture : public ui::testing::ManagerFixture {
public:
    static constexpr std::int32_t kMounted = 100;
    static constexpr std::int32_t kOther = 101;
    static constexpr std::int32_t kLocal = 102;

    CommandFixture();
    ~CommandFixture() override;

    // The static component of interface id at index (the interface is loaded first).
    shared_ptr<ui::Component> ComponentAt(std::int32_t interfaceId, std::uint16_t index);
    shared_ptr<ui::Interface> InterfaceOf(std::int32_t interfaceId);
    // The first toy of type code in kMounted.
    shared_ptr<ui::Component> ToyOfType(std::uint8_t typeCode);
    static std::int32_t IdOf(const ui::Component& component) { return component.GetPackedId(); }
    // Puts component in kMounted in the place of the first toy of typeCode (its own type code when
    // none is given): the toy's index, parent, size and place among the parent's static children, so
    // that both forms and walks of the tree reach a real class.
    template <class T>
    shared_ptr<T> Install(shared_ptr<T> component, std::uint8_t typeCode)
    {
        InstallInPlaceOfToy(component, typeCode);
        return component;
    }
    template <class T>
    shared_ptr<T> Install(shared_ptr<T> component)
    {
        const std::uint8_t typeCode = component->GetType();
        return Install(std::move(component), typeCode);
    }

    // Runs opcode's handler once on the state, with the operand flag of operand.
    const game::ScriptError& Run(std::uint16_t opcode, std::int32_t operand = 0);
    // Loads the stacks; reads them back.
    void Load(const StackImage& image);
    StackImage Stacks() const;
    // Puts component (and its interface) in an active slot.
    void SetActive(std::size_t slot, const shared_ptr<ui::Component>& component);

    // Puts real in the place of the component at index of interfaceId (its identity, parent, table
    // slot and place among the parent's static children), so that both forms find it; returns it.
    shared_ptr<ui::Component> PlaceComponent(shared_ptr<ui::Component> real, std::int32_t interfaceId,
                                             std::uint16_t index);
    // Runs opcode (an active form) with in on target and then on each of others (a dynamic child
    // with kMounted as its owner): exactly one local change of kind must be noted, for target (none
    // at all when kind is 0).
    void ExpectLocalChangeFor(std::uint16_t opcode, const StackImage& in, std::int32_t kind,
                              const shared_ptr<ui::Component>& target,
                              std::initializer_list<shared_ptr<ui::Component>> others);

    // A whole row, and a component row the three ways on target (an empty decoy is made when needed).
    void RunRow(const CommandRow& row);
    void RunComponentRow(const ComponentRow& row, const shared_ptr<ui::Component>& target);

    // The client's tick: StartTick moves to the next tick number (commands run now add before its
    // pass); PassQueue runs the queue's pass with it and hands the due entries to the manager's main
    // hook queue; Tick does both.
    void StartTick() { ++m_tick; }
    void PassQueue();
    void Tick()
    {
        StartTick();
        PassQueue();
    }

    ScriptRunner::ExecutionContext& State() { return *m_state; }

    // The client the commands get: the real one over the fake service layer.
    kor::testing::FakeClientServices m_clientServices;
    Client m_client{m_clientServices.Services()};
    std::int64_t m_clockMs = 10000;
    std::uint32_t m_tick = 0;
    math::CrtRandom m_crtRandom;
    InputState m_input;
    bool m_windowFocused = false;
    // The wall clock (seconds since 1970) and the language entry the commands read.
    std::int64_t m_wallSeconds = 1700000000;
    std::int32_t m_language = 0;
    RecordingLocalChanges m_localChanges{m_clockMs};
    // The chat codec: every byte a code of eight bits (its own value), so a compressed text is its
    // character count and then its bytes; m_chatTableReady false: the table has not arrived.
    bool m_chatTableReady = true;
    net::HuffmanCodec m_chatCodec{[this](std::vector<std::uint8_t>& lengths) {
        lengths.assign(256, 8);
        return m_chatTableReady;
    }};
    bool m_chatAllowed = true;
    // Client messages sent on the active connection.
    struct SentMessage {
        std::int32_t opcode;
        std::vector<std::uint8_t> body;
        bool operator==(const SentMessage&) const = default;
    };
    std::vector<SentMessage> m_sent;
    game::ScriptQueue m_queue;
    CommandSides m_sides;
    std::unique_ptr<ScriptRunner> m_runner;
    ScriptRunner::ExecutionContext* m_state = nullptr;

private:
    void InstallInPlaceOfToy(const shared_ptr<ui::Component>& component, std::uint8_t typeCode);

    MarginToyScope m_marginToys;
};

// The three stacks as text, for failure messages.
std::string Describe(const StackImage& image);
bool operator==(const StackImage& a, const StackImage& b);

}  // namespace kor::opcode::testing
