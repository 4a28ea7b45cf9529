#pragma once

#include "graphics/ui/sprites/Image.h"

#include <gtest/gtest.h>

#include <string>

namespace kor::graphics::testing {

// Writes a glyph sheet as <build>/test-pictures/<suite>/<test>-<name>.png through the picture
// helper; the path, or empty when it could not be written.
std::string WriteGlyphSheet(const Image& sheet, const std::string& name);

// Compares a glyph sheet with a reference PNG, pixel for pixel. On any difference (sizes, or a
// reference that cannot be read, included) the sheet is written for inspection and the message
// names it, with the actual, expected and difference pictures when the sizes agree.
::testing::AssertionResult GlyphSheetMatches(const Image& sheet, const std::string& referencePath);

}  // namespace kor::graphics::testing
