#pragma once
// Text between the card file (code page 437 bytes) and the files other programs read (UTF-8).
#include <string>
#include <string_view>

namespace qcf::exchange {

// What an import had to change so that a text fits the card file, counted per kind.
struct TextChanges {
    int notInCodePage = 0;  // a character code page 437 lacks, or a control character: '?'
    int doubleQuotes = 0;   // a double quote, which the card file cannot hold: an apostrophe
    int lineBreaks = 0;     // a line break inside a value: a blank
    int closeLetters = 0;   // a letter code page 437 lacks, given its close form (Ł: L, ő: ö)
    int entryRules = 0;     // a value of a card from elsewhere given key 2's form (capital, zip)
    int extrasLeftOut = 0;  // a property without a field, longer than a value may be: not kept
    bool any() const {
        return notInCodePage + doubleQuotes + lineBreaks + closeLetters + entryRules + extrasLeftOut > 0;
    }
    TextChanges& operator+=(const TextChanges& other);
};

// A card's bytes as UTF-8. Every byte but 0 has its own character, so cardText() gives it back.
std::string utf8Text(std::string_view cardBytes);
// UTF-8 (valid, see isValidUtf8) as card bytes, counting what had to change. Never gives a
// control byte (below 32, or 127).
std::string cardText(std::string_view utf8, TextChanges& changes);

bool isValidUtf8(std::string_view bytes);

// Bytes in a named character set as UTF-8. UTF-8, US-ASCII, ISO-8859-1 (Latin-1) and
// Windows-1252 are known; bytes without a (known) set are UTF-8 when they are valid UTF-8, else
// Windows-1252, which is what older mail clients wrote without saying so.
std::string toUtf8(std::string_view bytes, std::string_view charset);

// Quoted-printable: "=XX" is a byte, "=" at a line end joins the lines; anything malformed is
// kept as it stands.
std::string quotedPrintableDecode(std::string_view text);

// Appends a vCard line folded at 75 octets (continued after CR LF and a blank, a character
// never split), ended by CR LF.
void appendFolded(std::string& out, std::string_view line);

// Letters a to z upper-cased; for names of properties, parameters and character sets.
std::string upperAscii(std::string_view text);

}  // namespace qcf::exchange
