#pragma once

#include "game/forgeline5/config/EnumType.h"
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
        m_sides.enumeration = [this](std::int32_t id) {
            const auto found = m_enums.find(id);
            return found == m_enums.end() ? shared_ptr<config::EnumType>() : found->second;
        };
        m_manager->SetInputState(&m_keys);
        m_manager->SetMessageSink(&m_messages);
    }
    ~WidgetCommandWorld() override
    {
        m_manager->SetInputState(nullptr);
        m_manager->SetMessageSink(nullptr);
        // Before the tables they decoded against go.
        m_enums.clear();
    }

    // An enumeration record: input type code, output type code, then entries of a string or int
    // output, keyed (sparse) or in a dense array.
    struct EnumEntry {
        std::int32_t key;
        std::string text;
        std::int32_t value = 0;
    };
    void AddEnum(std::int32_t id, char input, char output, const std::vector<EnumEntry>& entries, bool dense)
    {
        const bool strings = output == 's';
        std::vector<std::uint8_t> bytes{1, static_cast<std::uint8_t>(input), 2, static_cast<std::uint8_t>(output)};
        const auto u16 = [&](std::uint32_t v) {
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
            bytes.push_back(static_cast<std::uint8_t>(v));
        };
        const auto i32 = [&](std::int32_t v) {
            u16(static_cast<std::uint32_t>(v) >> 16);
            u16(static_cast<std::uint32_t>(v) & 0xffff);
        };
        bytes.push_back(static_cast<std::uint8_t>(dense ? (strings ? 7 : 8) : (strings ? 5 : 6)));
        if (dense) {
            std::int32_t size = 0;
            for (const EnumEntry& entry : entries)
                size = std::max(size, entry.key + 1);
            u16(static_cast<std::uint32_t>(size));
        }
        u16(static_cast<std::uint32_t>(entries.size()));
        for (const EnumEntry& entry : entries) {
            if (dense)
                u16(static_cast<std::uint32_t>(entry.key));
            else
                i32(entry.key);
            if (strings) {
                bytes.insert(bytes.end(), entry.text.begin(), entry.text.end());
                bytes.push_back(0);
            } else {
                i32(entry.value);
            }
        }
        bytes.push_back(0);
        m_enums[id] = DecodeEnumeration(id, bytes);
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
    std::map<std::int32_t, shared_ptr<config::EnumType>> m_enums;
    ui::testing::FakeInputState m_keys;
    ui::testing::RecordingMessageSink m_messages;

private:
    ScriptVarTables m_varTables;
};

}  // namespace kor::opcode::testing
