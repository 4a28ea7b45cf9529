// Every program type built from its two providers and linked on the display's driver: the empty
// request, the base features, and the base with each further feature the type understands; then
// the base programs once per forced-off capability, drawn once each.
#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ProgramTypes.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/vertex/VertexLayout.h"

#include "ProgramSourceTesting.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// The limit of uniform blocks per stage on the test driver.
constexpr int kMaxBlocksPerStage = 15;

// The text with line numbers, for failure messages.
std::string Numbered(const std::string& text)
{
    std::istringstream in(text);
    std::ostringstream out;
    int line = 1;
    for (std::string row; std::getline(in, row); ++line)
        out << line << ": " << row << "\n";
    return out.str();
}

// Compiles one stage with plain GL for its info log.
std::string CompileLog(GLenum stage, const std::string& text)
{
    const GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // The buffer holds 4,096 bytes with the terminator, so a longer log is cut. GL reports a
    // length without the terminator, and the resize below leaves just the text.
    std::string log(4096, '\0');
    GLsizei length = 0;
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &length, log.data());
    glDeleteShader(shader);
    log.resize(static_cast<std::size_t>(length));
    // A stage that compiles gives an empty string even when the driver left warnings, because
    // BuildAndLink reads an empty result as "this stage is not the cause" and goes on to the other
    // stage or the link log.
    return ok ? std::string() : log;
}

// Links the two stages with plain GL for the program's info log.
std::string LinkLog(const std::string& vertex, const std::string& fragment)
{
    const GLuint program = glCreateProgram();
    GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
    const char* texts[2] = {vertex.c_str(), fragment.c_str()};
    for (int i = 0; i < 2; ++i) {
        glShaderSource(shaders[i], 1, &texts[i], nullptr);
        glCompileShader(shaders[i]);
        glAttachShader(program, shaders[i]);
    }
    glLinkProgram(program);
    std::string log(4096, '\0');
    GLsizei length = 0;
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), &length, log.data());
    log.resize(static_cast<std::size_t>(length));
    // The shaders are still attached, so this only marks them for deletion; GL frees them when the
    // program below is deleted.
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    glDeleteProgram(program);
    return log;
}

// The vertex inputs a vertex text declares at file scope ("in TYPE NAME;", with or without a
// precision), in order, as a layout with stable name storage.
struct DeclaredLayout {
    // Owns the characters the attributes are built from. A copy of this struct could carry
    // attributes that still point into the source's names, so build it in place, as BuildAndLink
    // does.
    std::vector<std::string> names;
    std::vector<VertexAttribute> attributes;

    explicit DeclaredLayout(const std::string& vertexText)
    {
        // "in highp vec4 aPos;" yields aPos. The match sees one line of plain text: a declaration
        // with a leading qualifier, such as "layout(...) in" or "flat in", or with an array size
        // is passed over, while one inside an inactive #if branch is taken.
        const std::regex input(R"(^\s*in\s+(?:(?:highp|mediump|lowp)\s+)?\w+\s+(\w+)\s*;)");
        std::istringstream in(vertexText);
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (std::regex_search(line, match, input))
                names.push_back(match[1]);
        }
        // A second loop, because names must have stopped growing before c_str() is taken: a
        // push_back that reallocates moves the strings and can leave earlier pointers dangling.
        for (const std::string& name : names)
            attributes.emplace_back(name.c_str(), 0, std::uint8_t{2}, false, std::uint8_t{1}, 0);
    }
    render::VertexLayout Layout() const { return render::VertexLayout(attributes.data(), attributes.size()); }
};

// Counts in the text alone, so a declaration in an inactive #if branch counts as well. The text
// must hold the macro's definition: 16 hits mean 15 declarations, but 0 hits would wrap to
// 4,294,967,295 and fail the caller's limit.
std::uint32_t UniformBlockDeclarations(const std::string& text)
{
    std::uint32_t count = 0;
    const std::string begin = "UNIFORM_BUFFER_BEGIN(";
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1))
        ++count;
    return count - 1;  // the header's macro definition
}

class ProgramCompileMatrixTest : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        render::ProgramTestFixture::SetUp();
        InstallStoredShaderTexts();
        ASSERT_TRUE(CreateContext(false));
    }

    // The device's own record, as the program manager would build with.
    SourceContext DeviceContext() const { return SourceContext::FromDevice(); }

    // Builds both stages, checks the defines, links; draws once when asked. False on failure.
    bool BuildAndLink(const ProgramVariant& variant, const SourceContext& context, bool draw)
    {
        const ProgramTypeEntry* entry = FindProgramType(variant.type);
        std::vector<std::string> vertexPieces;
        std::vector<std::string> fragmentPieces;
        // pieces points to a list that the build of a stage fills, so each stage gets its own copy
        // of the context; with a shared list, the first piece read below could belong to the other
        // stage.
        SourceContext vertexContext = context;
        vertexContext.pieces = &vertexPieces;
        SourceContext fragmentContext = context;
        fragmentContext.pieces = &fragmentPieces;
        std::string vertex;
        std::string fragment;
        entry->vertex->BuildSource(vertex, variant.mask, 0, vertexContext);
        entry->fragment->BuildSource(fragment, variant.mask, 0, fragmentContext);

        const auto expectDefines = [&](const ProgramSourceProvider& provider, const std::string& text,
                                       const std::vector<std::string>& pieces, const char* stage) {
            std::vector<std::uint32_t> expected;
            // The first piece tells how the stage starts, and with it which defines to expect:
            // "full-all" the whole request, "bare" none, and anything else, or no pieces at all,
            // the request cut down to what the provider defines. rfind with position 0 is a test
            // for a prefix.
            const std::string start = pieces.empty() ? std::string() : pieces.front();
            FeatureMask defined;
            if (start.rfind("full-all", 0) == 0)
                defined = variant.mask;
            else if (start.rfind("bare", 0) != 0)
                defined = provider.DefinedFeatures(variant.mask);
            defined.ForEachSetBit([&](std::uint32_t n) { expected.push_back(n); });
            EXPECT_EQ(DefinedBits(text), expected) << variant.label << " " << stage;
            // This counts declared blocks, used or not; the check after the link counts the ones
            // the driver kept for each stage.
            EXPECT_LE(UniformBlockDeclarations(text), static_cast<std::uint32_t>(kMaxBlocksPerStage))
                << variant.label << " " << stage;
        };
        expectDefines(*entry->vertex, vertex, vertexPieces, "vertex");
        expectDefines(*entry->fragment, fragment, fragmentPieces, "fragment");

        const DeclaredLayout declared(vertex);
        render::ShaderProgram_OGL program(variant.label.c_str());
        if (!BuildProgramWithLayout(program, vertex, fragment, declared.Layout(), 0) || !program.IsReady()) {
            // The stages are compiled again with plain GL to get at the driver's logs. The
            // numbered text is added only for a stage that failed, and LinkLog runs only when
            // neither stage has a log to show.
            const std::string vertexLog = CompileLog(GL_VERTEX_SHADER, vertex);
            const std::string fragmentLog = CompileLog(GL_FRAGMENT_SHADER, fragment);
            ADD_FAILURE() << variant.label << " does not link\n"
                          << (vertexLog.empty() ? "" : "vertex stage:\n" + vertexLog + Numbered(vertex))
                          << (fragmentLog.empty() ? "" : "fragment stage:\n" + fragmentLog + Numbered(fragment))
                          << (vertexLog.empty() && fragmentLog.empty() ? "link:\n" + LinkLog(vertex, fragment) : "");
            return false;
        }
        const GLuint name = program.GetGLProgram();
        GLint blocks = 0;
        glGetProgramiv(name, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        int vertexBlocks = 0;
        int fragmentBlocks = 0;
        // The limit holds per stage, so a block that both stages reference counts once in each: 10
        // shared blocks give 10 and 10, not 20.
        for (GLint i = 0; i < blocks; ++i) {
            GLint used = 0;
            glGetActiveUniformBlockiv(name, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, &used);
            vertexBlocks += used ? 1 : 0;
            glGetActiveUniformBlockiv(name, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER,
                                      &used);
            fragmentBlocks += used ? 1 : 0;
        }
        EXPECT_LE(vertexBlocks, kMaxBlocksPerStage) << variant.label;
        EXPECT_LE(fragmentBlocks, kMaxBlocksPerStage) << variant.label;
        if (draw) {
            // GL keeps errors until they are read, one flag per call. Emptying them first makes
            // the check after Draw speak for the draw alone.
            while (glGetError() != GL_NO_ERROR) {
            }
            Draw(program);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << variant.label << " draw";
        }
        // True means linked: a wrong define, too many blocks or a draw error is recorded as a test
        // failure above without changing the result.
        return true;
    }

};

TEST_F(ProgramCompileMatrixTest, EveryTypeLinksWithEachOfItsFeatures)
{
    const SourceContext context = DeviceContext();
    const std::vector<ProgramVariant> variants = MatrixVariants();
    EXPECT_GT(variants.size(), 300u);
    // BuildAndLink reports through non-fatal failures and its result is not used, so one broken
    // program does not hide the rest of the matrix.
    for (const ProgramVariant& variant : variants)
        BuildAndLink(variant, context, false);
}

TEST_F(ProgramCompileMatrixTest, BaseProgramsLinkWithEachCapabilityForcedAndDraw)
{
    // Five rows write one value to both deviceCaps and caps, so that the two records agree about
    // the forced capability; "vendor 0" changes caps alone and "device" changes nothing.
    const std::vector<std::pair<const char*, std::function<void(SourceContext&)>>> forced = {
        {"device", [](SourceContext&) {}},
        {"no uniform buffers",
         [](SourceContext& c) { c.deviceCaps.m_GLUniformBufferObject = c.caps.uniformBuffers = false; }},
        {"no sRGB sampling", [](SourceContext& c) { c.deviceCaps.m_GLTextureSRGB = c.caps.srgbSampling = false; }},
        {"texel offset 1", [](SourceContext& c) { c.deviceCaps.m_maxProgramTexelOffset = c.caps.maxTexelOffset = 1; }},
        {"texel offset 4", [](SourceContext& c) { c.deviceCaps.m_maxProgramTexelOffset = c.caps.maxTexelOffset = 4; }},
        {"vendor 0", [](SourceContext& c) { c.caps.vendor = 0; }},
        {"no depth clamp", [](SourceContext& c) { c.deviceCaps.m_GLDepthClamp = c.caps.depthClamp = false; }},
    };
    for (const auto& [what, force] : forced) {
        // Taken afresh for each row, so that a capability forced by one does not carry over to the
        // next.
        SourceContext context = DeviceContext();
        force(context);
        for (std::uint32_t type = 0; type < kProgramTypeCount; ++type) {
            const ProgramTypeEntry& entry = *FindProgramType(type);
            // The base with the shadow features, so that the generated filter code is compiled too.
            FeatureMask mask = BaseFeaturesOf(entry);
            for (Feature f : {Feature::SUNLIGHT_SHADOWS, Feature::POINT_LIGHT_SHADOWS, Feature::TEXTURE_ATLAS,
                              Feature::POINT_LIGHTING, Feature::VOLUMETRIC_SCATTERING_POINT_LIGHTS})
                if (AllFeaturesOf(entry).Test(f))
                    mask.Set(f);
            // Only the "device" row draws, so each type is drawn once. what is a const char*, and
            // wrapping it in std::string makes == compare characters instead of addresses.
            BuildAndLink({std::string(GetProgramTypeName(type)) + " base, " + what, type, mask}, context,
                         std::string(what) == "device");
        }
    }
}

TEST_F(ProgramCompileMatrixTest, StartupFeaturesLinkWithinTheBlockLimit)
{
    // The features the effect registry switches on at start-up.
    static constexpr std::uint32_t kStartupBits[] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 13, 16, 18, 26, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 41, 42, 43,
        45, 46, 48, 49, 52, 53, 54, 55, 56, 57, 58, 59, 60, 62, 63, 64, 65, 66, 72, 73, 74, 77, 78, 79, 80, 81, 84, 85, 86, 91};
    FeatureMask startup;
    for (std::uint32_t bit : kStartupBits)
        startup.Set(bit);
    const SourceContext context = DeviceContext();
    for (std::uint32_t type = 0; type < kProgramTypeCount; ++type) {
        // Cut to what the type understands, the set is then requested all at once, so blocks that
        // different features bring add up within one stage.
        const FeatureMask mask = startup & AllFeaturesOf(*FindProgramType(type));
        BuildAndLink({std::string(GetProgramTypeName(type)) + " start-up set", type, mask}, context, false);
    }
}

}  // namespace
}  // namespace kor::graphics
