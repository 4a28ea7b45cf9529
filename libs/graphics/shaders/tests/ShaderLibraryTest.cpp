/*
 * Checks how a library of stored shader fragments turns an index into finished text with its
 * include directives replaced. Most cases encode a small table of names and texts, build a library
 * over its records and compare what comes back, so an index is simply a position in the listed
 * pairs. The limits are covered too: directives that cannot be resolved, cycles, a cap on
 * replacements, indices past the end and views read after a Clear. The last two cases follow
 * resolved fragments into whole program and stage sources.
 */
#include "graphics/shaders/ShaderLibrary.h"

#include "graphics/shaders/FragmentPacker.h"
#include "graphics/shaders/ShaderSource.h"
#include "graphics/shaders/ShaderStageSource.h"
#include "hal/render/RenderDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kor::graphics {
namespace {

// A stored table built from plain (name, text) pairs.
class InjectedTable {
public:
    explicit InjectedTable(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        for (const auto& [name, text] : entries) {
            m_strings.push_back(EncodeStoredName(name));
            const char* encodedName = m_strings.back().c_str();
            m_strings.push_back(EncodeStoredText(text));
            m_records.push_back({encodedName, m_strings.back().c_str()});
        }
    }
    // The span views m_records without copying, so the table must live as long as the span is in
    // use; the tests declare it before the library.
    std::span<const StoredFragment> Records() const { return m_records; }

private:
    // The records hold raw pointers into these strings. A deque leaves its elements in place on
    // push_back, where a growing vector would move them and could leave earlier pointers dangling.
    std::deque<std::string> m_strings;
    std::vector<StoredFragment> m_records;
};

TEST(ShaderLibraryTest, IncludesResolveByNameOrBesideTheIncludingFragment)
{
    // Indices follow this list: 0 is Top.fs, 1 is primitives/Colour.fs, 6 is Nested.fs. The only
    // Constants.inc lies under primitives/, which is why the first two results differ.
    const InjectedTable table({
        {"Top.fs", "#include\"Constants.inc\"\nvoid main(){}\n"},
        {"primitives/Colour.fs", "#include\"Constants.inc\" // tail\nvoid main(){}\n"},
        {"primitives/Constants.inc", "uniform vec4 uColour;"},
        {"Outer.inc", "A\n#include\"Inner.inc\"\nB"},
        {"Inner.inc", "I1\n#include\"Leaf.inc\"\nI2"},
        {"Leaf.inc", "leaf"},
        {"Nested.fs", "#include\"Outer.inc\"\nmain"},
    });
    ShaderLibrary library(table.Records());

    // A top-level fragment naming "Constants.inc" finds nothing and keeps the directive.
    EXPECT_EQ(library.GetFragment(0), "#include\"Constants.inc\"\nvoid main(){}\n");
    // From primitives/ it names primitives/Constants.inc; the rest of the line stays.
    EXPECT_EQ(library.GetFragment(1), "uniform vec4 uColour; // tail\nvoid main(){}\n");
    // Nested includes arrive resolved.
    EXPECT_EQ(library.GetFragment(6), "A\nI1\nleaf\nI2\nB\nmain");

    // Two requests give views of the same characters.
    const std::string_view first = library.GetFragment(6);
    // Comparing data() and not the characters shows that the second request built no new string.
    EXPECT_EQ(library.GetFragment(6).data(), first.data());
}

TEST(ShaderLibraryTest, AHundredDirectivesAreReplacedAndTheRestStays)
{
    std::string many;
    // One directive more than gets replaced, so the last line has to come back untouched after 100
    // lines of x.
    for (int i = 0; i < 101; ++i)
        many += "#include\"X.inc\"\n";
    const InjectedTable table({{"Many.fs", many}, {"X.inc", "x"}});
    ShaderLibrary library(table.Records());
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "x\n";
    expected += "#include\"X.inc\"\n";
    EXPECT_EQ(library.GetFragment(0), expected);
}

TEST(ShaderLibraryTest, CyclesAndQuotelessDirectivesStopCleanly)
{
    // In the result for A.inc one closing newline comes from the end of B.inc and the other from
    // behind the directive in A.inc, hence two.
    const InjectedTable table({
        {"A.inc", "a\n#include\"B.inc\"\n"},
        {"B.inc", "b\n#include\"A.inc\"\n"},
        {"Self.inc", "s\n#include\"Self.inc\"\n"},
        {"NoQuote.fs", "p\n#include <X.inc>\n"},
        {"OneQuote.fs", "q\n#include\"X.inc"},
        {"Short.fs", "#includ"},
        {"X.inc", "x"},
    });
    ShaderLibrary library(table.Records());
    // B is resolved inside A; its directive back to A stays, as an unknown name would.
    EXPECT_EQ(library.GetFragment(0), "a\nb\n#include\"A.inc\"\n\n");
    EXPECT_EQ(library.GetFragment(2), "s\n#include\"Self.inc\"\n");
    // X.inc is in the table, so it is the missing quote that keeps this directive and the next one
    // in place.
    EXPECT_EQ(library.GetFragment(3), "p\n#include <X.inc>\n");
    EXPECT_EQ(library.GetFragment(4), "q\n#include\"X.inc");
    // Seven characters, one short of the directive word, so the text ends in the middle of a
    // possible match.
    EXPECT_EQ(library.GetFragment(5), "#includ");
}

TEST(ShaderLibraryTest, EmptyTextsAndIndicesOutsideTheTable)
{
    const InjectedTable table({{"Empty.inc", ""}, {"Uses.fs", "#include\"Empty.inc\"main"}});
    ShaderLibrary library(table.Records());
    EXPECT_TRUE(library.GetFragment(0).empty());
    // Asked twice on purpose: an empty text must give the same answer on a repeated request.
    EXPECT_TRUE(library.GetFragment(0).empty());
    EXPECT_EQ(library.GetFragment(1), "main");
    // With two entries, 2 is the first index outside the table.
    EXPECT_TRUE(library.GetFragment(2).empty());
    EXPECT_TRUE(library.GetFragment(188).empty());
    EXPECT_STREQ(library.GetFragmentName(188), "ResourceNotFound");
    EXPECT_STREQ(library.GetFragmentSource(188), "ResourceNotFound");
    EXPECT_STREQ(library.GetFragmentName(2), "ResourceNotFound");
    // A valid index gives the name in its encoded form, while the fallback name is plain text.
    EXPECT_EQ(std::string(library.GetFragmentName(1)), EncodeStoredName("Uses.fs"));
}

TEST(ShaderLibraryTest, ClearResolvesAgainAndKeepsTheLastViewsReadable)
{
    const InjectedTable table({{"Short.inc", "s"}, {"Long.fs", std::string(200, 'L') + "#include\"Short.inc\""}});
    ShaderLibrary library(table.Records());
    const std::string_view shortBefore = library.GetFragment(0);
    const std::string_view longBefore = library.GetFragment(1);
    library.Clear();
    // Read after the Clear: the texts it dropped are still alive (the sanitizer checks the read).
    EXPECT_EQ(std::string(shortBefore), "s");
    EXPECT_EQ(std::string(longBefore), std::string(200, 'L') + "s");
    const std::string_view longAfter = library.GetFragment(1);
    EXPECT_EQ(longAfter, longBefore);
    // The dropped text is still alive, so a newly resolved one cannot share its address. Equal
    // characters at another address show that Clear made the library resolve again.
    EXPECT_NE(longAfter.data(), longBefore.data());
    // This second Clear ends the life of what the first one dropped, so shortBefore and longBefore
    // must not be read from here on.
    library.Clear();
    EXPECT_EQ(library.GetFragment(1), std::string(200, 'L') + "s");
}

TEST(ShaderLibraryTest, ProgramSourceTakesTheMandatoryFragmentsFromTheLibrary)
{
    std::vector<std::pair<std::string, std::string>> entries(188, {"Unused.inc", "unused"});
    entries[40] = {"MathUtils.inc", "M;"};
    entries[9] = {"ConversionUtils.inc", "#include\"MathUtils.inc\"C;"};
    entries[55] = {"PackUtils.inc", "P;"};
    entries[141] = {"UnpackUtils.inc", "U;"};
    entries[100] = {"Shared/MultisampleTexture.inc", "S;"};
    const InjectedTable table(entries);
    ShaderLibrary library(table.Records());
    const ShaderSource source("", FeatureMask(), library);
    // The order is not that of the table, which would start with entry 9. M; comes first, then
    // ConversionUtils.inc as M;C;, so MathUtils.inc appears twice: an include is expanded even
    // when its text is already present.
    EXPECT_NE(source.GetText().find("\nM;M;C;P;U;S;\n/****"), std::string::npos);
}

// A one-fragment stage text: the stage's header, then the stored fragment; an unknown stage gives
// nothing at all.
TEST(ShaderStageSourceTest, HeaderThenFragmentForKnownStagesOnly)
{
    // A probed desktop device's language level.
    render::RenderDevice* device = render::RenderDevice::Create();
    // Set before the headers are built, so the expected and the actual text see the same language
    // level.
    device->deviceCaps.m_glslMajor = 1;
    device->deviceCaps.m_glslMinor = 50;
    const std::string fragment(ShaderLibrary::Get().GetFragment(147));
    ASSERT_FALSE(fragment.empty());
    const std::string vertexHeader = ImmediateShaderSource(0x8B31, 0).GetText();
    EXPECT_EQ(BuildShaderStageSource(147, 0x8B31, 0), vertexHeader + fragment);
    const std::string fragmentHeader = ImmediateShaderSource(0x8B30, 0).GetText();
    EXPECT_EQ(BuildShaderStageSource(146, 0x8B30, 0), fragmentHeader + std::string(ShaderLibrary::Get().GetFragment(146)));
    EXPECT_EQ(BuildShaderStageSource(147, 0x8B32, 0), "");
    EXPECT_EQ(BuildShaderStageSource(147, 0, 0), "");
    // Guards the comparisons above, which would also hold if the header were empty on both sides.
    EXPECT_NE(vertexHeader.find("#version"), std::string::npos);
    render::RenderDevice::Destroy();
}

}  // namespace
}  // namespace kor::graphics
