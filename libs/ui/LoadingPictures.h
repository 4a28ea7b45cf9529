#pragma once

#include <cstdint>
#include <span>

namespace kor::ui {

// One of the loading screen's built-in PNG pictures (compiled into the program).
struct LoadingPicture {
    std::span<const std::uint8_t> png;
    // The rows are reversed after decoding, before the texture is made.
    bool flipped = false;
};

enum class LoadingPictureId { Backdrop, BarTrack, BarFrame };

LoadingPicture GetLoadingPicture(LoadingPictureId id);
// The notice of an interface language (0 English, 1 German, 2 French, 3 Brazilian Portuguese);
// empty for a language without one, also outside the table (negative, 7 or more).
LoadingPicture GetLoadingNotice(std::int32_t language);
// The error line of a connection error stage (2 connection, 3 out of date, 4 full or refused) in an
// interface language; languages without their own line get the English one. Empty for another stage.
LoadingPicture GetLoadingErrorLine(std::int32_t stage, std::int32_t language);

}  // namespace kor::ui
