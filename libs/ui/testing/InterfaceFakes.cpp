/*
 * Backs the interface fakes with stored records, logs of hook runs and a small container class.
 * Requests are flattened into plain values as they run, so a test can check them after the call.
 * The container scope swaps creators into the component factory on construction and puts the
 * earlier ones back on destruction.
 */
#include "ui/testing/InterfaceFakes.h"

#include "core/io/ByteReader.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Interface.h"

namespace kor::ui::testing {

void FakeRecordSource::GetInterfaceRecords(std::int32_t id, std::vector<std::span<const std::uint8_t>>& out)
{
    ++m_lookups;
    auto it = m_interfaces.find(id);
    if (it == m_interfaces.end())
        return;
    // Adds views of the stored bytes without copying them, so the map entry must stay unchanged
    // while out is in use. An unknown id adds nothing but still counts as a lookup.
    for (const auto& record : it->second)
        out.emplace_back(record);
}

void RecordingHookRunner::RunHookRequest(HookRequest& request, std::int32_t budget)
{
    // Event values by the placeholder number they stand for (0x80000000 + n).
    std::array<std::int32_t, 12> byPlaceholder{};
    const auto& events = request.m_eventValues;
    // The placeholder numbers do not follow the order of the event values: placeholder 4 takes
    // events[6], while 8 takes events[2]. Slots 0, 3, 5, 6 and 7 stay zero.
    byPlaceholder[1] = events[0];
    byPlaceholder[2] = events[1];
    byPlaceholder[4] = events[6];
    byPlaceholder[8] = events[2];
    byPlaceholder[9] = events[3];
    byPlaceholder[10] = events[4];
    byPlaceholder[11] = events[5];
    // Logged before the callback, so a callback that inspects m_runs finds this run last. The
    // component pointers are raw and do not keep the components alive.
    m_runs.push_back({request.hook, request.m_scriptId, request.m_requestValue, request.m_component.Get(), budget,
                      byPlaceholder, request.m_secondComponent.Get(), request.m_eventFlag, request.m_eventText});
    if (m_onRun)
        m_onRun(request);
}

void RecordingHookRunner::RunInterfaceLoadHooks(const kor::shared_ptr<Interface>& loaded, std::int32_t budget)
{
    m_loads.push_back({loaded ? loaded->m_id : -1, budget});
}

std::vector<std::uint8_t> RecordingHookRunner::Hooks() const
{
    std::vector<std::uint8_t> hooks;
    for (const Run& run : m_runs)
        hooks.push_back(run.hook);
    return hooks;
}

void FakeInterfaceClient::PostStatus(std::int32_t priority, std::string_view text)
{
    m_posts.emplace_back(priority, std::string(text));
    m_statusPriority = priority;
    m_statusText = text;
}

void ToyContainer::Decode(io::ByteReader& reader, int) { m_margins = reader.ReadUInt32(); }

std::vector<std::uint8_t> ToyContainerPayload(std::uint32_t packedMargins)
{
    // High byte first, so 0x01020304 gives 1, 2, 3, 4 and the left margin is the last byte.
    return {static_cast<std::uint8_t>(packedMargins >> 24), static_cast<std::uint8_t>(packedMargins >> 16),
            static_cast<std::uint8_t>(packedMargins >> 8), static_cast<std::uint8_t>(packedMargins)};
}

ContainerLayoutDefaults ToyContainerScope::s_groupBoxDefaults;
ContainerLayoutDefaults ToyContainerScope::s_pagedLayerDefaults;

namespace {

template <std::uint8_t TypeCode>
kor::shared_ptr<Component> CreateToyContainer(const ComponentEnvironment&)
{
    auto made = kor::MakeShared<ToyContainer>(TypeCode);
    // Compares the type code, not the type byte: paged layers register under byte 18 but carry
    // code 22. The defaults are copied here, so a later change reaches only containers made after
    // it.
    if (TypeCode == 23)
        made->m_defaults = ToyContainerScope::s_groupBoxDefaults;
    if (TypeCode == 22)
        made->m_defaults = ToyContainerScope::s_pagedLayerDefaults;
    return made;
}

}  // namespace

ToyContainerScope::ToyContainerScope()
{
    m_previous[11] = RegisterComponentClass(11, &CreateToyContainer<20>);
    m_previous[15] = RegisterComponentClass(15, &CreateToyContainer<21>);
    m_previous[18] = RegisterComponentClass(18, &CreateToyContainer<22>);
    m_previous[23] = RegisterComponentClass(23, &CreateToyContainer<23>);
    m_previous[27] = RegisterComponentClass(27, &CreateToyContainer<7>);
}

ToyContainerScope::~ToyContainerScope()
{
    // Nested scopes must end in reverse order, since an inner one saved the outer one's creators.
    for (const auto& [typeByte, creator] : m_previous)
        RegisterComponentClass(typeByte, creator);
}

}  // namespace kor::ui::testing
