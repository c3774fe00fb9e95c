// vCard 2.1, 3.0 and 4.0 read, 3.0 written. Parsed by hand: the packaged readers either know
// vCard 4.0 only (libbelcard refuses a whole 2.1 or 3.0 file) or pass over broken lines and cut
// cards without a word and leave escapes and character sets to the caller (libvformat), while a
// refused card must name its line. tests/exchange/fuzz drives this reader with libFuzzer.
#include <map>
#include <string>
#include <utility>

#include "exchange/cards.h"
#include "exchange/readers.h"

namespace qcf::exchange {

namespace {

// ---- writing

std::string escapeText(std::string_view utf8) {
    std::string out;
    for (char c : utf8) {
        if (c == '\\' || c == ',' || c == ';') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Lines of at most 75 octets, continued after CR LF and a blank; a character is never split.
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

std::string fieldText(const CardData& card, std::size_t field) {
    return utf8Text(*card.record.fields()[field]);
}

std::string joinNonEmpty(std::string_view glue, std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += glue;
        out += part;
    }
    return out;
}

void writeCard(std::string& out, const CardData& card) {
    appendFolded(out, "BEGIN:VCARD");
    appendFolded(out, "VERSION:3.0");
    std::vector<std::string_view> written;
    for (const FieldMapping& m : kFieldMappings) {
        const std::string param = m.type.empty() ? "" : ";TYPE=" + std::string(m.type);
        const std::string head = std::string(m.property) + param + ":";
        if (m.field == kLogField) {
            // An entry is a text of its two lines, as a reader shows it; a log line never holds
            // a line break, so the first one parts them.
            for (const LogEntry& entry : card.log) {
                appendFolded(out, head + escapeText(utf8Text(entry.firstLine) + "\n" + utf8Text(entry.secondLine)));
            }
        } else if (m.component >= 0) {
            // A structured property is written once, with the parts of every field it holds.
            bool done = false;
            for (std::string_view w : written) done = done || w == m.property;
            if (done) continue;
            written.push_back(m.property);
            std::vector<std::string> parts(partCount(m.property));
            for (const FieldMapping& other : kFieldMappings) {
                if (other.property == m.property) {
                    parts[static_cast<std::size_t>(other.component)] = escapeText(fieldText(card, other.field));
                }
            }
            std::string line = head;
            for (std::size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? ";" : "") + parts[i];
            appendFolded(out, line);
            if (m.property == "N") {
                // FN is required and shown by every reader: the name as people say it, or the
                // company for a card without one.
                const ContactRecord& r = card.record;
                std::string shown = joinNonEmpty(" ", {r.firstName, r.lastName});
                if (shown.empty()) shown = r.company;
                appendFolded(out, "FN:" + escapeText(utf8Text(shown)));
            }
        } else {
            const std::string value = fieldText(card, m.field);
            // Our own fields are written even when empty, so that an empty one comes back empty
            // instead of getting what a card from elsewhere gets.
            if (value.empty() && !m.property.starts_with("X-QCF-")) continue;
            appendFolded(out, head + escapeText(value));
        }
    }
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

struct Property {
    int line = 0;
    std::string name;                                              // upper-cased, group removed
    std::vector<std::pair<std::string, std::string>> params;       // upper-cased name, value
    std::string value;                                             // as in the file, unfolded
    bool version21 = false;

    std::string param(std::string_view key) const {
        for (const auto& [k, v] : params) {
            if (k == key) return v;
        }
        return "";
    }
    bool hasType(std::string_view type) const {
        for (const auto& [k, v] : params) {
            if (k == "TYPE" && upperAscii(v) == type) return true;
        }
        return false;
    }
    bool binary() const {
        const std::string enc = upperAscii(param("ENCODING"));
        return enc == "B" || enc == "BASE64";
    }
    // The value as UTF-8, before its escapes are read.
    std::string decoded() const {
        const bool qp = upperAscii(param("ENCODING")) == "QUOTED-PRINTABLE";
        return toUtf8(qp ? quotedPrintableDecode(value) : value, param("CHARSET"));
    }
};

// Splits at the separators that stand outside double quotes.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == separator && !quoted) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string withoutQuotes(std::string_view v) {
    v = trimmed(v);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

bool isPropertyName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

// One unfolded line as a property, or the reason it is none.
std::optional<Property> parseProperty(int line, std::string_view text, bool version21, std::string& error) {
    std::size_t colon = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos) {
        error = "line " + std::to_string(line) + " is not a property (no ':'): " + shown(text);
        return std::nullopt;
    }
    const std::vector<std::string_view> head = splitOutsideQuotes(text.substr(0, colon), ';');
    std::string_view name = trimmed(head[0]);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    if (!isPropertyName(name)) {
        error = "line " + std::to_string(line) + " has no property name: " + shown(text);
        return std::nullopt;
    }
    Property p;
    p.line = line;
    p.name = upperAscii(name);
    p.value = std::string(text.substr(colon + 1));
    p.version21 = version21;
    for (std::size_t i = 1; i < head.size(); ++i) {
        const std::string_view param = trimmed(head[i]);
        if (param.empty()) continue;
        const std::size_t eq = param.find('=');
        if (eq == std::string_view::npos) {
            // vCard 2.1 names a type or an encoding alone: TEL;WORK;FAX, NOTE;QUOTED-PRINTABLE.
            const std::string word = upperAscii(param);
            const bool encoding = word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "8BIT" || word == "7BIT";
            p.params.emplace_back(encoding ? "ENCODING" : "TYPE", word);
            continue;
        }
        const std::string key = upperAscii(trimmed(param.substr(0, eq)));
        // TYPE=work,voice and TYPE="work,voice" (4.0) both list two types.
        for (std::string_view v : splitOutsideQuotes(param.substr(eq + 1), ',')) {
            const std::string unquoted = withoutQuotes(v);
            for (std::string_view each : splitOutsideQuotes(unquoted, ',')) {
                p.params.emplace_back(key, std::string(trimmed(each)));
            }
        }
    }
    return p;
}

// The escapes of a text value: vCard 3.0 and 4.0 escape \ , ; and line breaks; 2.1 only ;.
std::string unescape(std::string_view text, bool version21) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == ';' || (!version21 && (next == ',' || next == '\\'))) {
                out += next;
                ++i;
                continue;
            }
            if (!version21 && (next == 'n' || next == 'N')) {
                out += '\n';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The parts of a structured value, split at the semicolons that are not escaped.
std::vector<std::string> parts(const Property& p, std::size_t atLeast) {
    const std::string text = p.decoded();
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // An escaped character never splits. A backslash at the very end escapes nothing, and in
        // 2.1, where only "\;" is an escape, a backslash before anything else is plain text:
        // neither may swallow the separator or the end that follows.
        if (i + 1 < text.size() && text[i] == '\\' && (!p.version21 || text[i + 1] == ';')) {
            ++i;
            continue;
        }
        if (i == text.size() || text[i] == ';') {
            out.push_back(unescape(std::string_view(text).substr(start, i - start), p.version21));
            start = i + 1;
        }
    }
    if (out.size() < atLeast) out.resize(atLeast);
    return out;
}

std::string wholeText(const Property& p) { return unescape(p.decoded(), p.version21); }

// A number given as a URI (4.0's VALUE=uri) loses its scheme; a text value stays as it is.
std::string telNumber(const Property& p) {
    std::string value = wholeText(p);
    if (upperAscii(p.param("VALUE")) == "URI" && upperAscii(value.substr(0, 4)) == "TEL:") value.erase(0, 4);
    return value;
}

// A telephone number's place: fax before home before work, as "home fax" is a fax.
std::string_view telKind(const Property& p) {
    if (p.hasType("FAX")) return "fax";
    if (p.hasType("HOME")) return "home";
    if (p.hasType("WORK")) return "work";
    return "";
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
        if (!p->binary()) props.push_back(std::move(*p));
    }

    auto first = [&](std::string_view name) -> const Property* {
        for (const Property& p : props) {
            if (p.name == name) return &p;
        }
        return nullptr;
    };

    FoundCard found;
    // Text fields and our own fields.
    for (const FieldMapping& m : kFieldMappings) {
        if (m.field == kLogField || m.component >= 0 || m.property == "TEL") continue;
        const Property* p = first(m.property);
        if (p == nullptr) continue;
        if (m.component == kJoinedParts) {
            std::string joined;
            for (const std::string& part : parts(*p, 1)) {
                if (part.empty()) continue;
                if (!joined.empty()) joined += ", ";
                joined += part;
            }
            found.fields[m.field] = joined;
        } else {
            found.fields[m.field] = wholeText(*p);
        }
    }

    // Names: N; without it (or with an empty one, as some programs write for a company), FN
    // split before its last word, unless FN only repeats the company.
    if (const Property* n = first("N")) {
        const std::vector<std::string> name = parts(*n, partCount("N"));
        found.fields[0] = name[0];
        found.fields[1] = joinNonEmpty(" ", {name[1], name[2]});
    }
    const Property* fn = first("FN");
    if (fn != nullptr && found.fields[0].value_or("").empty() && found.fields[1].value_or("").empty()) {
        const std::string whole = wholeText(*fn);
        const std::string full(trimmed(whole));
        const std::string company = found.fields[2].value_or("");
        if (!full.empty() && whole != company && full != trimmed(company)) {
            const std::size_t blank = full.rfind(' ');
            found.fields[0] = blank == std::string::npos ? full : full.substr(blank + 1);
            found.fields[1] = blank == std::string::npos ? "" : std::string(trimmed(full.substr(0, blank)));
        }
    }

    // The address: the work address, else the first one. The street takes the extended address
    // (a suite, a floor) and the post office box after it: the card has no place of their own
    // for them.
    const Property* adr = nullptr;
    for (const Property& p : props) {
        if (p.name == "ADR" && (adr == nullptr || (p.hasType("WORK") && !adr->hasType("WORK")))) adr = &p;
    }
    if (adr != nullptr) {
        const std::vector<std::string> address = parts(*adr, partCount("ADR"));
        for (const FieldMapping& m : kFieldMappings) {
            if (m.property != "ADR") continue;
            const auto c = static_cast<std::size_t>(m.component);
            found.fields[m.field] = c == 2 ? joinNonEmpty(", ", {address[2], address[1], address[0]}) : address[c];
        }
    }

    // Telephone numbers by type; numbers of no type of ours (mobile, voice, none) fill the
    // business and then the home number when those are free.
    std::vector<const Property*> tels;
    for (const Property& p : props) {
        if (p.name == "TEL") tels.push_back(&p);
    }
    std::vector<bool> used(tels.size(), false);
    for (const FieldMapping& m : kFieldMappings) {
        if (m.property != "TEL") continue;
        for (std::size_t i = 0; i < tels.size(); ++i) {
            if (!used[i] && telKind(*tels[i]) == m.type) {
                used[i] = true;
                found.fields[m.field] = telNumber(*tels[i]);
                break;
            }
        }
    }
    for (const FieldMapping& m : kFieldMappings) {
        if (m.property != "TEL" || m.type == "fax" || found.fields[m.field]) continue;
        for (std::size_t i = 0; i < tels.size(); ++i) {
            if (!used[i] && telKind(*tels[i]).empty()) {
                used[i] = true;
                found.fields[m.field] = telNumber(*tels[i]);
                break;
            }
        }
    }

    const std::string logProperty(mappingOf(kLogField).property);
    for (const Property& p : props) {
        if (p.name != logProperty) continue;
        const std::string entry = wholeText(p);
        const std::size_t lineBreak = entry.find_first_of("\r\n");
        if (lineBreak == std::string::npos) {
            found.log.push_back({entry, ""});
            continue;
        }
        const std::size_t second = entry.compare(lineBreak, 2, "\r\n") == 0 ? lineBreak + 2 : lineBreak + 1;
        found.log.push_back({entry.substr(0, lineBreak), entry.substr(second)});
    }
    return finishCard(beginLine, found, startDate);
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
        }
    }
}

void VCardReader::finish() {
    if (begin_ != 0) {
        throw ExchangeError("the file ends inside the card that begins on line " + std::to_string(begin_) +
                            ": it may have been cut short");
    }
}

}  // namespace qcf::exchange
