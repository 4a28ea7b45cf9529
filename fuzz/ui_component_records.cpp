// Feeds arbitrary bytes to the component record decoding as the interface builder runs it (prefix,
// factory, header, class data, tail) with toy classes registered for every class of the tables, and
// checks what must hold for any input: a record either decodes whole or leaves no component, and a
// decoded component keeps its data within the limits the record format allows.
#include "FuzzCheck.h"
#include "core/io/ByteReader.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/ComponentHeader.h"
#include "ui/components/HookProperties.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/testing/ToyComponents.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using kor::fuzz::Check;

void CheckDecoded(const kor::ui::Component& component)
{
    Check(component.m_data.m_options.size() <= kor::ui::ComponentData::kMaxOptions);
    Check(component.m_data.m_optionCursors.size() <= 256);
    if (component.m_opKeys)
        Check(component.m_opKeys->m_hasKeys);
    if (component.m_hooks) {
        const auto& entries = component.m_hooks->m_table.Entries();
        Check(!entries.empty());
        for (std::size_t i = 1; i < entries.size(); ++i)
            Check(entries[i - 1].first < entries[i].first);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static kor::ui::testing::ToyClassScope toys;
    static kor::ui::testing::FakeInterfaceHost host;
    kor::ui::ComponentEnvironment environment;
    environment.layoutHost = &host;

    // As the builder reads it: the empty handle or a component decoded from the whole record.
    if (auto made = kor::ui::MakeComponentFromRecord(environment, 1, 0, {data, size}))
        CheckDecoded(*made);

    // The header alone, at the version the first byte names, on a toy and on a real layer.
    if (size > 0) {
        const int version = data[0] == 255 ? -1 : data[0];
        kor::ui::testing::ToyComponent toy(1, 0);
        kor::io::ByteReader reader(data + 1, size - 1);
        const bool whole = kor::ui::DecodeComponentHeader(toy, reader, version);
        Check(whole == !reader.HasFailed());
        Check(reader.Position() <= size - 1);
        if (whole)
            CheckDecoded(toy);
        host.m_draws.clear();
        host.m_mounted.clear();
        host.m_layouts.clear();
    }
    return 0;
}
