// Interface text: breaking marked-up text into lines with their widths (one walk) against a bare
// lenient UTF-8 decode of the same bytes, with the floor of the steps the lines need beyond it, in
// alternating rounds; and the vector-font build and rasterising against raw loops of the same
// FreeType calls.
#include "RatioReport.h"

#include "graphics/ui/text/FontLibrary.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/TextMarkup.h"
#include "graphics/ui/text/VectorFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using kor::graphics::FontMetrics;
using kor::graphics::TextLayout;
using kor::graphics::TextMarkup;

// The font has to be installed at this path, since the FreeType benchmarks all use the face that
// SansFace opens from it.
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// About 1 MB of chat-like paragraphs of up to ten lines at width 300, with colour tags, entities
// and two-byte characters.
const std::vector<std::string>& Paragraphs()
{
    // The fixed seed gives the same text on every run, so results can be compared between runs.
    // The text is built once, on the first call.
    static const std::vector<std::string> paragraphs = [] {
        std::mt19937 rng(40);
        // The three-byte character and the 5 after it are separate literals because a hex escape
        // takes every hex digit that follows, and the 5 would otherwise join the last byte.
        const char* words[] = {"hello", "<col=ff0000>red</col>", "caf\xC3\xA9", "a-b", "<lt>", "traveller",
                               "\xE2\x82\xAC" "5", "<shad>x</shad>", "the", "quick"};
        std::vector<std::string> out;
        std::size_t total = 0;
        while (total < (1u << 20)) {
            std::string p;
            // Whole words are added until the paragraph reaches 160 bytes. The longest word is 22
            // bytes with its space, so a paragraph has 160 to 181 bytes and ends with a space.
            while (p.size() < 160)
                p += std::string(words[rng() % 10]) + " ";
            // The size is added before the move, after which the string's length can't be relied
            // on.
            total += p.size();
            out.push_back(std::move(p));
        }
        return out;
    }();
    return paragraphs;
}

FontMetrics& Metrics()
{
    static FontMetrics m = [] {
        FontMetrics f;
        // The advances run from 5 to 9 so that widths vary: 'a' is 97, 97 % 5 is 2, and its
        // advance is 7.
        for (int c = 0; c < 256; ++c)
            f.glyphs[c].advance = static_cast<std::uint8_t>(5 + c % 5);
        // The table has to exist because BM_PlainLineBreak reads it for every character it
        // measures. The words hold no capitals, so the AV pair never comes up and costs no more
        // than its lookup.
        f.kerning = std::make_unique<kor::graphics::KerningTable>();
        f.kerning->rows['A']['V'] = -1;
        return f;
    }();
    return m;
}

// Tags count as bytes too. The three text benchmarks all report this total per iteration, which
// makes their byte rates comparable.
std::int64_t TotalBytes()
{
    std::int64_t n = 0;
    for (const std::string& p : Paragraphs())
        n += static_cast<std::int64_t>(p.size());
    return n;
}

void BM_BreakAndMeasure(benchmark::State& state)
{
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const std::string& p : Paragraphs()) {
            TextLayout::LineList lines;
            // The result and the line widths go into the sum so that the compiler can't drop the
            // work.
            sum += TextLayout::BreakLines(lines, p, Metrics(), 300, 0);
            for (const kor::graphics::LineRange& line : lines)
                sum += line.width;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}

void BM_BareDecode(benchmark::State& state)
{
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const std::string& p : Paragraphs()) {
            const auto* s = reinterpret_cast<const std::uint8_t*>(p.data());
            const std::size_t n = p.size();
            for (std::size_t i = 0; i < n;) {
                const std::uint8_t b = s[i];
                // A three-byte character is taken when all its bytes remain. E2 82 AC gives
                // 0x2000, 0x80 and 0x2C, which make 0x20AC.
                if ((b & 0xE0) == 0xE0 && n - i >= 3) {
                    sum += ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
                    i += 3;
                } else if ((b & 0xC0) == 0xC0 && n - i >= 2 && (b & 0xE0) != 0xE0) {
                    // The last test above keeps a three-byte lead that is cut short by the end of
                    // the text from being read as a two-byte one. C3 A9 gives 0xC0 and 0x29, which
                    // make 0xE9.
                    sum += ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
                    i += 2;
                } else {
                    // Any other byte counts as one character of its low seven bits, so the loop
                    // moves on whatever the input holds.
                    sum += b & 0x7Fu;
                    ++i;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}

// A break point of the plain line breaker below.
constexpr std::size_t kNoBreak = SIZE_MAX;

// With the advances above, "hello" is 37 wide and a space 7, so the space after it gives pos 5,
// end 5, width 37 and carried 44. A hyphen stays on its line: in "a-b" it gives pos 1, end 2, and
// 12 for both width and carried.
struct BreakPoint {
    std::size_t pos = kNoBreak;
    std::size_t end = 0;        // where the line ends when broken here (a space is dropped)
    std::int32_t width = 0;     // the line's width when broken here
    std::int32_t carried = 0;   // the width up to and with the break character
};

// The floor under breaking and measuring: the steps the lines need beyond the bare decode, done as
// a plain line breaker does them: each tag found and told apart (no width, or an entity's
// character), each character's advance with the kerning pair before it, the last space or hyphen
// kept as the break point, and a line recorded (start, length, width) whenever the width passes
// the limit and at the end. On these paragraphs it makes the same lines, with the same widths, as
// TextLayout::BreakLines.
void BM_PlainLineBreak(benchmark::State& state)
{
    // This has to equal the limit that BM_BreakAndMeasure passes to BreakLines, or the two would
    // make different lines.
    constexpr std::int32_t kLimit = 300;
    const FontMetrics& metrics = Metrics();
    // The vector lives outside the loops so that it keeps its capacity from one paragraph to the
    // next.
    std::vector<kor::graphics::LineRange> lines;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const std::string& p : Paragraphs()) {
            const auto* s = reinterpret_cast<const std::uint8_t*>(p.data());
            const std::size_t n = p.size();
            lines.clear();
            std::uint32_t previous = 0;
            std::int32_t width = 0;
            std::size_t lineStart = 0;
            // The points are made anew for each paragraph, so no break position carries over from
            // the text before.
            BreakPoint points[2];  // the spare, then the last space or hyphen
            for (std::size_t i = 0; i < n;) {
                const std::size_t at = i;
                const std::uint8_t b = s[i];
                std::uint32_t code = b;
                if (b == '<') {
                    const std::size_t stop = TextMarkup::FindTagStop(p, i + 1);
                    // A '<' is a tag when the stop is a '>' inside the text. Otherwise it is
                    // measured as a plain character, with the code already set from its byte, and
                    // one byte is passed.
                    if (stop < n && s[stop] == '>') {
                        // The view holds what stands between the brackets: for "<lt>" the stop is
                        // three past the '<', which leaves the two characters "lt".
                        const std::string_view tag(p.data() + i + 1, stop - i - 1);
                        code = TextMarkup::IsOrdinaryTag(tag) ? 0 : TextMarkup::ClassifyTag(tag).code;
                        i = stop + 1;
                        // A tag with no character adds no width, but its bytes stay in the line's
                        // range. Resetting the previous character means no pair is kerned across
                        // the tag.
                        if (code == 0) {
                            previous = 0;
                            continue;
                        }
                    } else {
                        ++i;
                    }
                } else if ((b & 0xE0) == 0xE0 && n - i >= 3) {
                    code = TextMarkup::MapCodePoint(((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) |
                                                    (s[i + 2] & 0x3Fu));
                    i += 3;
                } else if ((b & 0xC0) == 0xC0 && n - i >= 2) {
                    const std::uint32_t codePoint = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
                    // Code points 160 to 255 stand for themselves and skip the mapping, so 0xE9
                    // stays 233. The code indexes the glyphs and the kerning rows, so it has to
                    // stay below 256.
                    code = codePoint >= 160 && codePoint <= 255 ? codePoint : TextMarkup::MapCodePoint(codePoint);
                    i += 2;
                } else {
                    code = b & 0x7Fu;
                    ++i;
                }
                const std::int32_t w = metrics.glyphs[code].advance + metrics.kerning->rows[previous][code];
                width += w;
                previous = code;
                // Each character writes the break point it would make, a space or hyphen into the
                // real one and any other into a spare, so that no branch chooses: which comes next is
                // not predictable.
                points[code == ' '] = {at, at, width - w, width};
                if (width > kLimit) {
                    const BreakPoint& last = points[1];
                    if (last.pos != kNoBreak) {
                        lines.push_back({last.end - lineStart, p.data() + lineStart, last.width});
                        lineStart = last.pos + 1;
                        // What remains is the width of the characters after the break, which
                        // already belong to the new line: with 290 carried and a width of 304, it
                        // starts at 14.
                        width -= last.carried;
                    } else {
                        // With no space or hyphen on the line, it is cut before the current
                        // character, which opens the next line with its own width.
                        lines.push_back({at - lineStart, p.data() + lineStart, width - w});
                        lineStart = at;
                        width = w;
                    }
                    // The old break point lies before the new line's start, so it must not be used
                    // again. Clearing the position is enough, as the other fields are read only
                    // when it is set.
                    points[1].pos = kNoBreak;
                }
                // A hyphen is noted after the test because it stays on its line and has to fit
                // there. Noted earlier, it could end a line wider than the limit, or be wiped by
                // the reset above when it is the character that overflows.
                points[code == '-'] = {at, i, width, width};
            }
            // The rest of the paragraph becomes the last line. When the final space was itself
            // dropped at a break, the start equals n and no empty line is added.
            if (lineStart < n)
                lines.push_back({n - lineStart, p.data() + lineStart, width});
            sum += static_cast<std::int64_t>(lines.size());
            for (const kor::graphics::LineRange& line : lines)
                sum += line.width;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}

// The bytes are declared before the face, so they are read first and destroyed last, and the face
// never outlives the data it was opened from.
struct SansFace {
    SansFace()
    {
        std::ifstream in(kSans, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        face = kor::graphics::FontFace::Open(kor::graphics::FontLibrary::Instance(), file);
    }
    std::vector<std::uint8_t> file;
    std::unique_ptr<kor::graphics::FontFace> face;
};

// The benchmarks share this face, and the pixel size is state kept on it, so the raw loops set the
// size themselves in each iteration.
SansFace& Sans()
{
    static SansFace f;
    return f;
}

// The character code is first turned back into a code point, which the font's character map then
// turns into a glyph index. FreeType answers 0, the missing glyph, for a character the font lacks.
FT_UInt GlyphOf(FT_Face face, int c)
{
    return FT_Get_Char_Index(face, TextMarkup::UnmapCharacter(c));
}

void BM_Rasterise(benchmark::State& state)
{
    const auto size = static_cast<std::uint8_t>(state.range(0));
    const kor::graphics::VectorBuildContext context{kor::graphics::FontLibrary::Instance(), Sans().face->Handle(),
                                                    size, size};
    FontMetrics m;
    // The metrics are built once outside the timing. They supply the atlas size and the rectangles
    // that Rasterise fills.
    kor::graphics::VectorFont::BuildMetrics(context, m);
    kor::graphics::Image image;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            kor::graphics::VectorFont::Rasterise(context, image, m.atlasWidth, m.atlasHeight, m.glyphRects));
    state.SetItemsProcessed(state.iterations() * 256);
}

void BM_RawRaster(benchmark::State& state)
{
    const auto size = static_cast<std::uint8_t>(state.range(0));
    FT_Face face = Sans().face->Handle();
    const kor::graphics::VectorBuildContext context{kor::graphics::FontLibrary::Instance(), face, size, size};
    FontMetrics m;
    // The raw loop takes its rectangles from the same metrics builder, so both sides fill the same
    // layout and the packing isn't timed.
    kor::graphics::VectorFont::BuildMetrics(context, m);
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        FT_Set_Pixel_Sizes(face, 0, size);
        // There are four bytes to a pixel. Assigning clears the last iteration's image and reuses
        // its memory.
        pixels.assign(std::size_t{m.atlasWidth} * m.atlasHeight * 4, 0);
        for (int c = 0; c < 256; ++c) {
            const auto& r = m.glyphRects[c];
            // FreeType returns nonzero on failure, so a glyph that can't be loaded or rendered is
            // skipped, as is one with an empty rectangle. The load has to come first, since
            // rendering works on the glyph in the face's slot.
            if (r.width == 0 || r.height == 0 || FT_Load_Glyph(face, GlyphOf(face, c), FT_LOAD_FORCE_AUTOHINT) ||
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
                continue;
            const FT_Bitmap& b = face->glyph->bitmap;
            // The copy is clipped to the smaller of rectangle and bitmap, so a larger bitmap can't
            // spill into the neighbouring glyphs.
            for (unsigned row = 0; row < std::min<unsigned>(r.height, b.rows); ++row)
                for (unsigned col = 0; col < std::min<unsigned>(r.width, b.width); ++col) {
                    // In an atlas 256 wide, row 1 and column 2 of a rectangle at (10, 20) land at
                    // (21 * 256 + 12) * 4 = 21552.
                    std::uint8_t* d = &pixels[((r.y + row) * m.atlasWidth + r.x + col) * 4];
                    d[0] = d[1] = d[2] = 255;
                    // Coverage goes into alpha over white. Rows are stepped by the pitch because
                    // FreeType may pad them beyond the bitmap's width.
                    d[3] = b.buffer[row * b.pitch + col];
                }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}

void BM_BuildMetrics(benchmark::State& state)
{
    const kor::graphics::VectorBuildContext context{kor::graphics::FontLibrary::Instance(), Sans().face->Handle(), 16,
                                                    16};
    for (auto _ : state) {
        // The record is made anew in each iteration, so the time includes whatever allocation and
        // release it needs.
        FontMetrics m;
        kor::graphics::VectorFont::BuildMetrics(context, m);
        benchmark::DoNotOptimize(m.atlasHeight);
    }
}

void BM_RawMetrics(benchmark::State& state)
{
    FT_Face face = Sans().face->Handle();
    // There is one cell for each ordered pair of 256 characters, at first * 256 + second, so 'A'
    // before 'V' is 65 * 256 + 86 = 16726.
    std::vector<std::int32_t> kerning(65536);
    std::vector<FT_UInt> index(256);
    for (auto _ : state) {
        FT_Set_Pixel_Sizes(face, 0, 16);
        // The indices are looked up once per iteration, so that the 65536 kerning queries below
        // don't each repeat the character map search.
        for (int c = 0; c < 256; ++c)
            index[static_cast<std::size_t>(c)] = GlyphOf(face, c);
        std::int64_t sum = 0;
        for (int c = 0; c < 256; ++c) {
            FT_Load_Glyph(face, index[static_cast<std::size_t>(c)], FT_LOAD_FORCE_AUTOHINT);
            sum += face->glyph->metrics.horiAdvance;
            for (int k = 0; k < 256; ++k) {
                FT_Vector v{};
                FT_Get_Kerning(face, index[static_cast<std::size_t>(c)], index[static_cast<std::size_t>(k)],
                               FT_KERNING_DEFAULT, &v);
                // Default kerning comes in 64ths of a pixel. The division drops the fraction
                // towards zero, so -96 becomes -1.
                kerning[static_cast<std::size_t>(c * 256 + k)] = static_cast<std::int32_t>(v.x / 64);
            }
        }
        // A second pass loads every glyph again for its width, which makes 512 glyph loads per
        // iteration.
        FT_Set_Pixel_Sizes(face, 0, 16);
        for (int c = 0; c < 256; ++c) {
            FT_Load_Glyph(face, index[static_cast<std::size_t>(c)], FT_LOAD_FORCE_AUTOHINT);
            sum += face->glyph->metrics.width;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(kerning.data());
    }
}

BENCHMARK(BM_Rasterise)->Arg(16)->Arg(48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawRaster)->Arg(16)->Arg(48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildMetrics)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawMetrics)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRoundRateRatio(runs, "bytes per second, break into lines with their widths / bare decode",
                                    "BM_BreakAndMeasure", "BM_BareDecode", 0.5, "bytes_per_second", "BM_PlainLineBreak",
                                    "a plain line breaker over the decode");
    // UseRealTime adds "/real_time" to a run's name and Arg adds the size before it, so these
    // strings must follow the registrations above.
    kor::bench::PrintRatioTable(runs, "time, ours / the raw FreeType loop (goal <= 1.1):",
                                {{"BM_Rasterise/16/real_time", "BM_RawRaster/16/real_time"},
                                 {"BM_Rasterise/48/real_time", "BM_RawRaster/48/real_time"},
                                 {"BM_BuildMetrics/real_time", "BM_RawMetrics/real_time"}});
}

}  // namespace

constexpr int kRounds = 7;

int main(int argc, char** argv)
{
    // Benchmarks run in the order they are registered, so registering the three in turn makes them
    // alternate, and a drift in machine speed falls on all of them alike.
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark("BM_BreakAndMeasure", BM_BreakAndMeasure)->UseRealTime()->MinTime(0.2);
        benchmark::RegisterBenchmark("BM_BareDecode", BM_BareDecode)->UseRealTime()->MinTime(0.2);
        benchmark::RegisterBenchmark("BM_PlainLineBreak", BM_PlainLineBreak)->UseRealTime()->MinTime(0.2);
    }
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
