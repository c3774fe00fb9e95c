#pragma once
// The colour pairs of the screens, named by what they are used for.
#include "console/screen.h"

namespace qcf::palette {

// Black on light grey: the screen's background and every shadow character.
inline constexpr Colour kScreen{0, 7};
// Bright white on blue: labels, prompts, the title in the header.
inline constexpr Colour kLabel{15, 1};
// Bright white on green: values, entry boxes and most questions.
inline constexpr Colour kValue{15, 2};
// Bright white on red: the record menus, the header's date and time, notices.
inline constexpr Colour kMenu{15, 4};
// Bright white on magenta: the log viewer's paging messages.
inline constexpr Colour kLogPaging{15, 5};

// The title screen's own colours.
inline constexpr Colour kTitleBackground{1, 7};
inline constexpr Colour kTitleMenu{14, 1};
inline constexpr Colour kTitleName{10, 1};
inline constexpr Colour kTitleAttribution{12, 1};
// Cyan on black: the screen the program leaves behind when it ends.
inline constexpr Colour kLeaving{3, 0};

}  // namespace qcf::palette
