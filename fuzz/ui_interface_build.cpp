// Builds interfaces from arbitrary record sets and feeds arbitrary layer payloads to the layer's
// decoder, then lays every built interface out and takes dynamic children in and out. What must hold
// for any input: every record leaves a decoded component or none, every parent chain ends at a root
// within the component count, every component sits in at most one static list, and the layout pass
// and the container lists finish under the sanitizers.
//
// Input: byte 0 the payload version (255 = -1) of a layer payload of the following bytes up to the
// first 0xfe; then records, each a length byte n followed by n bytes (a length of 0 is an empty
// record).
#include "FuzzCheck.h"
#include "core/io/ByteReader.h"
#include "heap/Assert.h"
#include "ui/InterfaceManager.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Interface.h"
#include "ui/components/Layer.h"
#include "ui/components/testing/ToyComponents.h"
#include "ui/testing/InterfaceFakes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

// Modes outside their tables are reported through the assertion handler; a run sees thousands.
class QuietAssertHandler final : public kor::core::AssertHandler {
public:
    void OnAssert(const char*, const char*, int, const std::string&) override {}
    void OnFatal(const char* expression, const char* file, int line, int skip, const std::string& message) override
    {
        kor::core::DefaultAssertHandler().OnFatal(expression, file, line, skip, message);
    }
    void Break(const char*, const char*, int, const std::string&) override {}
};

using kor::fuzz::Check;

void CheckTree(const kor::ui::Interface& built)
{
    const std::size_t count = built.m_components.size();
    std::set<const kor::ui::Component*> listed;
    for (std::size_t i = 0; i < count; ++i) {
        const kor::ui::Component* at = built.m_components[i].component.Get();
        if (!at)
            continue;
        // Up the parent links: a root or a detached component within count steps.
        std::size_t steps = 0;
        for (kor::shared_ptr<kor::ui::Component> parent = at->m_parent.Lock(); parent; parent = parent->m_parent.Lock())
            Check(++steps <= count);
        if (at->IsContainer()) {
            for (const kor::ui::ChildEntry& child : static_cast<const kor::ui::LayerBase&>(*at).GetStaticChildren()) {
                Check(child.component && child.component.Get() != at);
                Check(listed.insert(child.component.Get()).second);
                Check(child.component->m_parent.Lock().Get() == at);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QuietAssertHandler quiet;
    static const bool installed = (kor::core::SetAssertHandler(&quiet), true);
    (void)installed;
    static kor::ui::testing::ToyClassScope toys;
    static kor::ui::testing::FakeInterfaceClient client;
    static kor::ui::testing::RecordingHookRunner hooks;
    static kor::ui::testing::FakeRecordSource records;
    static kor::ui::InterfaceManager manager(client, hooks, records, nullptr, [] { return std::int64_t{0}; });
    if (size == 0)
        return 0;

    std::size_t at = 1;
    std::size_t payloadEnd = at;
    while (payloadEnd < size && data[payloadEnd] != 0xfe)
        ++payloadEnd;
    {
        kor::ui::Layer layer(nullptr);
        kor::io::ByteReader reader(data + at, payloadEnd - at);
        layer.Decode(reader, data[0] == 255 ? -1 : data[0]);
        Check(reader.Position() <= payloadEnd - at);
    }
    at = payloadEnd + 1;

    auto& set = records.m_interfaces[1];
    set.clear();
    while (at < size) {
        const std::size_t length = data[at++];
        const std::size_t take = length < size - at ? length : size - at;
        set.emplace_back(data + at, data + at + take);
        at += take;
    }
    manager.CloseAll();
    manager.GetInterfaceList().Unload(1);
    const kor::shared_ptr<kor::ui::Interface>& built = manager.GetInterfaceList().GetInterface(1, false);
    if (!built)
        return 0;
    const kor::shared_ptr<kor::ui::Interface> keep = built;
    CheckTree(*keep);
    manager.m_forceRelayout = true;
    manager.LayoutEntries(keep->m_roots, 1280, 720, true);
    manager.m_hookRequests.clear();

    // Dynamic children under every container: added, nested and released again.
    for (const kor::ui::ChildEntry& entry : keep->m_components) {
        if (!entry.component || !entry.component->IsContainer())
            continue;
        auto& container = static_cast<kor::ui::LayerBase&>(*entry.component);
        auto nested = kor::MakeShared<kor::ui::Layer>(nullptr);
        nested->AttachToParent(entry.component, 1);
        container.AddDynamicChild({0, nested}, true);
        auto leaf = kor::MakeShared<kor::ui::testing::ToyComponent>(std::uint8_t{2}, 0);
        leaf->AttachToParent(nested, static_cast<std::uint16_t>(2 + size % 64000));
        nested->AddDynamicChild({0, leaf}, true);
        Check(container.FindDynamicChild(leaf->m_subIndex).Get() == leaf.Get());
        manager.LayoutComponent(leaf, true, true);
        container.ClearDynamicChildren();
        Check(!container.FindDynamicChild(leaf->m_subIndex));
    }
    manager.m_hookRequests.clear();
    // Nothing pooled may outlive the run: the pools go at exit, before the static manager.
    manager.GetInterfaceList().Unload(1);
    return 0;
}
