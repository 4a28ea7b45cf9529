/*
 * Swaps the registered component classes for ToyComponent and fakes the host and interface list
 * that layers call. A creator is passed only the environment, so its table row is fixed as a
 * template argument, and an index sequence yields one creator per row. ToyClassScope registers
 * these, keeps the creators it displaced and registers them again at the end.
 */
#include "ui/components/testing/ToyComponents.h"

#include "core/io/ByteReader.h"
#include "heap/Assert.h"
#include "ui/components/LayerBase.h"

#include <utility>

namespace kor::ui::testing {
namespace {

// One creator per table row: the template argument selects the row.
template <std::size_t Row>
kor::shared_ptr<Component> CreateToyClass(const ComponentEnvironment&)
{
    const ComponentClassInfo& info = ComponentClasses()[Row];
    // Class rows carry no content kind, so 0 is passed.
    return kor::MakeShared<ToyComponent>(info.typeCode, 0);
}

template <std::size_t Row>
kor::shared_ptr<Component> CreateToyKind(const ComponentEnvironment&)
{
    const ContentKindInfo& info = ContentKindClasses()[Row];
    // The component reports reportedKind, a separate field from the contentKind its creator is
    // registered under.
    return kor::MakeShared<ToyComponent>(info.typeCode, info.reportedKind);
}

template <std::size_t... Rows>
constexpr std::array<ComponentCreator, sizeof...(Rows)> ClassCreators(std::index_sequence<Rows...>)
{
    // Rows 0, 1, 2 expand to CreateToyClass<0>, <1>, <2>, so a creator's index equals its table
    // row.
    return {&CreateToyClass<Rows>...};
}

template <std::size_t... Rows>
constexpr std::array<ComponentCreator, sizeof...(Rows)> KindCreators(std::index_sequence<Rows...>)
{
    return {&CreateToyKind<Rows>...};
}

// Row counts of the tables (checked against the tables at registration).
constexpr std::size_t kClassRows = 24;
// Constants, because the index sequences need them at compile time; they must change along with
// the tables.
constexpr std::size_t kKindRows = 10;

}  // namespace

void ToyComponent::Decode(io::ByteReader& reader, int version)
{
    // Replaces the initial -100, which shows a test that Decode ran.
    m_decodedVersion = version;
    m_tag = reader.ReadUInt16();
    const std::uint8_t count = reader.ReadUInt8();
    // Sizes the buffer before ReadBytes writes through its pointer and drops bytes from an earlier
    // decode.
    m_payload.assign(count, 0);
    reader.ReadBytes(m_payload.data(), count);
}

std::vector<std::uint8_t> ToyPayload(std::uint16_t tag, const std::vector<std::uint8_t>& bytes)
{
    // Tag 0x0102 with bytes 7, 8 gives 01 02 02 07 08. The length takes one byte, so at most 255
    // bytes may follow.
    std::vector<std::uint8_t> payload = {static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag),
                                         static_cast<std::uint8_t>(bytes.size())};
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return payload;
}

ToyClassScope::ToyClassScope()
{
    static constexpr auto classCreators = ClassCreators(std::make_index_sequence<kClassRows>());
    static constexpr auto kindCreators = KindCreators(std::make_index_sequence<kKindRows>());
    // Comes before the loops, which index the tables by these counts.
    KOR_ASSERT(ComponentClasses().size() == kClassRows && ContentKindClasses().size() == kKindRows,
               "toy creators do not cover the class tables");
    for (std::size_t row = 0; row < kClassRows; ++row) {
        const std::uint8_t typeByte = ComponentClasses()[row].typeByte;
        // Skipping 0 also keeps it out of m_types, so the destructor leaves it alone.
        if (typeByte != 0)
            m_types[typeByte] = RegisterComponentClass(typeByte, classCreators[row]);
    }
    for (std::size_t row = 0; row < kKindRows; ++row) {
        const std::int32_t kind = ContentKindClasses()[row].contentKind;
        // Registration returns the creator it displaced. A kind listed twice would save the toy
        // creator over the real one, so kinds must be unique, as must type bytes above.
        m_kinds[kind] = RegisterContentKindClass(kind, kindCreators[row]);
    }
}

ToyClassScope::~ToyClassScope()
{
    // Nested scopes must end in reverse order, or an inner scope would put back an outer one's
    // toys.
    for (const auto& [typeByte, creator] : m_types)
        RegisterComponentClass(typeByte, creator);
    for (const auto& [kind, creator] : m_kinds)
        RegisterContentKindClass(kind, creator);
}

void FakeInterfaceHost::DrawComponents(const std::vector<ChildEntry>& list, std::int32_t x, std::int32_t y,
                                       const Clip& clip, float)
{
    DrawCall call;
    // Only raw pointers are noted: nothing is drawn, and the record does not keep components
    // alive.
    for (const ChildEntry& entry : list)
        call.list.push_back(entry.component.Get());
    call.x = x;
    call.y = y;
    call.clip = clip;
    m_draws.push_back(std::move(call));
}

kor::shared_ptr<Interface> FakeInterfaceList::GetInterface(std::int32_t interfaceId)
{
    // Unlike operator[], find adds no empty entry for an unknown id.
    auto it = m_interfaces.find(interfaceId);
    return it == m_interfaces.end() ? kor::shared_ptr<Interface>() : it->second;
}

kor::shared_ptr<Component> FakeInterfaceList::GetComponent(std::int32_t packedId, std::uint16_t subIndex)
{
    // The upper 16 bits name the interface, the lower 16 the component: 0x00050003 is component 3
    // of interface 5. The unsigned cast stops a negative id from smearing its sign into the
    // shifted value.
    const kor::shared_ptr<Interface> loaded = GetInterface(static_cast<std::int32_t>(static_cast<std::uint32_t>(packedId) >> 16));
    if (!loaded)
        return {};
    const kor::shared_ptr<Component> parent = loaded->GetComponent(static_cast<std::uint32_t>(packedId) & 0xffff);
    // The cast below is valid only for layers, so it relies on IsContainer being true for nothing
    // else.
    if (!parent || !parent->IsContainer())
        return {};
    for (const ChildEntry& entry : static_cast<LayerBase&>(*parent).GetDynamicChildren()) {
        // Matches the stored sub-index rather than the list position; empty entries are skipped
        // and the first match wins.
        if (entry.component && entry.component->m_subIndex == subIndex)
            return entry.component;
    }
    return {};
}

}  // namespace kor::ui::testing
