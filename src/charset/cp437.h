#pragma once
// Text inside the program is code page 437 bytes; these convert at the terminal's edge.
#include <string>
#include <string_view>

namespace qcf {

char32_t cp437ToUnicode(unsigned char c);
// The code page 437 byte of a typed character, or -1 when it has none.
int unicodeToCp437(char32_t u);
std::string cp437ToUtf8(std::string_view bytes);
// Characters without a code page 437 twin become '?'; control characters pass through.
std::string utf8ToCp437(std::string_view text);
void appendUtf8(std::string& out, char32_t u);

// The glyphs the screens draw.
namespace glyph {
inline constexpr char kSingleVertical = static_cast<char>(179);
inline constexpr char kDoubleVerticalSingleLeft = static_cast<char>(182);
inline constexpr char kDoubleVerticalLeft = static_cast<char>(185);
inline constexpr char kDoubleVertical = static_cast<char>(186);
inline constexpr char kDoubleDownLeft = static_cast<char>(187);
inline constexpr char kDoubleUpLeft = static_cast<char>(188);
inline constexpr char kSingleHorizontal = static_cast<char>(196);
inline constexpr char kSingleCross = static_cast<char>(197);
inline constexpr char kDoubleVerticalSingleRight = static_cast<char>(199);
inline constexpr char kDoubleUpRight = static_cast<char>(200);
inline constexpr char kDoubleDownRight = static_cast<char>(201);
inline constexpr char kDoubleVerticalRight = static_cast<char>(204);
inline constexpr char kDoubleHorizontal = static_cast<char>(205);
inline constexpr char kDoubleHorizontalSingleUp = static_cast<char>(207);
inline constexpr char kDoubleHorizontalSingleDown = static_cast<char>(209);
inline constexpr char kFullBlock = static_cast<char>(219);
inline constexpr char kLowerHalf = static_cast<char>(220);
inline constexpr char kUpperHalf = static_cast<char>(223);
}  // namespace glyph

}  // namespace qcf
