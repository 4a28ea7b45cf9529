// The character index a script asks of a text component (cc_if_gettextcharindex on the active
// component) against the text library's hit test called directly on the same text, width and
// font: a 2,000-character text wrapped at 300 px in DejaVu Sans 16 px, 64 points over its lines.
// Prints the time ratio (goal: at most 1.2).
#include "RatioReport.h"

#include "game/forgeline5/script/ScriptRunner.h"
#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/VectorFont.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Shapes.h"

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace kor;

// The one id that the fontMetrics lookup below answers; the text style must name it.
constexpr std::int32_t kFontId = 1;
constexpr std::int32_t kWrapWidth = 300;
constexpr std::uint16_t kCharIndexActive = 1027;

struct Point {
    std::int32_t x, y;
};

// Holds one text, font and set of points for both benchmarks, so they differ only in how the hit
// test is reached.
struct MeasureWorld {
    MeasureWorld()
    {
        font = graphics::FontDefinition::NewRecord();
        font->kind = 2;
        font->pixelSize = 16;
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        // Reads the whole file as raw bytes; stream buffer iterators skip no whitespace, which
        // would spoil binary data.
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        graphics::FreeTypeMetricsBuilder().Build(*font, file);
        const std::string words = "the quick brown fox jumps over the lazy dog ";
        // The phrase has 44 characters, so 46 copies make 2024 and the resize cuts them to exactly
        // 2000.
        while (text.size() < 2000)
            text += words;
        text.resize(2000);

        component = ui::CreateText({});
        component->m_width = kWrapWidth;
        ui::TextStyle& style = *component->GetTextPart(0);
        style.fontId = kFontId;
        style.text = text;

        // Captures this, so the world must not move; it lives in a function-local static. Any
        // other font id answers null.
        sides.fontMetrics = [this](std::int32_t id) { return id == kFontId ? font.Get() : nullptr; };
        opcode::InstallProgramCommands();
        // No script is loaded here, as the handler is called directly, so the runner gets no
        // cache.
        runner = std::make_unique<ScriptRunner>(*reinterpret_cast<Client*>(clientStorage), nullptr, nullptr);
        runner->m_commandSides = &sides;
        state = &runner->GetContext(0);
        // Filled in by hand, along with the active component, because no script run prepares this
        // context.
        state->m_runner = runner.get();
        state->m_activeComponents[0] = {component, nullptr};

        graphics::TextLayout::LineList lines;
        // Broken at the same width and font as the hit tests, only to learn how many lines the
        // points can be spread over.
        const std::int32_t count = graphics::TextLayout::BreakLines(lines, text, *font, kWrapWidth, 0);
        for (std::size_t i = 0; i < points.size(); ++i)
            points[i] = {static_cast<std::int32_t>(i * 37 % kWrapWidth),
                         static_cast<std::int32_t>(i * 7 % static_cast<std::size_t>(count)) * font->lineHeight + 3};
    }

    alignas(64) unsigned char clientStorage[64] = {};  // the command measured never uses the client
    kor::shared_ptr<graphics::FontMetrics> font;
    std::string text;
    shared_ptr<ui::Component> component;
    opcode::CommandSides sides;
    std::unique_ptr<ScriptRunner> runner;
    game::ScriptState* state = nullptr;
    std::array<Point, 64> points{};
};

MeasureWorld& World()
{
    static MeasureWorld world;
    return world;
}

void BM_CommandCharIndex(benchmark::State& run)
{
    MeasureWorld& world = World();
    const opcode::CommandHandler handler = opcode::g_commandTable.entries[kCharIndexActive].handler;
    game::ScriptState& state = *world.state;
    std::size_t next = 0;
    for (auto _ : run) {
        // The 64 points are taken in turn, and the 65th call starts again at the first. The
        // library benchmark walks them in the same order.
        const Point& point = world.points[next++ % world.points.size()];
        // Slots and count are written outright instead of pushed, so whatever the last dispatch
        // left on the stack does not matter.
        state.m_intStack[0] = point.x;
        state.m_intStack[1] = point.y;
        state.m_intCount = 2;
        state.m_secondary = false;
        benchmark::DoNotOptimize(handler(*reinterpret_cast<Client*>(world.clientStorage), state).code);
        // The answer replaces the two operands and so is read from slot 0.
        benchmark::DoNotOptimize(state.m_intStack[0]);
    }
}

// Passes the same text, width, points and font straight to the library, with no stack or component
// between.
void BM_LibraryCharIndex(benchmark::State& run)
{
    MeasureWorld& world = World();
    std::size_t next = 0;
    for (auto _ : run) {
        const Point& point = world.points[next++ % world.points.size()];
        benchmark::DoNotOptimize(graphics::TextLayout::GetCharIndexAt(world.text, kWrapWidth, point.x, point.y,
                                                                      *world.font, 0, std::nullopt));
    }
}

BENCHMARK(BM_CommandCharIndex);
BENCHMARK(BM_LibraryCharIndex);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time per hit test, script command / text library (goal: at most 1.2):",
                           {{"BM_CommandCharIndex", "BM_LibraryCharIndex"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
