#include "exchange/text.h"

#include <array>
#include <unordered_map>
#include <string_view>

#include "charset/cp437.h"

namespace qcf::exchange {

namespace {

// The code page 437 byte of each character the table gives, searched over bytes 1 to 255 so
// that the glyphs of the control range (a smiley is byte 1) come back as the bytes they were.
const std::unordered_map<char32_t, char>& cardByteOf() {
    static const std::unordered_map<char32_t, char> table = [] {
        std::unordered_map<char32_t, char> t;
        for (int b = 255; b >= 1; --b) t[cp437ToUnicode(static_cast<unsigned char>(b))] = static_cast<char>(b);
        return t;
    }();
    return table;
}

// Length of the UTF-8 sequence at text[i] and its character, or 0 when it is not one.
std::size_t decodeOne(std::string_view text, std::size_t i, char32_t& u) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t min = 0;
    if (b < 0x80) {
        u = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, u = b & 0x1Fu, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, u = b & 0x0Fu, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, u = b & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        u = (u << 6) | (c & 0x3Fu);
    }
    if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
    return len;
}

// Windows-1252's characters for bytes 0x80 to 0x9F (0 where it has none; those stay as Latin-1).
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::string singleByteToUtf8(std::string_view bytes, bool windows) {
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        char32_t u = b;
        if (windows && b >= 0x80 && b <= 0x9F && kWindows1252High[b - 0x80] != 0) u = kWindows1252High[b - 0x80];
        appendUtf8(out, u);
    }
    return out;
}

bool isControlByte(unsigned char b) { return b < 0x20 || b == 0x7F; }

// The close form of a letter code page 437 lacks: its letter without the mark (Ł: L, ș: s), or
// with the mark the code page has (ő: ö, ű: ü, as Hungarian is written without its double
// acute); 0 for none. Typographic apostrophes and dashes take their plain forms, so that
// O’Brien stays findable.
char32_t closeForm(char32_t u) {
    // U+0100 to U+017F, Latin Extended-A, in order; '?' where no one letter will do (Ĳ, Œ).
    static constexpr std::u32string_view kExtendedA =
        U"AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLlNnNnNnnNnOoOo\u00D6\u00F6??"
        U"RrRrRrSsSsSsSsTtTtTtUuUuUuUu\u00DC\u00FCUuWwYyYZzZzZzs";
    if (u >= 0x100 && u < 0x100 + kExtendedA.size()) {
        const char32_t c = kExtendedA[u - 0x100];
        return c == U'?' ? 0 : c;
    }
    switch (u) {
        case 0xC0: case 0xC1: case 0xC2: case 0xC3: return U'A';
        case 0xC8: case 0xCA: case 0xCB: return U'E';
        case 0xCC: case 0xCD: case 0xCE: case 0xCF: return U'I';
        case 0xD0: return U'D';
        case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD8: return U'O';
        case 0xD9: case 0xDA: case 0xDB: return U'U';
        case 0xDD: return U'Y';
        case 0xE3: return U'a';
        case 0xF0: return U'd';
        case 0xF5: case 0xF8: return U'o';
        case 0xFD: return U'y';
        case 0x218: return U'S';
        case 0x219: return U's';
        case 0x21A: return U'T';
        case 0x21B: return U't';
        case 0x2018: case 0x2019: case 0x201B: case 0x2032: return U'\'';
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return U'-';
        default: return 0;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

TextChanges& TextChanges::operator+=(const TextChanges& other) {
    notInCodePage += other.notInCodePage;
    doubleQuotes += other.doubleQuotes;
    lineBreaks += other.lineBreaks;
    closeLetters += other.closeLetters;
    entryRules += other.entryRules;
    extrasLeftOut += other.extrasLeftOut;
    return *this;
}

std::string utf8Text(std::string_view cardBytes) { return cp437ToUtf8(cardBytes); }

std::string cardText(std::string_view utf8, TextChanges& changes) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t u = 0;
        std::size_t len = decodeOne(utf8, i, u);
        if (len == 0) {
            // Callers pass valid UTF-8; a stray byte is still not a character of the card.
            len = 1;
            u = 0xFFFD;
        }
        i += len;
        if (u == '\r' || u == '\n') {
            // CR LF is one line break, one blank.
            if (u == '\r' && i < utf8.size() && utf8[i] == '\n') ++i;
            out += ' ';
            ++changes.lineBreaks;
        } else if (u == '"') {
            out += '\'';
            ++changes.doubleQuotes;
        } else if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else if (u < 0x20 || u == 0x7F) {
            // A control character has no place in a one-line text; its glyph twin has.
            out += '?';
            ++changes.notInCodePage;
        } else if (const auto found = cardByteOf().find(u);
                   found != cardByteOf().end() && !isControlByte(static_cast<unsigned char>(found->second))) {
            out += found->second;
        } else if (const char32_t close = closeForm(u); close != 0) {
            out += close < 0x80 ? static_cast<char>(close) : cardByteOf().at(close);
            ++changes.closeLetters;
        } else {
            // Also the glyphs of the control range (a bullet is byte 7, an arrow byte 27): the
            // screen draws them, but a printer or a terminal acts on the byte.
            out += '?';
            ++changes.notInCodePage;
        }
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t u = 0;
        const std::size_t len = decodeOne(bytes, i, u);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string toUtf8(std::string_view bytes, std::string_view charset) {
    const std::string name = upperAscii(charset);
    if (name == "ISO-8859-1" || name == "ISO8859-1" || name == "LATIN1" || name == "ISO_8859-1") {
        return singleByteToUtf8(bytes, false);
    }
    if (name == "WINDOWS-1252" || name == "CP1252") return singleByteToUtf8(bytes, true);
    if (isValidUtf8(bytes)) return std::string(bytes);
    return singleByteToUtf8(bytes, true);
}

std::string quotedPrintableDecode(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '=') {
            out += text[i++];
            continue;
        }
        if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 3;
        } else if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
            i += (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') ? 3 : 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void appendFolded(std::string& out, std::string_view line) {
    std::size_t limit = 75;
    while (line.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out.append(line.substr(0, cut));
        out += "\r\n ";
        line.remove_prefix(cut);
        limit = 74;
    }
    out.append(line);
    out += "\r\n";
}

}  // namespace qcf::exchange
