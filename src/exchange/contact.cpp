#include "exchange/contact.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace qcf::exchange {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string shown(std::string_view text) {
    std::string out(text.substr(0, 40));
    if (text.size() > 40) out += "...";
    return "\"" + out + "\"";
}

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

// RFC 6868's escapes in a parameter value: ^n a line break, ^' a double quote, ^^ a caret; a
// caret before anything else is itself.
std::string uncaret(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '^' && (next == 'n' || next == '\'' || next == '^')) {
            out += next == 'n' ? '\n' : next == '\'' ? '"' : '^';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A parameter's values, so that each is written back the same way it is read. A comma outside
// quotes parts two values; inside quotes it is text, but for TYPE, which RFC 6350's own examples
// list as TYPE="work,voice". A quoted value keeps its blanks, and 3.0 and 4.0 values their
// RFC 6868 escapes undone.
std::vector<std::string> paramValues(std::string_view text, bool listInQuotes, bool version21) {
    std::vector<std::string> out;
    std::string value;
    bool quoted = false;
    bool wasQuoted = false;
    auto done = [&] {
        const std::string kept = wasQuoted && !listInQuotes ? value : std::string(trimmed(value));
        out.push_back(version21 ? kept : uncaret(kept));
        value.clear();
        wasQuoted = false;
    };
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            wasQuoted = true;
        } else if (c == ',' && (!quoted || listInQuotes)) {
            done();
        } else {
            value += c;
        }
    }
    done();
    return out;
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

// A byte no text line holds: a control character but the tab.
bool isControl(char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F; }

// A text as a vCard value holds it: backslash and semicolon escaped (commas too where the value
// is not a list of parts), line breaks as \n, CR dropped. Quoted-printable can carry any byte;
// a control byte becomes '?', as a file with one is no text file.
void appendEscaped(std::string& out, std::string_view utf8, bool commas) {
    for (char c : utf8) {
        if (c == '\\' || c == ';' || (commas && c == ',')) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            continue;
        } else if (isControl(c)) {
            out += '?';
        } else {
            out += c;
        }
    }
}

// A group as a companion line keeps it: letters, digits, '-', '_' and dots.
bool isGroupName(std::string_view group) {
    if (group.empty()) return false;
    for (char c : group) {
        if (!isPropertyName(std::string_view(&c, 1)) && c != '.') return false;
    }
    return true;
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

std::string joinNonEmpty(std::string_view glue, std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += glue;
        out += part;
    }
    return out;
}

// Whether a reader would take the line for quoted-printable: its value is decoded already, and
// a soft line break read into a fold would change it.
bool soundsQuotedPrintable(std::string_view text) {
    return upperAscii(text).find("QUOTED-PRINTABLE") != std::string::npos;
}

using Params = std::vector<std::pair<std::string, std::string>>;

// The parameters a companion line keeps: a character set and quoted-printable are undone in
// its value, and the card-field mark is set only where the mapping puts it.
Params keptParams(const Property& p) {
    Params out;
    for (const auto& [key, value] : p.params) {
        if (key == "ENCODING" || key == "CHARSET" || key == kFieldParam || !isPropertyName(key) ||
            soundsQuotedPrintable(key) || soundsQuotedPrintable(value)) {
            continue;
        }
        out.emplace_back(key, value);
    }
    if (p.binary()) out.emplace_back("ENCODING", "b");
    return out;
}

// A parameter value as RFC 6868 writes one (a line break ^n, a double quote ^', a caret that
// would read as one of those ^^), quoted when it holds ':', ';' or ',' or begins or ends with a
// blank, which a reader may trim. Another control byte becomes '?'.
std::string paramText(std::string_view utf8) {
    std::string plain;
    for (char c : utf8) {
        if (c != '\r') plain += c == '\n' || !isControl(c) ? c : '?';
    }
    std::string text;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const char c = plain[i];
        const bool escapeAfter = i + 1 < plain.size() && std::string_view("n'^\n\"").find(plain[i + 1]) != std::string_view::npos;
        if (c == '^') {
            text += escapeAfter ? "^^" : "^";
        } else if (c == '\n') {
            text += "^n";
        } else if (c == '"') {
            text += "^'";
        } else {
            text += c;
        }
    }
    const bool quote = text.find_first_of(":;,") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' ||
                                          text.back() == '\t'));
    return quote ? "\"" + text + "\"" : text;
}

std::string lineOf(std::string_view group, std::string_view name, const Params& params, std::string_view value) {
    std::string line;
    if (isGroupName(group) && !soundsQuotedPrintable(group)) line += std::string(group) + ".";
    line += name;
    for (const auto& [key, v] : params) {
        if (soundsQuotedPrintable(key) || soundsQuotedPrintable(v)) continue;
        // A companion line is UTF-8 whatever the file was: a parameter in another character set
        // is read as the value would be.
        line += ";" + key + "=" + paramText(toUtf8(v, ""));
    }
    return line + ":" + std::string(value);
}

// A value made fit for a vCard 3.0 line: the escapes of 2.1 (where only \; is one) and the line
// breaks quoted-printable may carry become 3.0's, part by part, commas left as they are.
std::string value30(const Property& p) {
    if (p.binary()) {
        std::string out;
        for (char c : p.value) {
            if (c != ' ' && c != '\t') out += c;
        }
        return toUtf8(out, "");
    }
    const std::string text = p.decoded();
    if (!p.version21 && !p.quotedPrintable()) return text;
    std::string out;
    bool first = true;
    for (const std::string& part : propertyParts(p, 1)) {
        if (!first) out += ';';
        first = false;
        appendEscaped(out, part, false);
    }
    return out;
}

// Where a telephone number goes by its types: fax before home before work, as "home fax" is a fax.
std::optional<std::size_t> telField(const Property& p) {
    if (p.hasType("FAX")) return 9;
    if (p.hasType("HOME")) return 8;
    if (p.hasType("WORK")) return 7;
    return std::nullopt;
}

struct TelSlot {
    std::size_t field;
    std::string_view key;   // the X-QCF-FIELD value
    std::string_view type;  // the type export gives a number without a line of its own
};
constexpr TelSlot kTelSlots[] = {{7, "BUSINESS-PHONE", "work"}, {8, "HOME-PHONE", "home"}, {9, "FAX", "fax"}};

const TelSlot* telSlotOf(std::string_view key) {
    for (const TelSlot& s : kTelSlots) {
        if (upperAscii(key) == s.key) return &s;
    }
    return nullptr;
}

// A number given as a URI (4.0's VALUE=uri) loses its scheme; a text value stays as it is.
std::string telNumber(const Property& p) {
    std::string value = propertyText(p);
    if (upperAscii(p.param("VALUE")) == "URI" && upperAscii(value.substr(0, 4)) == "TEL:") value.erase(0, 4);
    return value;
}

// The types of a number beyond what its field says: a mobile in the business phone, a work fax.
bool hasOwnTypes(const Property& p, std::string_view fieldType) {
    if (!p.group.empty()) return true;
    for (const auto& [key, value] : p.params) {
        if (key != "TYPE") continue;
        const std::string type = upperAscii(value);
        if (type != "VOICE" && type != "PREF" && type != upperAscii(fieldType)) return true;
    }
    return false;
}

Params typeParams(const Property& p) {
    Params out;
    for (const auto& [key, value] : p.params) {
        if (key == "TYPE") out.emplace_back(key, value);
    }
    return out;
}

bool isPreferred(const Property& p) { return p.hasType("PREF") || !p.param("PREF").empty(); }

}  // namespace

std::string Property::param(std::string_view key) const {
    for (const auto& [k, v] : params) {
        if (k == key) return v;
    }
    return "";
}

bool Property::hasType(std::string_view type) const {
    for (const auto& [k, v] : params) {
        if (k == "TYPE" && upperAscii(v) == type) return true;
    }
    return false;
}

bool Property::binary() const {
    const std::string enc = upperAscii(param("ENCODING"));
    return enc == "B" || enc == "BASE64";
}

bool Property::quotedPrintable() const { return upperAscii(param("ENCODING")) == "QUOTED-PRINTABLE"; }

std::string Property::decoded() const {
    return toUtf8(quotedPrintable() ? quotedPrintableDecode(value) : value, param("CHARSET"));
}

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
    std::string_view group;
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        group = name.substr(0, dot);
        name.remove_prefix(dot + 1);
    }
    if (!isPropertyName(name)) {
        error = "line " + std::to_string(line) + " has no property name: " + shown(text);
        return std::nullopt;
    }
    Property p;
    p.line = line;
    p.group = isGroupName(group) ? std::string(group) : "";
    p.name = upperAscii(name);
    p.value = std::string(text.substr(colon + 1));
    p.version21 = version21;
    for (std::size_t i = 1; i < head.size(); ++i) {
        const std::string_view param = trimmed(head[i]);
        if (param.empty()) continue;
        const std::size_t eq = param.find('=');
        if (eq == std::string_view::npos) {
            // vCard 2.1 names a type or an encoding alone: TEL;WORK;FAX, NOTE;QUOTED-PRINTABLE;
            // a list of them is several.
            for (const std::string& each : paramValues(param, true, true)) {
                const std::string word = upperAscii(each);
                const bool encoding = word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "8BIT" || word == "7BIT";
                p.params.emplace_back(encoding ? "ENCODING" : "TYPE", word);
            }
            continue;
        }
        const std::string key = upperAscii(trimmed(param.substr(0, eq)));
        // TYPE=work,voice and TYPE="work,voice" (4.0) both list two types.
        for (const std::string& each : paramValues(param.substr(eq + 1), key == "TYPE", version21)) {
            p.params.emplace_back(key, each);
        }
    }
    return p;
}

std::vector<std::string> propertyParts(const Property& p, std::size_t atLeast) {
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

std::string propertyText(const Property& p) { return unescape(p.decoded(), p.version21); }

std::string escapeText(std::string_view utf8) {
    std::string out;
    appendEscaped(out, utf8, true);
    return out;
}

std::string companionLine(const Property& p) { return lineOf(p.group, p.name, keptParams(p), value30(p)); }

std::string keptColumnLine(const KeptColumn& column) {
    Property p;
    p.name = std::string(kColumnProperty);
    p.params = {{std::string(kColumnFromParam), column.from}, {std::string(kColumnNameParam), column.name}};
    p.value = escapeText(column.value);
    return companionLine(p);
}

std::optional<KeptColumn> keptColumnOf(std::string_view line) {
    if (upperAscii(line.substr(0, kColumnProperty.size() + 1)) != std::string(kColumnProperty) + ";") return std::nullopt;
    std::string error;
    const std::optional<Property> p = parseProperty(0, line, false, error);
    if (!p || p->name != kColumnProperty) return std::nullopt;
    return KeptColumn{p->param(kColumnFromParam), p->param(kColumnNameParam), propertyText(*p)};
}

std::string placeholderList(const ContactRecord& record) {
    std::string out;
    const auto fields = record.fields();
    for (const Placeholder& ph : kPlaceholders) {
        if (*fields[ph.field] == ph.text) out += (out.empty() ? "" : ",") + std::string(ph.key);
    }
    return out;
}

const std::string* uidLine(const std::vector<std::string>& extras) {
    for (const std::string& line : extras) {
        if (upperAscii(std::string_view(line).substr(0, 4)) == "UID:" || upperAscii(std::string_view(line).substr(0, 4)) == "UID;") {
            return &line;
        }
    }
    return nullptr;
}

std::string uidOf(const std::vector<std::string>& extras) {
    const std::string* line = uidLine(extras);
    if (line == nullptr) return "";
    std::string error;
    const std::optional<Property> p = parseProperty(0, *line, false, error);
    return p ? std::string(trimmed(p->value)) : "";
}

ReadCard mapContact(int line, const std::vector<Property>& props, std::string_view startDate) {
    FoundCard found;
    for (const Property& p : props) found.own = found.own || p.name == "X-QCF-ORIGINAL-RECORD-DATE";

    // What the card has no field for goes to its companion file, unless it is longer than a
    // value may be (a large photo): that is counted in the report.
    auto keep = [&](const std::string& text) {
        const std::size_t colon = text.find(':');
        if (text.size() - colon - 1 > ContactRecord::kLongestValue) {
            ++found.extrasLeftOut;
        } else {
            found.extras.push_back(text);
        }
    };

    const Property* n = nullptr;
    const Property* nMark = nullptr;
    const Property* fn = nullptr;
    const Property* adrMark = nullptr;
    std::vector<const Property*> adrs;
    std::vector<const Property*> tels;
    std::vector<std::string> placeholders;
    std::vector<std::pair<std::string, std::string>> ownColumns;  // name, line
    const std::string logProperty(mappingOf(kLogField).property);
    for (const Property& p : props) {
        const bool marked = !p.param(kFieldParam).empty();
        if (p.name == "BEGIN" || p.name == "END" || p.name == "VERSION" || p.name == "PRODID" || p.name == "REV") {
            // PRODID and REV say who wrote the file and when: export writes its own.
            continue;
        }
        if (p.name == "FN") {
            if (fn == nullptr) fn = &p;
            continue;
        }
        if (p.name == "N") {
            // The card has one name; a second N says nothing more.
            if (marked && nMark == nullptr) nMark = &p;
            if (!marked && n == nullptr) n = &p;
            continue;
        }
        if (p.name == "ADR") {
            bool empty = true;
            const std::vector<std::string> parts = propertyParts(p, 7);
            for (std::size_t i = 0; i < 6; ++i) empty = empty && parts[i].empty();
            // A marked address without the card's parts is the companion file's record of the
            // card address's type and country. Any other address without a street, city,
            // region or code is no address for the card: it is kept when it names a country.
            if (marked && empty) {
                if (adrMark == nullptr) adrMark = &p;
                continue;
            }
            if (empty) {
                if (!parts[6].empty()) keep(companionLine(p));
                continue;
            }
            adrs.push_back(&p);
            continue;
        }
        if (p.name == "TEL") {
            tels.push_back(&p);
            continue;
        }
        if (p.name == "X-QCF-PLACEHOLDERS") {
            for (std::string_view key : splitOutsideQuotes(p.value, ',')) placeholders.push_back(upperAscii(trimmed(key)));
            continue;
        }
        if (p.name == logProperty) {
            const std::string entry = propertyText(p);
            const std::size_t lineBreak = entry.find_first_of("\r\n");
            if (lineBreak == std::string::npos) {
                found.log.push_back({entry, ""});
                continue;
            }
            const std::size_t second = entry.compare(lineBreak, 2, "\r\n") == 0 ? lineBreak + 2 : lineBreak + 1;
            found.log.push_back({entry.substr(0, lineBreak), entry.substr(second)});
            continue;
        }
        const FieldMapping* mapping = nullptr;
        for (const FieldMapping& m : kFieldMappings) {
            if (m.field != kLogField && m.component < 0 && m.property == p.name) mapping = &m;
        }
        if (mapping != nullptr && !found.fields[mapping->field]) {
            std::string value;
            if (mapping->component == kJoinedParts) {
                for (const std::string& part : propertyParts(p, 1)) {
                    if (part.empty()) continue;
                    if (!value.empty()) value += ", ";
                    value += part;
                }
            } else {
                value = propertyText(p);
            }
            // An empty NOTE, ORG or TITLE says nothing and leaves the field to one that does;
            // our own fields are written even when empty, and an empty one means empty.
            if (value.empty() && !p.name.starts_with("X-QCF-")) continue;
            found.fields[mapping->field] = value;
            continue;
        }
        if (mapping != nullptr && p.name.starts_with("X-QCF-")) continue;  // our own field, told twice
        if (p.name == kColumnProperty) {
            std::string text = companionLine(p);
            const std::optional<KeptColumn> column = keptColumnOf(text);
            if (column && column->from == "qcf") {
                ownColumns.emplace_back(column->name, std::move(text));
                continue;
            }
        }
        keep(companionLine(p));
    }
    // Columns of our own CSV layout go after the other lines, by name: our CSV writes them back
    // as columns in that order, so that a card comes back from it with its lines as they were,
    // in whatever order they came in.
    std::sort(ownColumns.begin(), ownColumns.end());
    for (const auto& [name, text] : ownColumns) keep(text);

    // Names: N; without it (or with an empty one, as some programs write for a company), FN
    // split before its last word, unless FN only repeats the company. The prefix and suffix
    // (Dr., Jr.) are kept in the companion file and written back into N.
    if (n != nullptr) {
        const std::vector<std::string> name = propertyParts(*n, partCount("N"));
        found.fields[0] = name[0];
        found.fields[1] = joinNonEmpty(" ", {name[1], name[2]});
    }
    if (const Property* from = nMark != nullptr ? nMark : n) {
        const std::vector<std::string> name = propertyParts(*from, partCount("N"));
        if (!name[3].empty() || !name[4].empty()) {
            keep(lineOf("", "N", {{std::string(kFieldParam), "N"}}, ";;;" + escapeText(name[3]) + ";" + escapeText(name[4])));
        }
    }
    if (fn != nullptr && found.fields[0].value_or("").empty() && found.fields[1].value_or("").empty()) {
        const std::string whole = propertyText(*fn);
        const std::string full(trimmed(whole));
        const std::string company = found.fields[2].value_or("");
        if (!full.empty() && whole != company && full != trimmed(company)) {
            const std::size_t blank = full.rfind(' ');
            found.fields[0] = blank == std::string::npos ? full : full.substr(blank + 1);
            found.fields[1] = blank == std::string::npos ? "" : std::string(trimmed(full.substr(0, blank)));
        }
    }

    // The address: the one export marked as the card's, else the work address, else the
    // preferred one, else the first. The street takes the extended address (a suite, a floor)
    // and the post office box after it: the card has no place of their own for them. The
    // others go to the companion file.
    const Property* adr = nullptr;
    auto rank = [](const Property& p) {
        if (!p.param(kFieldParam).empty()) return 3;
        if (p.hasType("WORK")) return 2;
        return isPreferred(p) ? 1 : 0;
    };
    for (const Property* p : adrs) {
        if (adr == nullptr || rank(*p) > rank(*adr)) adr = p;
    }
    if (adr != nullptr) {
        const std::vector<std::string> address = propertyParts(*adr, partCount("ADR"));
        for (const FieldMapping& m : kFieldMappings) {
            if (m.property != "ADR") continue;
            const auto c = static_cast<std::size_t>(m.component);
            found.fields[m.field] = c == 2 ? joinNonEmpty(", ", {address[2], address[1], address[0]}) : address[c];
        }
    }
    // The card address's own type (home, preferred) and country, to be written back with it.
    const Property* mark = adr != nullptr && !adr->param(kFieldParam).empty() ? adr : adrMark;
    if (mark == nullptr) mark = adr;
    if (mark != nullptr) {
        Params params;
        for (const auto& [key, value] : keptParams(*mark)) {
            if (key != "ENCODING") params.emplace_back(key, value);
        }
        const std::string country = propertyParts(*mark, partCount("ADR"))[6];
        const bool plainWork = params.size() == 1 && params[0].first == "TYPE" && upperAscii(params[0].second) == "WORK";
        if (!country.empty() || !plainWork) {
            params.emplace_back(kFieldParam, "ADR");
            keep(lineOf("", "ADR", params, ";;;;;;" + escapeText(country)));
        }
    }
    for (const Property* p : adrs) {
        if (p != adr) keep(companionLine(*p));
    }

    // Telephone numbers: first those export marked with their field, then each by its type;
    // numbers of no type of ours (mobile, voice, other, none) fill the business and then the
    // home number when those are free. A number with types of its own (a mobile, a work fax)
    // keeps them in the companion file while its field holds it. The rest go there whole.
    std::vector<bool> used(tels.size(), false);
    // Kept in the order of the fields, as export writes them, whatever order they came in.
    std::array<std::optional<std::string>, std::size(kTelSlots)> origins;
    auto place = [&](std::size_t i, const TelSlot& slot) {
        used[i] = true;
        const Property& p = *tels[i];
        const std::string number = telNumber(p);
        found.fields[slot.field] = number;
        if (!number.empty() && (!p.param(kFieldParam).empty() || hasOwnTypes(p, slot.type))) {
            Params params = typeParams(p);
            params.emplace_back(kFieldParam, slot.key);
            origins[static_cast<std::size_t>(&slot - kTelSlots)] = lineOf(p.group, "TEL", params, escapeText(number));
        }
    };
    // An empty number is no number: it takes no field.
    for (std::size_t i = 0; i < tels.size(); ++i) used[i] = telNumber(*tels[i]).empty();
    for (std::size_t i = 0; i < tels.size(); ++i) {
        if (used[i]) continue;
        const TelSlot* slot = telSlotOf(tels[i]->param(kFieldParam));
        if (slot != nullptr && !found.fields[slot->field]) place(i, *slot);
    }
    for (const TelSlot& slot : kTelSlots) {
        for (std::size_t i = 0; i < tels.size() && !found.fields[slot.field]; ++i) {
            if (!used[i] && telField(*tels[i]) == slot.field) place(i, slot);
        }
    }
    for (const TelSlot& slot : kTelSlots) {
        if (slot.field == 9) continue;
        for (std::size_t i = 0; i < tels.size() && !found.fields[slot.field]; ++i) {
            if (!used[i] && !telField(*tels[i])) place(i, slot);
        }
    }
    for (const std::optional<std::string>& origin : origins) {
        if (origin) keep(*origin);
    }
    for (std::size_t i = 0; i < tels.size(); ++i) {
        if (used[i]) continue;
        // A number a field already holds is told twice (our CSV has it in its column and, with
        // its own types, among the companion lines): once is enough.
        bool twice = false;
        TextChanges ignored;
        const std::string number = cardText(telNumber(*tels[i]), ignored);
        for (const TelSlot& slot : kTelSlots) {
            twice = twice || (found.fields[slot.field] && cardText(*found.fields[slot.field], ignored) == number);
        }
        if (!twice) keep(companionLine(*tels[i]));
    }

    for (const std::string& key : placeholders) {
        for (const Placeholder& ph : kPlaceholders) {
            if (ph.key == key) found.fields[ph.field] = std::string(ph.text);
        }
    }
    return finishCard(line, found, startDate);
}

std::vector<std::string> cardLines(const CardData& card) {
    std::vector<std::string> lines;
    ContactRecord shownRecord = card.record;
    const std::string placeholders = placeholderList(card.record);
    {
        const auto fields = shownRecord.fields();
        for (const Placeholder& ph : kPlaceholders) {
            if (*fields[ph.field] == ph.text) fields[ph.field]->clear();
        }
    }
    const auto fields = shownRecord.fields();
    auto text = [&](std::size_t field) { return utf8Text(*fields[field]); };

    // The companion file's lines for the card's own fields, and the rest.
    std::optional<Property> nMark;
    std::optional<Property> adrMark;
    std::vector<std::pair<Property, std::string>> telMarks;
    std::vector<const std::string*> rest;
    for (const std::string& line : card.extras) {
        std::string error;
        std::optional<Property> p = parseProperty(0, line, false, error);
        const std::string mark = p ? upperAscii(p->param(kFieldParam)) : "";
        if (mark.empty()) {
            rest.push_back(&line);
        } else if (p->name == "N" && mark == "N") {
            if (!nMark) nMark = std::move(p);
        } else if (p->name == "ADR" && mark == "ADR") {
            if (!adrMark) adrMark = std::move(p);
        } else if (p->name == "TEL" && telSlotOf(mark) != nullptr) {
            telMarks.emplace_back(std::move(*p), line);
        }
    }

    std::vector<std::string_view> written;
    for (const FieldMapping& m : kFieldMappings) {
        const std::string param = m.type.empty() ? "" : ";TYPE=" + std::string(m.type);
        const std::string head = std::string(m.property) + param + ":";
        if (m.field == kLogField) {
            // An entry is a text of its two lines, as a reader shows it; a log line never holds
            // a line break, so the first one parts them.
            for (const LogEntry& entry : card.log) {
                lines.push_back(head + escapeText(utf8Text(entry.firstLine) + "\n" + utf8Text(entry.secondLine)));
            }
        } else if (m.component >= 0) {
            // A structured property is written once, with the parts of every field it holds.
            if (std::find(written.begin(), written.end(), m.property) != written.end()) continue;
            written.push_back(m.property);
            std::vector<std::string> parts(partCount(m.property));
            for (const FieldMapping& other : kFieldMappings) {
                if (other.property == m.property) parts[static_cast<std::size_t>(other.component)] = escapeText(text(other.field));
            }
            std::string line = head;
            if (m.property == "N" && nMark) {
                const std::vector<std::string> kept = propertyParts(*nMark, 5);
                parts[3] = escapeText(kept[3]);
                parts[4] = escapeText(kept[4]);
            }
            if (m.property == "ADR" && adrMark) {
                parts[6] = escapeText(propertyParts(*adrMark, 7)[6]);
                line = lineOf("", "ADR", adrMark->params, "");
            }
            for (std::size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? ";" : "") + parts[i];
            lines.push_back(line);
            if (m.property == "N") {
                // FN is required and shown by every reader: the name as people say it, or the
                // company for a card without one.
                const ContactRecord& r = card.record;
                std::string full = joinNonEmpty(" ", {r.firstName, r.lastName});
                if (full.empty()) full = r.company;
                lines.push_back("FN:" + escapeText(utf8Text(full)));
            }
        } else if (m.property == "TEL") {
            // A number goes out with its own types while its field still holds it.
            const std::string value = text(m.field);
            if (value.empty()) continue;
            bool done = false;
            for (const auto& [p, line] : telMarks) {
                TextChanges ignored;
                if (!done && telSlotOf(p.param(kFieldParam))->field == m.field &&
                    cardText(telNumber(p), ignored) == *fields[m.field]) {
                    lines.push_back(line);
                    done = true;
                }
            }
            if (!done) lines.push_back(head + escapeText(value));
        } else {
            const std::string value = text(m.field);
            // Our own fields are written even when empty, so that an empty one comes back empty
            // instead of getting what a card from elsewhere gets.
            if (value.empty() && !m.property.starts_with("X-QCF-")) continue;
            lines.push_back(head + escapeText(value));
        }
    }
    if (!placeholders.empty()) lines.push_back("X-QCF-PLACEHOLDERS:" + placeholders);
    for (const std::string* line : rest) lines.push_back(*line);
    return lines;
}

}  // namespace qcf::exchange
