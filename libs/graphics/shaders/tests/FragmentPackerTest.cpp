/*
 * Checks the shader text minifier and the folder packer that uses it. MinifyShaderText is compared
 * with one exact expected text, while the folder tests write small fragment trees to disk, run
 * PackFragmentFolder on them and look at the result. The good tree is also printed as a table
 * whose entries are decoded back to the packed names and texts.
 */
#include "graphics/shaders/FragmentPacker.h"

#include "ShaderTextTokens.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// The signs that follow another sign, as in "v - -v" and "i + +1", are the delicate places:
// without the space between them they would read as "--" and "++", which are other tokens.
const char* const kSample = R"(// A header comment
#ifndef   SAMPLE_INC   // guard
#define SAMPLE_INC
#include   "Other.inc"
/* a block
   comment */
uniform   vec4 uColour ;
float Twice( float v )
{
    float a = v - -v;   // not v--v
    int i = 0; i ++ ; i = i + +1;
    return a * 2.0 /*inline*/ / 1.0;
}
  #define LONG_MACRO(x) \
      ((x) + 1)
#endif
)";

TEST(FragmentPackerTest, MinifyingKeepsEveryTokenAndDirectiveLines)
{
    const std::string minified = MinifyShaderText(kSample);
    // A directive ends where its line ends, so each keeps a line of its own, while the ordinary
    // code between two directives is joined into one line.
    EXPECT_EQ(minified,
              "#ifndef SAMPLE_INC\n#define SAMPLE_INC\n#include\"Other.inc\"\n"
              "uniform vec4 uColour;float Twice(float v){float a = v - -v;int i = 0;i ++;i = i + +1;return a * 2.0 / 1.0;}\n"
              "#define LONG_MACRO(x) ((x) + 1)\n#endif\n");
    // Tokens match, apart from the include's spelling and the joined continuation.
    std::string expectedSource = kSample;
    // 22 is the length of the text replaced: 8 for the directive word with its #, 3 spaces and 11
    // for the quoted name.
    expectedSource.replace(expectedSource.find("#include   \"Other.inc\""), 22, "#include\"Other.inc\"");
    // Drops the backslash and the newline after it, two characters, as the minifier joins the
    // continued line.
    expectedSource.erase(expectedSource.find("\\\n"), 2);
    EXPECT_EQ(ShaderTextTokens(minified), ShaderTextTokens(expectedSource));
    EXPECT_EQ(MinifyShaderText(minified), minified);
    EXPECT_EQ(MinifyShaderText(""), "");
}

class FragmentFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        m_root = std::filesystem::temp_directory_path() / ("kor-fragments-" + std::to_string(seed()));
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    void Write(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories((m_root / name).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the packer reads it. Binary mode keeps each newline a single byte.
        std::ofstream(m_root / name, std::ios::binary) << text;
    }

    std::filesystem::path m_root;
};

TEST_F(FragmentFolder, PacksAListedFolderAndItsTableDecodes)
{
    Write("Main.fs", "#include \"lib/A.inc\"\nvoid main() { }\n");
    Write("lib/A.inc", "#include \"B.inc\"\nfloat a;\n");
    Write("lib/B.inc", "float b;   // b\n");
    Write("list.txt", "ignored by name");
    const std::vector<std::string> names = {"Main.fs", "lib/A.inc", "lib/B.inc"};
    // list.txt is on disk but not in names; the third argument excuses it, or it would fail as the
    // stray file does in BadFoldersFail. "B.inc" is found beside the file that includes it, in
    // lib.
    const FragmentPackResult result = PackFragmentFolder(m_root, names, {"list.txt"});
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.fragments.size(), 3u);
    EXPECT_EQ(result.fragments[0].text, "#include\"lib/A.inc\"\nvoid main(){}\n");
    EXPECT_EQ(result.fragments[2].name, "lib/B.inc");

    const std::string table = WriteFragmentTable(result.fragments, "kTestFragments");
    EXPECT_NE(table.find("const StoredFragment kTestFragments[3] = {"), std::string::npos);
    // The second quoted string of each entry is the stored text: base64 of the zlib stream.
    std::size_t at = table.find("= {");
    // Both strings are base64 and so hold no quote, which makes a search for quotes enough to cut
    // out an entry. Moving at past the last quote leads to the next entry.
    for (const PackedFragment& f : result.fragments) {
        const std::size_t nameOpen = table.find('"', at);
        const std::size_t nameClose = table.find('"', nameOpen + 1);
        const std::size_t textOpen = table.find('"', nameClose + 1);
        const std::size_t textClose = table.find('"', textOpen + 1);
        std::string name;
        render::Base64DecodeToString(name, table.substr(nameOpen + 1, nameClose - nameOpen - 1).c_str());
        EXPECT_EQ(name, f.name);
        EXPECT_EQ(render::DecodeShaderSource(table.substr(textOpen + 1, textClose - textOpen - 1).c_str()), f.text);
        at = textClose + 1;
    }
}

TEST_F(FragmentFolder, BadFoldersFail)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> list;
        const char* error;
    };
    // In the cycle case the error names B.inc, the first file met again on the way A, B, C, B, and
    // not A.fs where the way begins.
    const Case cases[] = {
        {"missing", {{"A.fs", "a"}}, {"A.fs", "B.inc"}, "\"B.inc\" is listed but missing"},
        {"extra", {{"A.fs", "a"}, {"sub/Stray.inc", "s"}}, {"A.fs"}, "\"sub/Stray.inc\" is not in the list"},
        {"unknown include", {{"A.fs", "#include \"Nope.inc\"\n"}}, {"A.fs"}, "\"A.fs\" includes the unknown \"Nope.inc\""},
        {"cycle",
         {{"A.fs", "#include \"B.inc\"\n"}, {"B.inc", "#include \"C.inc\"\n"}, {"C.inc", "#include \"B.inc\"\n"}},
         {"A.fs", "B.inc", "C.inc"},
         "include cycle through \"B.inc\""},
        {"self", {{"A.inc", "#include \"A.inc\"\n"}}, {"A.inc"}, "include cycle through \"A.inc\""},
        {"twice", {{"A.fs", "a"}}, {"A.fs", "A.fs"}, "\"A.fs\" is listed twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files left from the case before would count as unlisted and change the error.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        for (const auto& [name, text] : c.files)
            Write(name, text);
        const FragmentPackResult result = PackFragmentFolder(m_root, c.list);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.fragments.empty());
    }
}

}  // namespace
}  // namespace kor::graphics
