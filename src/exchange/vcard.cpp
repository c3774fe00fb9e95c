// vCard 2.1, 3.0 and 4.0 read, 3.0 written. Parsed by hand: the packaged readers either know
// vCard 4.0 only (libbelcard refuses a whole 2.1 or 3.0 file) or pass over broken lines and cut
// cards without a word and leave escapes and character sets to the caller (libvformat), while a
// refused card must name its line. tests/exchange/fuzz drives this reader with libFuzzer.
#include <map>
#include <string>
#include <utility>

#include "exchange/cards.h"
#include "exchange/contact.h"
#include "exchange/readers.h"

namespace qcf::exchange {

namespace {

// ---- writing

void writeCard(std::string& out, const CardData& card) {
    appendFolded(out, "BEGIN:VCARD");
    appendFolded(out, "VERSION:3.0");
    appendFolded(out, "PRODID:" + std::string(kProductId));
    for (const std::string& line : cardLines(card)) appendFolded(out, line);
    if (!card.revision.empty()) appendFolded(out, "REV:" + card.revision);
    appendFolded(out, "END:VCARD");
}

// ---- reading

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool sameWord(std::string_view a, std::string_view b) { return upperAscii(a) == upperAscii(b); }

std::string shown(std::string_view text) {
    std::string out(text.substr(0, 40));
    if (text.size() > 40) out += "...";
    return "\"" + out + "\"";
}

// Gives a string's memory back when it goes out of scope.
struct FreeOnExit {
    std::string& text;
    ~FreeOnExit() { std::string().swap(text); }
};

// A card's physical lines, which readCard lets go of as it unfolds them: a card near the most
// a reader keeps is then held about once at each step, not several times over.
ReadCard readCard(int beginLine, std::vector<CardLine>& lines, std::string_view startDate) {
    bool version21 = false;
    for (const CardLine& l : lines) {
        const std::string_view t = trimmed(l.text);
        if (t.size() >= 8 && upperAscii(t.substr(0, 8)) == "VERSION:") {
            version21 = trimmed(t.substr(8)) == "2.1";
            break;
        }
    }

    // Unfolding: a line that begins with a blank goes on the one before (2.1 keeps the blank,
    // later versions drop it); a quoted-printable value ending in '=' goes on on the next line.
    // Whether a line is quoted-printable is decided once, when its name and parameters are
    // complete, so that a value continued over many lines is unfolded in linear time.
    struct Logical {
        int line;
        std::string text;
        std::size_t colon = std::string::npos;
        bool quotedPrintable = false;
    };
    std::vector<Logical> logical;
    bool softBreak = false;
    for (CardLine& l : lines) {
        const FreeOnExit consumed{l.text};
        std::size_t appendedAt = 0;
        if (softBreak) {
            logical.back().text.pop_back();
            appendedAt = logical.back().text.size();
            logical.back().text += l.text;
        } else if (!logical.empty() && !l.text.empty() && (l.text[0] == ' ' || l.text[0] == '\t')) {
            appendedAt = logical.back().text.size();
            logical.back().text += version21 ? std::string_view(l.text) : std::string_view(l.text).substr(1);
        } else if (trimmed(l.text).empty()) {
            continue;
        } else {
            logical.push_back({l.number, std::string(l.text)});
        }
        Logical& current = logical.back();
        if (current.colon == std::string::npos) {
            current.colon = current.text.find(':', appendedAt);
            if (current.colon != std::string::npos) {
                current.quotedPrintable = upperAscii(std::string_view(current.text).substr(0, current.colon))
                                              .find("QUOTED-PRINTABLE") != std::string::npos;
            }
        }
        softBreak = current.quotedPrintable && current.text.back() == '=';
    }

    ReadCard refused;
    refused.line = beginLine;
    std::vector<Property> props;
    for (Logical& l : logical) {
        const FreeOnExit consumed{l.text};
        std::string error;
        std::optional<Property> p = parseProperty(l.line, l.text, version21, error);
        if (!p) {
            refused.refusal = error;
            return refused;
        }
        props.push_back(std::move(*p));
    }
    return mapContact(beginLine, props, startDate);
}

}  // namespace

std::string writeVCards(const std::vector<CardData>& cards) {
    std::string out;
    for (const CardData& card : cards) writeCard(out, card);
    return out;
}

VCardReader::VCardReader(std::string_view startDate, CardStream::CardCallback onCard,
                         CardStream::NoteCallback onNote)
    : startDate_(startDate), onCard_(std::move(onCard)), onNote_(std::move(onNote)) {}

void VCardReader::emit(ReadCard&& card) {
    ++cards_;
    onCard_(std::move(card));
}

void VCardReader::line(int number, std::string_view text) {
    const std::string_view t = trimmed(text);
    const bool isBegin = sameWord(t, "BEGIN:VCARD");
    const bool isEnd = sameWord(t, "END:VCARD");
    auto open = [&] {
        begin_ = number;
        body_.clear();
        bodyBytes_ = 0;
        tooLongAt_ = 0;
        lastWasAgent_ = false;
    };
    if (begin_ == 0) {
        if (isBegin) {
            open();
        } else if (!t.empty()) {
            onNote_("line " + std::to_string(number) + " is outside every card: " + shown(t));
        }
        return;
    }
    if (depth_ > 0) {
        if (isBegin) ++depth_;
        if (isEnd) --depth_;
        return;
    }
    if (isEnd) {
        if (tooLongAt_ != 0) {
            ReadCard refused;
            refused.line = begin_;
            refused.refusalKind = RefusalKind::TooLong;
            refused.refusal = "the card is longer than " + std::to_string(kLongestCard / (1024 * 1024)) +
                              " MiB by line " + std::to_string(tooLongAt_) + ", more than a card file holds";
            emit(std::move(refused));
        } else {
            emit(readCard(begin_, body_, startDate_));
        }
        begin_ = 0;
        body_.clear();
    } else if (isBegin && lastWasAgent_) {
        ++depth_;
    } else if (isBegin) {
        ReadCard refused;
        refused.line = begin_;
        refused.refusal = "the card has no END:VCARD before line " + std::to_string(number);
        emit(std::move(refused));
        open();
    } else {
        if (tooLongAt_ == 0) {
            bodyBytes_ += text.size() + 2;
            if (bodyBytes_ > kLongestCard) {
                // Kept no further: the rest of the card is only looked through for its end.
                tooLongAt_ = number;
                body_.clear();
                body_.shrink_to_fit();
            } else {
                body_.push_back({number, std::string(text)});
            }
        }
        if (!text.empty() && text[0] != ' ' && text[0] != '\t') {
            const std::string upper = upperAscii(t.substr(0, 6));
            lastWasAgent_ = upper == "AGENT:" || upper == "AGENT;";
            if (cards_ == 0) noteMaker(t);
        }
    }
}

// What the first card's lines tell of the program that wrote it.
void VCardReader::noteMaker(std::string_view line) {
    const std::string upper = upperAscii(line.substr(0, 200));
    if (upper.starts_with("VERSION:")) version_ = std::string(trimmed(line.substr(8)));
    // Google's vCards carry Apple's item labels too; their CATEGORIES tells them apart.
    if (upper.starts_with("CATEGORIES:MYCONTACTS")) maker_ = "Google Contacts";
    if (!maker_.empty()) return;
    if (upper.starts_with("PRODID:") && upper.find("APPLE") != std::string::npos) maker_ = "Apple Contacts";
    if (upper.starts_with("PRODID:") && upper.find("MICROSOFT") != std::string::npos) maker_ = "Outlook";
    if (upper.starts_with("PRODID:") && upper.find("GOOGLE") != std::string::npos) maker_ = "Google Contacts";
    if (upper.starts_with("PRODID:") && (upper.find("MOZILLA") != std::string::npos ||
                                         upper.find("THUNDERBIRD") != std::string::npos)) {
        maker_ = "Thunderbird";
    }
    if (upper.starts_with("PRODID:") && upper.find("QCF") != std::string::npos) maker_ = "qcf-cards";
    if (upper.find(".X-ABLABEL") != std::string::npos || upper.starts_with("X-ABUID")) maker_ = "Apple Contacts";
    if (upper.starts_with("X-ANDROID-CUSTOM")) maker_ = "Android";
    if (upper.starts_with("X-MS-")) maker_ = "Outlook";
    if (upper.starts_with("CATEGORIES:MYCONTACTS")) maker_ = "Google Contacts";
    if (upper.starts_with("X-MOZILLA-")) maker_ = "Thunderbird";
}

std::string VCardReader::kind() const {
    std::string out = "vCard";
    if (!version_.empty()) out += " " + version_;
    if (!maker_.empty()) out += " from " + maker_;
    return out;
}

void VCardReader::finish() {
    if (begin_ != 0) {
        throw ExchangeError("the file ends inside the card that begins on line " + std::to_string(begin_) +
                            ": it may have been cut short");
    }
}

}  // namespace qcf::exchange
