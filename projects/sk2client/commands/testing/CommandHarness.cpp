/*
 * Runs single script commands against a small set of interfaces and checks what they leave behind.
 * The fixture builds the interfaces, points the command sides at its own fields and borrows one
 * script state from a runner. A test row loads the three stacks, calls the handler straight from
 * the command table and compares the status and the stacks. Component rows repeat this by id and
 * through both active slots, watching a decoy for stray writes. Toy components stand in for the
 * component classes while a MarginToyScope lives, and real ones can take a toy's place.
 */
#include "sk2client/commands/testing/CommandHarness.h"

#include "game/forgeline5/script/ScriptError.h"
#include "heap/Assert.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Interface.h"
#include "ui/components/LayerBase.h"
#include "ui/components/testing/InterfaceRecords.h"

#include <sstream>

namespace kor::opcode::testing {
namespace {

// The row is a template argument, so each class gets a function of its own and the toy it makes
// carries that row's type code.
template <std::size_t Row>
shared_ptr<ui::Component> CreateMarginToy(const ui::ComponentEnvironment&)
{
    return MakeShared<MarginToy>(ui::ComponentClasses()[Row].typeCode, 0);
}

// Expands in row order, so the creator at an index belongs to the class table's row at the same
// index.
template <std::size_t... Rows>
constexpr std::array<ui::ComponentCreator, sizeof...(Rows)> MarginToyCreators(std::index_sequence<Rows...>)
{
    return {&CreateMarginToy<Rows>...};
}

// The class table's rows (checked against the table when the scope registers them).
constexpr std::size_t kClassRows = 24;

ui::testing::ComponentRecord Child(ui::testing::ComponentRecord record, std::int16_t x, std::int16_t y)
{
    record.x = x;
    record.y = y;
    record.widthValue = 40;
    record.heightValue = 30;
    return record;
}

}  // namespace

// Bit i of the answer says that the type has margin set i: type 14 gives 0b1001, so it has sets 0
// and 3.
std::uint32_t MarginToy::MarginSetsOf(std::uint8_t typeCode)
{
    switch (typeCode) {
    case 19: case 8: case 11: case 22: case 15: case 23: case 7: return 0b0001;
    case 10: case 13: return 0b0011;
    case 14: return 0b1001;
    case 16: return 0b0101;
    case 17: return 0b0100;
    default: return 0;
    }
}

bool MarginToy::HasContentMargins(std::int32_t index) const
{
    // The range test must come first, since a shift by a negative index is undefined. Type 16 with
    // index 2 shifts 0b0101 to 0b01, whose low bit is set, so the answer is true.
    return index >= 0 && index < 4 && (MarginSetsOf(GetType()) >> index & 1) != 0;
}

void MarginToy::SetContentMargins(std::int32_t index, std::uint32_t packed)
{
    // A set the type lacks is ignored here and reads back as 0, so m_margins is never indexed out
    // of range.
    if (HasContentMargins(index))
        m_margins[static_cast<std::size_t>(index)] = packed;
}

std::uint32_t MarginToy::GetContentMargins(std::int32_t index) const
{
    return HasContentMargins(index) ? m_margins[static_cast<std::size_t>(index)] : 0;
}

// Swaps in a toy creator for every class with a nonzero type byte that keep does not list. keep
// holds type bytes, which are not the type codes GetType() answers.
MarginToyScope::MarginToyScope(std::vector<std::uint8_t> keep)
{
    static constexpr auto creators = MarginToyCreators(std::make_index_sequence<kClassRows>());
    KOR_ASSERT(ui::ComponentClasses().size() == kClassRows, "margin toys do not cover the class table");
    for (std::size_t row = 0; row < kClassRows; ++row) {
        const std::uint8_t typeByte = ui::ComponentClasses()[row].typeByte;
        // Registration hands back the creator it replaces, which is kept per type byte for the
        // destructor.
        if (typeByte != 0 && std::find(keep.begin(), keep.end(), typeByte) == keep.end())
            m_previous[typeByte] = ui::RegisterComponentClass(typeByte, creators[row]);
    }
}

// Puts the earlier creators back, so the toys do not leak into tests that run after this scope.
MarginToyScope::~MarginToyScope()
{
    for (const auto& [typeByte, creator] : m_previous)
        ui::RegisterComponentClass(typeByte, creator);
}

CommandFixture::CommandFixture()
{
    using ui::testing::LayerRecord;
    using ui::testing::ToyRecord;
    std::vector<ui::testing::ComponentRecord> mounted;
    ui::testing::ComponentRecord root = LayerRecord(0xffff, 0x04030201);
    root.widthValue = 800;
    root.heightValue = 600;
    mounted.push_back(root);
    mounted.push_back(Child(LayerRecord(0), 10, 20));
    mounted.push_back(Child(ToyRecord(16, 1), 5, 6));
    // These toys start at index 3, after the root, the layer and the type 16 toy. ToyOfType relies
    // on that, so another record added before them means changing its start index as well.
    for (const ui::ComponentClassInfo& info : ui::ComponentClasses())
        if (info.typeByte != 0)
            mounted.push_back(Child(ToyRecord(info.typeByte, 0), 1, 2));
    AddInterface(kMounted, mounted);
    ui::testing::ComponentRecord otherRoot = LayerRecord();
    otherRoot.widthValue = 200;
    otherRoot.heightValue = 100;
    AddInterface(kOther, {otherRoot, Child(ToyRecord(10, 0), 3, 4)});
    AddInterface(kLocal, {otherRoot, Child(ToyRecord(10, 0), 3, 4)});

    m_sides.interfaces = m_manager.get();
    m_sides.localChanges = &m_localChanges;
    m_sides.scriptQueue = &m_queue;
    // The lambdas read the fixture's fields when a command asks, so a test can change the tick,
    // clock or input between two runs. They capture this, so the fixture must stay where it was
    // built.
    m_sides.tickNumber = [this] { return m_tick; };
    m_sides.crtRandom = [this] { return m_crtRandom.Next(); };
    m_sides.inputState = [this] { return m_input; };
    m_sides.windowHasFocus = [this] { return m_windowFocused; };
    m_sides.clockSeconds = [this] { return m_wallSeconds; };
    m_sides.modelClockMs = [this] { return static_cast<std::uint64_t>(m_clockMs); };
    m_sides.language = [this] { return m_language; };
    m_sides.chatCodec = &m_chatCodec;
    m_sides.chatAllowed = [this] { return m_chatAllowed; };
    m_sides.sendMessage = [this](std::int32_t opcode, std::span<const std::uint8_t> body) {
        m_sent.push_back({opcode, std::vector<std::uint8_t>(body.begin(), body.end())});
    };
    InstallProgramCommands();
    m_runner = std::make_unique<ScriptRunner>(m_client, nullptr, nullptr);
    m_runner->m_commandSides = &m_sides;
    // The state belongs to the runner; m_state only points into it.
    m_state = &m_runner->GetContext(0);
    m_state->m_runner = m_runner.get();

    OpenRoot(kMounted);
    m_manager->GetInterfaceList().GetInterface(kLocal, true);
    // Mounts kOther on component 1 of kMounted, the layer placed at 10, 20. The mount is entered
    // in the manager's table directly under that component's packed id.
    auto mount = MakeShared<ui::SubInterfaceMount>(kOther, ui::PackComponentId(kMounted, 1), 1, false);
    m_manager->m_mounts[ui::PackComponentId(kMounted, 1)] = mount;
    m_manager->GetInterfaceList().GetInterface(kOther, false);
}

CommandFixture::~CommandFixture()
{
    // The state must be reset while the runner that owns it still exists.
    m_state->Reset();
    m_runner.reset();
    SetCommandInstaller(nullptr);
}

shared_ptr<ui::Interface> CommandFixture::InterfaceOf(std::int32_t interfaceId)
{
    return m_manager->GetInterfaceList().GetInterface(interfaceId, false);
}

shared_ptr<ui::Component> CommandFixture::ComponentAt(std::int32_t interfaceId, std::uint16_t index)
{
    const shared_ptr<ui::Interface> loaded = InterfaceOf(interfaceId);
    return loaded ? loaded->GetComponent(index) : shared_ptr<ui::Component>();
}

// Finds the first per-class toy by type code; empty when there is none. The type 16 toy at index 2
// is passed over, so asking for 16 gives the one from the class loop.
shared_ptr<ui::Component> CommandFixture::ToyOfType(std::uint8_t typeCode)
{
    const shared_ptr<ui::Interface> loaded = InterfaceOf(kMounted);
    for (std::size_t index = 3; loaded && index < loaded->m_components.size(); ++index) {
        const shared_ptr<ui::Component>& component = loaded->m_components[index].component;
        if (component && component->GetType() == typeCode)
            return component;
    }
    return {};
}

void CommandFixture::InstallInPlaceOfToy(const shared_ptr<ui::Component>& component, std::uint8_t typeCode)
{
    const shared_ptr<ui::Component> toy = ToyOfType(typeCode);
    // A failed ASSERT leaves only this function, so the caller carries on with the component not
    // installed.
    ASSERT_TRUE(toy) << "no toy of type code " << int(typeCode);
    // The component takes over the toy's current width and height, so it has a size without a new
    // layout.
    component->m_width = toy->m_width;
    component->m_height = toy->m_height;
    PlaceComponent(component, kMounted, toy->m_componentIndex);
}

const game::ScriptError& CommandFixture::Run(std::uint16_t opcode, std::int32_t operand)
{
    // Operand 1 selects the secondary active slot; any other value means the primary one.
    m_state->m_secondary = operand == 1;
    return g_commandTable.entries[opcode].handler(m_client, *m_state);
}

// Replaces all three stacks. Values are pushed in list order, so the last of each list is on top
// and is popped first.
void CommandFixture::Load(const StackImage& image)
{
    m_state->m_intCount = 0;
    for (std::int32_t value : image.ints)
        m_state->m_intStack[m_state->m_intCount++] = value;
    m_state->m_stringCount = 0;
    for (const std::string& text : image.strings)
        m_state->PushString(text);
    m_state->m_longCount = 0;
    for (std::int64_t value : image.longs)
        m_state->m_longStack[m_state->m_longCount++] = value;
}

StackImage CommandFixture::Stacks() const
{
    StackImage image;
    image.ints.assign(m_state->m_intStack.begin(), m_state->m_intStack.begin() + m_state->m_intCount);
    for (std::uint32_t i = 0; i < m_state->m_stringCount; ++i) {
        const game::ScriptValue& slot = m_state->m_stringStack[i];
        // A slot of another type becomes a marker text, so the comparison fails with a readable
        // message and GetString is not called on it.
        image.strings.push_back(slot.GetType() == game::ScriptValue::Type::String ? slot.GetString() : "<not a string>");
    }
    image.longs.assign(m_state->m_longStack.begin(), m_state->m_longStack.begin() + m_state->m_longCount);
    return image;
}

void CommandFixture::SetActive(std::size_t slot, const shared_ptr<ui::Component>& component)
{
    m_state->m_activeComponents[slot].component = component;
    // The owner follows from the component's interface id; an empty component clears both halves
    // of the slot.
    m_state->m_activeComponents[slot].owner = component ? InterfaceOf(component->m_interfaceId) : nullptr;
}

void CommandFixture::RunRow(const CommandRow& row)
{
    SCOPED_TRACE("opcode " + std::to_string(row.opcode) + " operand " + std::to_string(row.operand));
    Load(row.in);
    EXPECT_EQ(Run(row.opcode, row.operand).code, row.status);
    if (row.status == game::ScriptError::kError) {
        // The text checked is the unfilled format, "%s" included. A row without an error text
        // checks the status alone, and the stacks are not compared after an error.
        if (row.error) {
            EXPECT_STREQ(game::GetLastScriptErrorFormat(), row.error);
        }
        return;
    }
    // The whole stacks are compared, so arguments a command fails to pop show up as well as wrong
    // results.
    EXPECT_EQ(Stacks(), row.out) << "left " << Describe(Stacks()) << ", expected " << Describe(row.out);
}

namespace {

// The fields a command may change, to see that the decoy stays as it was.
std::string Snapshot(const ui::Component& component)
{
    std::ostringstream out;
    // The casts to int keep a byte-wide field from being printed as a character. Of the hooks,
    // only their presence is recorded.
    out << component.m_x << ' ' << component.m_y << ' ' << int(component.m_xMode) << ' ' << int(component.m_yMode)
        << ' ' << component.m_widthValue << ' ' << component.m_heightValue << ' ' << int(component.m_widthMode) << ' '
        << int(component.m_heightMode) << ' ' << component.m_colour << ' ' << int(component.m_alpha) << ' '
        << component.m_cursor << ' ' << int(component.m_flags) << ' ' << (component.m_hooks != nullptr);
    for (std::int32_t set = 0; set < 4; ++set)
        out << ' ' << component.GetContentMargins(set);
    return out.str();
}

}  // namespace

void CommandFixture::RunComponentRow(const ComponentRow& row, const shared_ptr<ui::Component>& target)
{
    ASSERT_TRUE(target);
    // The decoy is of type 8, or 9 when the target itself is of type 8, so it can never be the
    // target.
    const shared_ptr<ui::Component> decoy = ToyOfType(target->GetType() == 8 ? 9 : 8);
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way == 0 ? "by id" : way == 1 ? "primary slot" : "secondary slot");
        // Setup runs again before each way, because the previous way has already changed the
        // target.
        if (row.setup)
            row.setup(*target);
        CommandRow plain;
        plain.in = row.in;
        plain.status = row.status;
        plain.out = row.out;
        plain.error = row.error;
        SetActive(0, {});
        SetActive(1, {});
        if (way == 0) {
            plain.opcode = row.byId;
            // The id goes in last, on top of the row's own arguments, where the by-id command pops
            // it first.
            plain.in.ints.push_back(IdOf(*target));
        } else {
            plain.opcode = row.active;
            plain.operand = way == 2 ? 1 : 0;
            SetActive(way == 2 ? 1 : 0, target);
            // With the target in the secondary slot, the decoy fills the primary one, so a command
            // that ignores its operand changes the decoy and is caught.
            if (way == 2)
                SetActive(0, decoy);
        }
        const std::string before = decoy ? Snapshot(*decoy) : std::string();
        RunRow(plain);
        if (row.check)
            row.check(*target);
        if (decoy) {
            EXPECT_EQ(Snapshot(*decoy), before) << "the other slot's component changed";
        }
    }
    SetActive(0, {});
    SetActive(1, {});
}

// Puts a component at an existing index, giving it the old one's ids and parent. The interface
// must be loaded and the index occupied, as neither is tested here.
shared_ptr<ui::Component> CommandFixture::PlaceComponent(shared_ptr<ui::Component> real, std::int32_t interfaceId,
                                                         std::uint16_t index)
{
    const shared_ptr<ui::Interface> owner = InterfaceOf(interfaceId);
    const shared_ptr<ui::Component> old = owner->m_components[index].component;
    real->m_interfaceId = static_cast<std::uint16_t>(interfaceId);
    real->m_componentIndex = index;
    real->m_parentIndex = old->m_parentIndex;
    real->m_parent = old->m_parent;
    owner->m_components[index].component = real;
    const shared_ptr<ui::Component> parent = old->m_parent.Lock();
    // The parent layer holds its own handles to its children, so without this it would go on using
    // the replaced component. A component without a parent yields null and skips the step.
    if (auto* layer = dynamic_cast<ui::LayerBase*>(parent.Get()))
        for (ui::ChildEntry& entry : layer->m_staticChildren)
            if (entry.component == old)
                entry.component = real;
    return real;
}

// Runs the command on the target and then on each of the others. With a nonzero kind, exactly one
// change may be recorded in total, and it must name the target; kind 0 expects none from any of
// them.
void CommandFixture::ExpectLocalChangeFor(std::uint16_t opcode, const StackImage& in, std::int32_t kind,
                                          const shared_ptr<ui::Component>& target,
                                          std::initializer_list<shared_ptr<ui::Component>> others)
{
    SCOPED_TRACE(opcode);
    m_localChanges.m_changes.clear();
    std::vector<shared_ptr<ui::Component>> on{target};
    on.insert(on.end(), others.begin(), others.end());
    for (const shared_ptr<ui::Component>& component : on) {
        SetActive(0, component);
        // A component with a sub index gets kMounted as its owner, in place of the interface
        // SetActive looked up.
        if (component->m_subIndex != 0xffff)
            m_state->m_activeComponents[0].owner = InterfaceOf(kMounted);
        Load(in);
        EXPECT_EQ(Run(opcode).code, game::ScriptError::kContinue);
    }
    SetActive(0, {});
    const std::vector<RecordingLocalChanges::Change>& changes = m_localChanges.m_changes;
    if (kind == 0) {
        EXPECT_TRUE(changes.empty());
        return;
    }
    // This must stop the function on a wrong count, since the checks below read the first change.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, kind);
    EXPECT_EQ(changes[0].componentId, IdOf(*target));
}

void CommandFixture::PassQueue()
{
    // Each entry the queue hands over becomes a hook request with its script, arguments and
    // component. The request value packs the component's id with its sub index, which tells apart
    // components that share an id.
    m_queue.Pass(m_tick, [this](game::ScriptQueue::Entry& entry, const shared_ptr<ui::Component>& component) {
        ui::HookRequest& request = m_manager->m_hookRequests.emplace_back();
        request.m_scriptId = entry.scriptId;
        for (const game::ScriptValue& argument : entry.arguments)
            request.m_arguments.push_back(argument);
        request.m_requestValue = ui::PackComponentKey(component->GetPackedId(), component->m_subIndex);
        request.m_component = component;
    });
    // Draining waits until the pass is over, so the requests are not handled while the queue is
    // still being walked.
    m_manager->DrainHookRequests();
}

// Writes the stacks bottom to top for failure messages: ints 1 and 2 with the string a give ints [
// 1 2 ] strings [ "a" ] longs [ ].
std::string Describe(const StackImage& image)
{
    std::ostringstream out;
    out << "ints [";
    for (std::int32_t value : image.ints)
        out << ' ' << value;
    out << " ] strings [";
    for (const std::string& text : image.strings)
        out << " \"" << text << '"';
    out << " ] longs [";
    for (std::int64_t value : image.longs)
        out << ' ' << value;
    out << " ]";
    return out.str();
}

bool operator==(const StackImage& a, const StackImage& b)
{
    return a.ints == b.ints && a.strings == b.strings && a.longs == b.longs;
}

}  // namespace kor::opcode::testing
