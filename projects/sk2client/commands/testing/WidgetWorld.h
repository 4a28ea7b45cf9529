#pragma once

#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/ComponentFactory.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kor::config {
class EnumType;
}  // namespace kor::config

namespace kor::ui {
class Carousel;
class PagedCarousel;
class PagedLayer;
}  // namespace kor::ui

namespace kor::opcode::testing {

// The error of a paged component's command given a page outside its pages.
inline constexpr const char* kOutOfRange = "%s: attempting to index out of range page %d - expected [0;%u[";

// The script variable types (and their value type handlers) while it lives: made when missing, then
// freed again; enumerations decode against them.
class ScriptVarTables {
public:
    ScriptVarTables();
    ~ScriptVarTables();
    ScriptVarTables(const ScriptVarTables&) = delete;
    ScriptVarTables& operator=(const ScriptVarTables&) = delete;

private:
    bool m_made = false;
};

// An entry of an enumeration record: its key and its text or int value.
struct EnumEntry {
    std::int32_t key;
    std::string text;
    std::int32_t value = 0;
};

// The enumerations a fixture's command sides find by id while this lives, decoded from records as
// the definition manager decodes them (against the script variable types, made when missing).
class FixtureEnumerations {
public:
    explicit FixtureEnumerations(CommandFixture& fixture);
    ~FixtureEnumerations();
    FixtureEnumerations(const FixtureEnumerations&) = delete;
    FixtureEnumerations& operator=(const FixtureEnumerations&) = delete;

    // The enumeration record of input and output type codes and the entries of a text ('s') or int
    // output, keyed (sparse) or in a dense array, with its default text when one is given.
    void Add(std::int32_t id, char input, char output, const std::vector<EnumEntry>& entries, bool dense,
             std::string_view defaultText = {});

private:
    CommandFixture& m_fixture;
    // Before the enumerations, which must go first.
    ScriptVarTables m_tables;
    std::map<std::int32_t, shared_ptr<config::EnumType>> m_enums;
};

// What the widget commands act on, in a command fixture while it lives: in kMounted a real paged
// layer, paged carousel and carousel in place of the toys of their type codes (same index and
// parent), the real classes made for type bytes 18 to 21 (paged layer, header, carousel, paged
// carousel), and the enumerations the commands read (the script variable types made when missing):
//   kLabels (7): INT to STRING, dense, keys 0 and 2 ("Zero", "Two") and 5 past its pages;
//   kIcons (8): INT to GRAPHIC, keyed, 1 -> 901 and 40 -> 940;
//   kNumbers (9): INT to INT.
class WidgetWorld {
public:
    static constexpr std::int32_t kLabels = 7;
    static constexpr std::int32_t kIcons = 8;
    static constexpr std::int32_t kNumbers = 9;

    explicit WidgetWorld(CommandFixture& fixture);
    ~WidgetWorld();
    WidgetWorld(const WidgetWorld&) = delete;
    WidgetWorld& operator=(const WidgetWorld&) = delete;

    // A paged layer (or carousel) with pages: static first, then dynamic ones, page 0 active.
    void ResetPages(ui::PagedLayer& layer, std::uint8_t staticPages, std::uint8_t dynamicPages);

    // The manifest's sweep of the widget families (a row of family, named name, form "if", "cc" or
    // "plain"): the neutral stacks in and the active slot made to name what the row needs (fresh
    // pages and entries, an enumeration, a dynamic component in the slot, a root and a dynamic
    // container). Rows of other families are left as they are.
    void PrepareSweep(std::string_view family, std::string_view name, std::uint16_t opcode, std::string_view form,
                      StackImage& in);
    // The root layer of kMounted with a fresh dynamic layer (combined id 100) holding a dynamic toy
    // rectangle (id 101); returns the rectangle.
    shared_ptr<ui::Component> MakeDynamicPair();

    shared_ptr<ui::PagedLayer> m_pagedLayer;
    shared_ptr<ui::PagedCarousel> m_pagedCarousel;
    shared_ptr<ui::Carousel> m_carousel;

private:
    CommandFixture& m_fixture;
    FixtureEnumerations m_enums;
    std::map<std::uint8_t, ui::ComponentCreator> m_previousCreators;
};

}  // namespace kor::opcode::testing
