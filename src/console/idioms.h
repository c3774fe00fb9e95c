#pragma once
// The screen idioms every screen shares.
#include <functional>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/console.h"
#include "console/palette.h"

namespace qcf {

// Clears the screen to light grey and draws title, date and time with their shadows.
void headerBar(Console& con, const Clock& clock);
// A bar at (row, col) in fg/bg with its drop shadow. width < 0: the text's length; a larger
// width pads the text with blanks; a smaller one lets the shadow cell cover the text's end.
void shadowedPrompt(Console& con, int row, int col, std::string_view text, Colour colour,
                    int width = -1);
// Just the shadow of a bar of the given width (for bars written in pieces).
void barShadow(Console& con, int row, int col, int width);
// A question on a shadowed bar answered by one key, read on the bar's last cell or, when
// keyCol is given, on that column of the bar's row; the answer upper-cased (KeyChoice compares
// letters without case).
std::string askKeyChoice(Console& con, int row, int col, std::string_view question, Colour colour,
                         int keyCol = 0);
// Asks with `ask` until the answer (upper-cased) is one of the `offered` characters and returns
// it. A key not offered rings the bell (unless ringBell is false), then `afterRefusal` runs (for
// questions that blank their line first) and the question is asked again.
char askUntilOffered(Console& con, std::string_view offered, const std::function<std::string()>& ask,
                     const std::function<void()>& afterRefusal = {}, bool ringBell = true);
// Decimal text of a number with no leading blank.
std::string numberText(double value);
// The value of a decimal number's text ("12.5", "-3e4"), read the same under every locale: the
// decimal point is always a point. *outOfRange says whether it lies past what a double holds
// (the value is then infinite or zero). strtod_l with the C locale, not std::from_chars: the
// library's from_chars for doubles brings libm into the program, for nothing else.
double decimalValue(const std::string& text, bool* outOfRange);
// The fatal stop: the error's text and "Hit any key to return to system"; then the program ends.
[[noreturn]] void fatalStop(Console& con, std::string_view message);

}  // namespace qcf
