#pragma once

#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/testing/WidgetWorld.h"
#include "ui/components/Graphic.h"
#include "ui/components/Interface.h"
#include "ui/components/List.h"
#include "ui/components/models/ModelComponent.h"
#include "ui/testing/InterfaceFakes.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kor::opcode::testing {

// The command world with real widgets where the toys of kMounted stood (a list, a graphic and a
// model component, reachable by id and through the slots), definitions the tests fill (parameters,
// item views, enumerations), the manager's keyboard state and its message sink.
class WidgetCommandWorld : public CommandFixture {
public:
    WidgetCommandWorld()
    {
        m_list = Install(ui::MakeList(nullptr), 10);
        m_graphic = Install(ObjectPool<ui::Graphic>::MakeShared(), 3);
        m_model = Install(MakeShared<ui::Model>(nullptr, nullptr), 4);
        m_sides.paramDefinition = [this](std::int32_t id) -> std::optional<ParamDefinition> {
            const auto found = m_params.find(id);
            return found == m_params.end() ? std::nullopt : std::optional(found->second);
        };
        m_sides.itemView = [this](std::int32_t id) -> std::optional<ItemView> {
            const auto found = m_items.find(id);
            return found == m_items.end() ? std::nullopt : std::optional(found->second);
        };
        m_manager->SetInputState(&m_keys);
        m_manager->SetMessageSink(&m_messages);
    }
    ~WidgetCommandWorld() override
    {
        m_manager->SetInputState(nullptr);
        m_manager->SetMessageSink(nullptr);
    }

    // An enumeration record: input type code, output type code, then entries of a string or int
    // output, keyed (sparse) or in a dense array.
    void AddEnum(std::int32_t id, char input, char output, const std::vector<EnumEntry>& entries, bool dense)
    {
        m_enums.Add(id, input, output, entries, dense);
    }

    // The list's entries as (key, text) in display order.
    std::vector<std::pair<std::int32_t, std::string>> Entries() const
    {
        std::vector<std::pair<std::int32_t, std::string>> out;
        for (const ui::List::Entry& entry : m_list->GetEntries())
            out.emplace_back(entry.key, entry.text);
        return out;
    }

    shared_ptr<ui::List> m_list;
    shared_ptr<ui::Graphic> m_graphic;
    shared_ptr<ui::Model> m_model;
    std::map<std::int32_t, ParamDefinition> m_params;
    std::map<std::int32_t, ItemView> m_items;
    ui::testing::FakeInputState m_keys;
    ui::testing::RecordingMessageSink m_messages;

private:
    FixtureEnumerations m_enums{*this};
};

}  // namespace kor::opcode::testing
