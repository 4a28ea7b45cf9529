#include "test-world/MenuWorld.h"

#include "content/testing/BigEndian.h"
#include "test-world/SpriteWorld.h"

namespace kor::testworld {
namespace {

// A present key condition of the mouse-button kind: the button pressed once, no keys held.
void PutClick(std::vector<std::uint8_t>& out, std::uint8_t button)
{
    const std::uint8_t condition[] = {1, 0, button, 1, 0};
    out.insert(out.end(), std::begin(condition), std::end(condition));
}

constexpr std::uint8_t kLeftButton = 0;
constexpr std::uint8_t kRightButton = 2;

}  // namespace

std::vector<std::uint8_t> MakeMenuRecordsFile()
{
    std::vector<std::uint8_t> file = {'M', 'E', 'N', 'U', 1};
    content::testing::PutBigEndian32(file, kMenuFont);
    content::testing::PutBigEndian32(file, -1);  // shortcut sprite
    content::testing::PutBigEndian32(file, kClickCrossSet);
    content::testing::PutBigEndian32(file, -1);
    content::testing::PutBigEndian32(file, kItemNameColour);
    content::testing::PutBigEndian32(file, kMemberItemNameColour);
    // Choose primary, choose second, open, select in the menu, alternate primary.
    PutClick(file, kLeftButton);
    file.push_back(0);
    PutClick(file, kRightButton);
    PutClick(file, kLeftButton);
    file.push_back(0);
    return file;
}

}  // namespace kor::testworld
