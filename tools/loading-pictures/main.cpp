// Draws the loading screen's pictures and writes them as a C++ source:
//   kor-loading-pictures <output.cpp>
// Backdrop 1920 x 1080 RGB; bar track 1234 x 70 RGB; bar frame 1363 x 112 RGBA; one notice per
// language with a notice (883 x 329, 1012 x 327, 1104 x 327, 834 x 327 RGBA), stored back to back
// with a table of seven byte sizes (0: the language has none). A texture's first row is drawn at the
// bottom: the track, the frame and the notices have their rows reversed when they are decoded, so
// they are stored top row first; the backdrop is not reversed, so it is stored bottom row first.
// Every picture is upright on screen: light at the top, dark at the bottom.
// Then one error line per connection error stage (2 connection, 3 out of date, 4 full or refused)
// and language with a notice, RGBA, stored top row first back to back, with a table of their byte
// sizes by stage and language. The lines are set in the system's sans-serif font (given by the
// build) through FreeType: the screen shows them before any content, so it has no fonts of its own.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<std::uint8_t> samples;  // rows top to bottom as seen on screen

    std::uint8_t* At(int x, int y) { return &samples[(static_cast<std::size_t>(y) * width + x) * channels]; }
};

Picture Make(int width, int height, int channels)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.samples.assign(static_cast<std::size_t>(width) * height * channels, 0);
    return picture;
}

void Set(Picture& picture, int x, int y, int r, int g, int b, int a = 255)
{
    std::uint8_t* p = picture.At(x, y);
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
    if (picture.channels == 4)
        p[3] = static_cast<std::uint8_t>(a);
}

// A dusk sky over dark hills: bright at the top, dark at the bottom, with a band of hills whose
// outline changes along x (so a mirrored or shifted copy differs).
Picture Backdrop()
{
    Picture picture = Make(1920, 1080, 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const int ridge = 620 + ((x * 7) % 160) / 4 + (x / 96) * 3;
            if (y < ridge)
                Set(picture, x, y, 230 - y / 6, 170 - y / 8, 90 + x / 24);
            else
                Set(picture, x, y, 40 - (y - ridge) / 16, 52 - (y - ridge) / 14, 36 + (x % 64) / 8);
        }
    }
    return picture;
}

// A recessed slot: light top rows, darker below, lighter ends.
Picture BarTrack()
{
    Picture picture = Make(1234, 70, 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const bool end = x < 6 || x >= picture.width - 6;
            if (y < 4)
                Set(picture, x, y, 150, 140, 120);
            else
                Set(picture, x, y, end ? 110 : 24, end ? 100 : 20, end ? 80 : 28 + y / 4);
        }
    }
    return picture;
}

// A bevelled frame 20 pixels wide around a transparent window: the top edge lighter than the bottom.
Picture BarFrame()
{
    Picture picture = Make(1363, 112, 4);
    constexpr int kBorder = 20;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const bool inside = x >= kBorder && x < picture.width - kBorder && y >= kBorder && y < picture.height - kBorder;
            if (inside)
                Set(picture, x, y, 0, 0, 0, 0);
            else if (y < kBorder)
                Set(picture, x, y, 214, 190, 128);
            else if (y >= picture.height - kBorder)
                Set(picture, x, y, 112, 92, 52);
            else
                Set(picture, x, y, 170, 148, 92);
        }
    }
    return picture;
}

// A translucent panel with a coloured rule per language and rows of blocks standing for lines.
Picture Notice(int width, int height, int language)
{
    static constexpr int kRule[4][3] = {{200, 60, 60}, {60, 160, 70}, {70, 90, 200}, {210, 180, 40}};
    Picture picture = Make(width, height, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int* rule = kRule[language];
            if (y < 12)
                Set(picture, x, y, rule[0], rule[1], rule[2], 255);
            else if (y % 48 >= 24 && y % 48 < 36 && x > 40 && x < width - 40 && (x / 30) % 5 != 4)
                Set(picture, x, y, 236, 232, 220, 255);
            else
                Set(picture, x, y, 16, 16, 20, 200);
        }
    }
    return picture;
}

// The error lines by stage (2, 3, 4) and language (English, German, French, Brazilian Portuguese).
constexpr const char* kErrorLines[3][4] = {
    {"The content server cannot be reached.", "Der Inhaltsserver ist nicht erreichbar.",
     "Le serveur de contenu est injoignable.", "N\xc3\xa3o foi poss\xc3\xadvel acessar o servidor de conte\xc3\xba"
                                              "do."},
    {"This client is out of date. Please update it.", "Dieser Client ist veraltet. Bitte aktualisiere ihn.",
     "Ce client n'est pas \xc3\xa0 jour. Veuillez le mettre \xc3\xa0 jour.",
     "Este cliente est\xc3\xa1 desatualizado. Atualize-o."},
    {"The content server is full or refused the connection.",
     "Der Inhaltsserver ist voll oder hat die Verbindung abgelehnt.",
     "Le serveur de contenu est plein ou a refus\xc3\xa9 la connexion.",
     "O servidor de conte\xc3\xba" "do est\xc3\xa1 cheio ou recusou a conex\xc3\xa3o."},
};
constexpr int kErrorPixelSize = 34;
constexpr int kErrorPadding = 18;

// The next code point of UTF-8 text (the lines above are well formed).
char32_t NextCodePoint(const char*& text)
{
    const auto lead = static_cast<unsigned char>(*text++);
    if (lead < 0x80)
        return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t code = lead & (0x3F >> extra);
    for (int i = 0; i < extra && *text; ++i)
        code = (code << 6) | (static_cast<unsigned char>(*text++) & 0x3F);
    return code;
}

// One line in white on a dark translucent panel; empty (0 x 0) when a glyph cannot be rendered.
Picture ErrorLine(FT_Face face, const char* line)
{
    // First the pen advance, to size the panel.
    int width = 0;
    for (const char* p = line; *p;) {
        if (FT_Load_Char(face, NextCodePoint(p), FT_LOAD_DEFAULT) != 0)
            return {};
        width += static_cast<int>(face->glyph->advance.x >> 6);
    }
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    const int descender = static_cast<int>(-face->size->metrics.descender >> 6);
    Picture picture = Make(width + 2 * kErrorPadding, ascender + descender + 2 * kErrorPadding, 4);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x)
            Set(picture, x, y, 20, 16, 16, 215);
    }
    int penX = kErrorPadding;
    const int baseline = kErrorPadding + ascender;
    for (const char* p = line; *p;) {
        if (FT_Load_Char(face, NextCodePoint(p), FT_LOAD_RENDER) != 0)
            return {};
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int x = penX + glyph->bitmap_left + static_cast<int>(column);
                const int y = baseline - glyph->bitmap_top + static_cast<int>(row);
                if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
                    continue;
                const int coverage = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
                std::uint8_t* pixel = picture.At(x, y);
                // Over the panel: white by coverage, the panel's alpha rising to opaque.
                for (int c = 0; c < 3; ++c)
                    pixel[c] = static_cast<std::uint8_t>(pixel[c] + (255 - pixel[c]) * coverage / 255);
                pixel[3] = static_cast<std::uint8_t>(pixel[3] + (255 - pixel[3]) * coverage / 255);
            }
        }
        penX += static_cast<int>(glyph->advance.x >> 6);
    }
    return picture;
}

void Append(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void FlushNothing(png_structp) {}

// bottomFirst: the rows go into the file in reverse.
bool Encode(const Picture& picture, bool bottomFirst, std::vector<std::uint8_t>& out)
{
    std::vector<png_bytep> rows;
    const std::size_t stride = static_cast<std::size_t>(picture.width) * picture.channels;
    for (int y = 0; y < picture.height; ++y) {
        const int source = bottomFirst ? picture.height - 1 - y : y;
        rows.push_back(const_cast<png_bytep>(picture.samples.data() + stride * source));
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, &Append, &FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 picture.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void WriteArray(std::FILE* file, const char* name, const std::vector<std::uint8_t>& bytes)
{
    std::fprintf(file, "extern const std::uint8_t %s[];\nconst std::uint8_t %s[] = {", name, name);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(file, "%s%u,", i % 24 == 0 ? "\n" : "", bytes[i]);
    std::fprintf(file, "\n};\nextern const std::size_t %sSize;\nconst std::size_t %sSize = %zu;\n\n", name, name,
                 bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output.cpp> <font.ttf>\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> backdrop, track, frame, notices;
    bool ok = Encode(Backdrop(), true, backdrop) && Encode(BarTrack(), false, track) && Encode(BarFrame(), false, frame);
    static constexpr int kNoticeSizes[4][2] = {{883, 329}, {1012, 327}, {1104, 327}, {834, 327}};
    std::vector<std::size_t> sizes(7, 0);
    for (int language = 0; ok && language < 4; ++language) {
        std::vector<std::uint8_t> notice;
        ok = Encode(Notice(kNoticeSizes[language][0], kNoticeSizes[language][1], language), false, notice);
        sizes[language] = notice.size();
        notices.insert(notices.end(), notice.begin(), notice.end());
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[2], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kErrorPixelSize) != 0) {
        std::fprintf(stderr, "kor-loading-pictures: the font %s cannot be used (fonts-dejavu-core is installed by "
                             "scripts/deps)\n", argv[2]);
        return 1;
    }
    std::vector<std::uint8_t> errorLines;
    std::vector<std::size_t> errorSizes;
    for (const auto& stage : kErrorLines) {
        for (const char* line : stage) {
            const Picture picture = ErrorLine(face, line);
            std::vector<std::uint8_t> encoded;
            ok = ok && picture.width > 0 && Encode(picture, false, encoded);
            errorSizes.push_back(encoded.size());
            errorLines.insert(errorLines.end(), encoded.begin(), encoded.end());
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok) {
        std::fprintf(stderr, "kor-loading-pictures: a picture could not be drawn or encoded\n");
        return 1;
    }
    const std::string path = argv[1];
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::fprintf(stderr, "kor-loading-pictures: cannot write %s\n", path.c_str());
        return 1;
    }
    std::fprintf(file, "// Written by kor-loading-pictures: the loading screen's built-in pictures.\n"
                       "#include <cstddef>\n#include <cstdint>\n\nnamespace kor::ui::loading_pictures {\n\n");
    WriteArray(file, "kBackdrop", backdrop);
    WriteArray(file, "kBarTrack", track);
    WriteArray(file, "kBarFrame", frame);
    WriteArray(file, "kNotices", notices);
    std::fprintf(file, "extern const std::uint32_t kNoticeSizes[7];\nconst std::uint32_t kNoticeSizes[7] = {");
    for (std::size_t size : sizes)
        std::fprintf(file, "%zu,", size);
    std::fprintf(file, "};\n\n");
    WriteArray(file, "kErrorLines", errorLines);
    std::fprintf(file, "extern const std::uint32_t kErrorLineSizes[12];\nconst std::uint32_t kErrorLineSizes[12] = {");
    for (std::size_t size : errorSizes)
        std::fprintf(file, "%zu,", size);
    std::fprintf(file, "};\n\n}  // namespace kor::ui::loading_pictures\n");
    const bool written = std::fclose(file) == 0;
    return written ? 0 : 1;
}
