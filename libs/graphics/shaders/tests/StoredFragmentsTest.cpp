// The program's stored fragment table against the checked-in folder and list it was packed from,
// and the packer run as the build runs it, on folders that must fail.
#include "graphics/shaders/FragmentPacker.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ShaderLibrary.h"

#include "ShaderTextTokens.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Copies the stream buffer in one go; binary mode keeps the bytes as they are. A file that cannot
// be opened gives an empty string, the same as an empty file.
std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the list file, one name a line; the position in the result is the fragment's index. Empty
// lines are skipped and take no index.
std::vector<std::string> ListedNames()
{
    std::vector<std::string> names;
    std::istringstream list(ReadWholeFile(KOR_STORED_FRAGMENT_LIST));
    for (std::string line; std::getline(list, line);) {
        if (!line.empty())
            names.push_back(line);
    }
    return names;
}

std::string DecodedName(std::uint32_t index)
{
    std::string name;
    render::Base64DecodeToString(name, kStoredFragments[index].name);
    return name;
}

TEST(StoredFragmentsTest, TableDecodesToTheListAndTheMinifiedFiles)
{
    const std::vector<std::string> names = ListedNames();
    ASSERT_EQ(names.size(), ShaderLibrary::kFragmentCount);
    std::map<std::string, int> byExtension;
    for (std::uint32_t i = 0; i < ShaderLibrary::kFragmentCount; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(DecodedName(i), names[i]);
        const std::string file = ReadWholeFile(std::filesystem::path(KOR_STORED_FRAGMENT_DIR) / names[i]);
        const std::string minified = MinifyShaderText(file);
        // Minifying is repeated here from the checked-in file, so an edited fragment fails until
        // the table is packed again.
        EXPECT_EQ(render::DecodeShaderSource(kStoredFragments[i].source), minified);
        // Minifying drops comments and blanks only.
        EXPECT_EQ(ShaderTextTokens(minified), ShaderTextTokens(file));
        ++byExtension[names[i].substr(names[i].rfind('.') + 1)];
        EXPECT_EQ(FindStoredFragment(names[i]), static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(byExtension, (std::map<std::string, int>{{"vs", 37}, {"fs", 75}, {"cs", 2}, {"inc", 74}}));
    // Lookup takes the whole path: the file is listed as "primitives/Constants.inc", and its bare
    // name is not found.
    EXPECT_EQ(FindStoredFragment("Constants.inc"), -1);
    // Index order as the rest of the program addresses it.
    EXPECT_EQ(names[0], "ALUPerf.fs");
    EXPECT_EQ(names[40], "MathUtils.inc");
    EXPECT_EQ(names[158], "primitives/Constants.inc");
    EXPECT_EQ(names[187], "primitives/UVsRGB.fs");
}

TEST(StoredFragmentsTest, EveryIncludeResolvesAndTheNamedTextsHaveTheirShape)
{
    ShaderLibrary library(kStoredFragments);
    for (std::uint32_t i = 0; i < ShaderLibrary::kFragmentCount; ++i) {
        SCOPED_TRACE(DecodedName(i));
        // A directive left in the text would mean an include that was not replaced by its file.
        EXPECT_EQ(library.GetFragment(i).find("#include"), std::string_view::npos);
    }
    // The two empty texts, on every request.
    for (std::uint32_t empty : {87u, 88u}) {
        EXPECT_TRUE(library.GetFragment(empty).empty());
        EXPECT_TRUE(library.GetFragment(empty).empty());
    }
    EXPECT_EQ(library.GetFragment(120), library.GetFragment(142));
    EXPECT_NE(library.GetFragment(120).find("UNIFORM_BUFFER_BEGIN(ViewportLookupScale)"), std::string_view::npos);
    // A primitive text receives primitives/Constants.inc by its relative name.
    EXPECT_NE(library.GetFragment(175).find("UNIFORM_BUFFER_BEGIN(PrimitiveShaderConsts)"), std::string_view::npos);
    // PackUtils.inc brings Common.inc's choice of packing with it.
    EXPECT_NE(library.GetFragment(55).find("#define USE_MOD_PACK"), std::string_view::npos);
    // Indices run from 0 to 187, so 188 is the first one outside and gets a fixed text, not a null
    // pointer.
    EXPECT_STREQ(library.GetFragmentName(188), "ResourceNotFound");
    EXPECT_STREQ(library.GetFragmentSource(188), "ResourceNotFound");
}

// Runs the packer as the build step does; its exit status and what it wrote to stderr.
struct PackerRun {
    // -1 also stands for a packer that did not exit by itself, such as one ended by a signal.
    int status = -1;
    std::string error;
};

// Gives each test its own directory, with the fragments in "folder" and the list, the table and
// the captured stderr beside it. A test calls Write for its files, then Run with the list text,
// and finds the table at Output. The other files stay outside "folder" because the packer rejects
// a file in there that the list does not name.
class FragmentPackerToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        m_root = std::filesystem::temp_directory_path() / ("kor-packer-" + std::to_string(seed()));
        std::filesystem::create_directories(m_root / "folder");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    void Write(const std::string& name, const std::string& text)
    {
        // A name may hold folders, as in "lib/B.inc"; they are made first because ofstream does
        // not create them.
        const std::filesystem::path path = m_root / "folder" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    PackerRun Run(const std::string& list)
    {
        // The temporary stream closes at the end of the statement, so the list is complete before
        // the packer starts.
        std::ofstream(m_root / "list.txt", std::ios::binary) << list;
        // Arguments are the folder, the list, the output file and the table's name. Leak checking
        // is off so that a leak report cannot turn a good run into a failing exit status; the
        // quotes keep paths with blanks whole.
        const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 '") + KOR_FRAGMENT_PACKER + "' '" +
                                    (m_root / "folder").string() + "' '" + (m_root / "list.txt").string() + "' '" +
                                    Output().string() + "' kTable 2> '" + (m_root / "stderr.txt").string() + "'";
        const int raw = std::system(command.c_str());
        PackerRun run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.error = ReadWholeFile(m_root / "stderr.txt");
        return run;
    }
    std::filesystem::path Output() const { return m_root / "Table.cpp"; }

    std::filesystem::path m_root;
};

TEST_F(FragmentPackerToolTest, AGoodFolderIsPackedAndBadOnesFailWithoutATable)
{
    Write("A.fs", "#include \"lib/B.inc\"\nvoid main() { }\n");
    Write("lib/B.inc", "float b;\n");
    PackerRun run = Run("A.fs\nlib/B.inc\n");
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_NE(ReadWholeFile(Output()).find("const StoredFragment kTable[2] = {"), std::string::npos);

    // Each case starts from the good folder, overwrites or adds at most one file, and gives the
    // list and the message expected. In the cycle case lib/B.inc includes itself, by a name
    // relative to its own folder.
    const struct {
        const char* what;
        const char* file;
        const char* text;
        const char* list;
        const char* error;
    } cases[] = {
        {"missing", nullptr, nullptr, "A.fs\nlib/B.inc\nlib/C.inc\n", "\"lib/C.inc\" is listed but missing"},
        {"extra", "lib/Stray.inc", "s", "A.fs\nlib/B.inc\n", "\"lib/Stray.inc\" is not in the list"},
        {"unknown include", "A.fs", "#include \"Nope.inc\"\n", "A.fs\nlib/B.inc\n",
         "\"A.fs\" includes the unknown \"Nope.inc\""},
        {"cycle", "lib/B.inc", "#include \"B.inc\"\n", "A.fs\nlib/B.inc\n", "include cycle through \"lib/B.inc\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_root / "folder");
        Write("A.fs", "#include \"lib/B.inc\"\nvoid main() { }\n");
        Write("lib/B.inc", "float b;\n");
        if (c.file)
            Write(c.file, c.text);
        // The table of an earlier run is removed, or the check that no table was written would
        // find it.
        std::filesystem::remove(Output());
        run = Run(c.list);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.error.find(c.error), std::string::npos) << run.error;
        EXPECT_FALSE(std::filesystem::exists(Output()));
    }
}

}  // namespace
}  // namespace kor::graphics
