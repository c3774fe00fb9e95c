#pragma once
// Pure rules for typed values: formatting of form entries and reading numbers from text.
#include <string>
#include <string_view>

namespace qcf {

// The first character upper-cased when it is a letter a to z; the rest as typed.
std::string capitalizeFirst(std::string text);
// Letters a to z upper-cased.
std::string upperCased(std::string text);
// Empty becomes "00000-0000"; a code of six characters or fewer gets its "-0000" or "0000".
std::string completeZip(std::string zip);
// A date whose third character is "/" or "-" becomes MMDDYY; anything else stays as typed.
// fourDigitYear: a text of nine or more characters takes its year from characters 9-10.
std::string compactTypedDate(std::string text, bool fourDigitYear);

// The number a text begins with: sign, digits, decimal point, exponent, &H and &O, with
// blanks, tabs, CR and LF skipped anywhere; 0 when the text does not begin with a number.
double numberValue(std::string_view text);
// The nearest whole number to the text's value, halves to even; -1 when out of any range.
long long recordRow(std::string_view text);
// The record number padded on the left by its value: w blanks below 10, w-1 below 100, else w-2.
std::string alignedRecordNumber(std::string_view number, int w);

}  // namespace qcf
