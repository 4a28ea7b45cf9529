// Text widgets: typing into an input field key by key against the same insertions on a bare
// editable text, and narrowing a large combo box by one typed character against std::erase_if with
// the same prefix test.
#include "RatioReport.h"

#include "graphics/ui/text/EditableText.h"
#include "graphics/ui/text/TextMarkup.h"
#include "ui/components/Combo.h"
#include "ui/components/Input.h"
#include "ui/components/testing/WidgetTesting.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kTyped = 2500;
constexpr int kEntries = 10000;

// Cycles through the lower-case alphabet: 0 gives 'a', 25 gives 'z' and 26 gives 'a' again.
std::uint32_t TypedCharacter(int i)
{
    return static_cast<std::uint32_t>('a' + i % 26);
}

// Each iteration types into a new field, so the cost covers a text growing from empty to 2,500
// characters.
void TypeOurs(benchmark::State& state)
{
    kor::ui::testing::FakeWidgetHost host;
    for (auto _ : state) {
        auto field = kor::ui::MakeInput(&host);
        field->m_width = 400;
        field->m_height = 24;
        field->m_textStyle.fontId = 0;
        // Exactly the number of characters typed, the same limit that TypeEditableText passes to
        // InsertCodePoint.
        field->m_maxLength = kTyped;
        host.SetKeyboardFocus(*field);
        for (int i = 0; i < kTyped; ++i) {
            // A keystroke arrives as two calls: the key itself, coded as the upper-case letter,
            // and then the character. For 'c' these carry 67 and 99.
            field->HandleKey(static_cast<std::int32_t>(TypedCharacter(i) - 'a' + 'A'), 0, 0);
            field->HandleKey(kor::ui::keys::kCharacter, static_cast<std::int32_t>(TypedCharacter(i)), 0);
        }
        benchmark::DoNotOptimize(field->m_editableText.glyphs.data());
        // The field is a local of this iteration, so the host gives up the focus before the field
        // goes out of scope.
        host.ClearKeyboardFocus();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTyped);
}

// The reference: the same characters, font and length limit, but without key handling, focus or
// any other work of the widget.
void TypeEditableText(benchmark::State& state)
{
    kor::ui::testing::FakeWidgetHost host;
    const auto font = host.GetFont(0);
    const auto printable = [](std::int32_t code) {
        return kor::graphics::TextMarkup::IsPrintable(kor::graphics::TextMarkup::UnmapCharacter(code));
    };
    for (auto _ : state) {
        kor::graphics::EditableText text;
        text.font = font;
        // One line with no practical width limit.
        text.maxLines = 1;
        text.maxWidth = std::numeric_limits<std::int32_t>::max();
        std::size_t caret = 0;
        // Each insertion starts at the position returned by the one before, so the text is typed
        // in order.
        for (int i = 0; i < kTyped; ++i)
            caret = text.InsertCodePoint(TypedCharacter(i), caret, printable, kTyped).position;
        benchmark::DoNotOptimize(text.glyphs.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTyped);
}

// The fixed seed gives both narrowing benchmarks the same entries. The combo is built with a
// pointer to host, so host is declared first and destroyed last.
struct ComboWorld {
    ComboWorld()
    {
        combo = kor::ui::MakeCombo(&host);
        std::mt19937 random(7);
        for (int i = 0; i < kEntries; ++i) {
            std::string text;
            // Texts have 4 to 11 letters, the first upper-case and the rest lower-case. About one
            // in 26 starts with 'K', so narrowing keeps roughly 385 of the 10,000.
            const int length = 4 + static_cast<int>(random() % 8);
            for (int c = 0; c < length; ++c)
                text += static_cast<char>((c == 0 ? 'A' : 'a') + random() % 26);
            combo->AddEntry(text, i);
        }
        // Every entry's index, the unfiltered state from which each iteration starts. Indexes are
        // 16 bits wide, so kEntries must not exceed 65,536.
        for (int i = 0; i < kEntries; ++i)
            all.push_back(static_cast<std::uint16_t>(i));
        combo->m_editableText.InsertTextUnfiltered("k", 0, 0);
    }

    kor::ui::testing::FakeWidgetHost host;
    kor::shared_ptr<kor::ui::Combo> combo;
    std::vector<std::uint16_t> all;
};

void NarrowOurs(benchmark::State& state)
{
    ComboWorld world;
    for (auto _ : state) {
        // Narrowing shrinks the list, so it is refilled each time; otherwise later iterations
        // would filter only the survivors. The reference makes the same copy inside its timed
        // loop.
        world.combo->m_filtered = world.all;
        world.combo->Refilter(kor::ui::Combo::kNarrow);
        benchmark::DoNotOptimize(world.combo->m_filtered.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries);
}

void NarrowEraseIf(benchmark::State& state)
{
    ComboWorld world;
    const auto& entries = world.combo->GetEntries();
    std::vector<std::uint16_t> filtered;
    // Folds ASCII letters only: 'k' (107) becomes 'K' (75), so the typed letter matches the
    // capital that starts an entry.
    const auto fold = [](std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    for (auto _ : state) {
        filtered = world.all;
        const std::uint32_t typed = 'k';
        // With one character typed, the prefix test comes down to the first code point. Empty
        // texts are dropped before decoding, as they have none.
        std::erase_if(filtered, [&](std::uint16_t i) {
            const std::string& text = entries[i].text;
            if (text.empty())
                return true;
            return fold(kor::graphics::TextMarkup::DecodeUtf8(text, 0).codePoint) != fold(typed);
        });
        benchmark::DoNotOptimize(filtered.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries);
}

BENCHMARK(TypeEditableText)->Unit(benchmark::kMillisecond);
BENCHMARK(TypeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(NarrowEraseIf)->Unit(benchmark::kMicrosecond);
BENCHMARK(NarrowOurs)->Unit(benchmark::kMicrosecond);

// Both ratios compare speeds, so higher is better: the second goal of 0.5 allows the combo twice
// the time of the plain filter.
void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs,
                                "characters per second, field keystrokes / bare insertions (goal >= 0.67, i.e. "
                                "at most 1.5x the time):",
                                {{"TypeOurs", "TypeEditableText"}}, "items_per_second");
    kor::bench::PrintRatioTable(runs, "entries per second, combo narrowing / std::erase_if (goal >= 0.5):",
                                {{"NarrowOurs", "NarrowEraseIf"}}, "items_per_second");
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
