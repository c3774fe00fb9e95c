// Header lists as Outlook, Google Contacts and Thunderbird publish and write them (English), the
// properties their columns hold, and the layouts their importers know.
#include "exchange/csv_dialects.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace qcf::exchange {

namespace {

// One fixed column of a known layout. The slot groups the columns that build one property, and an
// empty slot makes the header its own slot (see namedColumn). Part is the component index inside a
// structured value, or -1 for a whole value. Types is a comma list of vCard TYPE values.
struct Named {
    std::string_view header;
    std::string_view slot;
    std::string_view property;
    int part;
    std::string_view types;
};

// Outlook's "Title" is the honorific (Mr., Dr.); the job title is "Job Title".
constexpr Named kOutlook[] = {
    {"Title", "N", "N", 3, ""},
    {"First Name", "N", "N", 1, ""},
    {"Middle Name", "N", "N", 2, ""},
    {"Last Name", "N", "N", 0, ""},
    {"Suffix", "N", "N", 4, ""},
    {"Company", "ORG", "ORG", 0, ""},
    {"Department", "ORG", "ORG", 1, ""},
    {"Job Title", "TITLE", "TITLE", -1, ""},
    {"Business Street", "work", "ADR", 2, "WORK"},
    {"Business Street 2", "work", "ADR", 1, "WORK"},
    {"Business Street 3", "work", "ADR", 1, "WORK"},
    {"Business City", "work", "ADR", 3, "WORK"},
    {"Business State", "work", "ADR", 4, "WORK"},
    {"Business Postal Code", "work", "ADR", 5, "WORK"},
    {"Business Country/Region", "work", "ADR", 6, "WORK"},
    {"Business Address PO Box", "work", "ADR", 0, "WORK"},
    {"Home Street", "home", "ADR", 2, "HOME"},
    {"Home Street 2", "home", "ADR", 1, "HOME"},
    {"Home Street 3", "home", "ADR", 1, "HOME"},
    {"Home City", "home", "ADR", 3, "HOME"},
    {"Home State", "home", "ADR", 4, "HOME"},
    {"Home Postal Code", "home", "ADR", 5, "HOME"},
    {"Home Country/Region", "home", "ADR", 6, "HOME"},
    {"Home Address PO Box", "home", "ADR", 0, "HOME"},
    {"Other Street", "other", "ADR", 2, ""},
    {"Other Street 2", "other", "ADR", 1, ""},
    {"Other Street 3", "other", "ADR", 1, ""},
    {"Other City", "other", "ADR", 3, ""},
    {"Other State", "other", "ADR", 4, ""},
    {"Other Postal Code", "other", "ADR", 5, ""},
    {"Other Country/Region", "other", "ADR", 6, ""},
    {"Other Address PO Box", "other", "ADR", 0, ""},
    {"Assistant's Phone", "", "TEL", -1, "X-ASSISTANT"},
    {"Business Fax", "", "TEL", -1, "WORK,FAX"},
    {"Business Phone", "", "TEL", -1, "WORK"},
    {"Business Phone 2", "", "TEL", -1, "WORK"},
    {"Callback", "", "TEL", -1, "X-CALLBACK"},
    {"Car Phone", "", "TEL", -1, "CAR"},
    {"Company Main Phone", "", "TEL", -1, "WORK"},
    {"Home Fax", "", "TEL", -1, "HOME,FAX"},
    {"Home Phone", "", "TEL", -1, "HOME"},
    {"Home Phone 2", "", "TEL", -1, "HOME"},
    {"ISDN", "", "TEL", -1, "ISDN"},
    {"Mobile Phone", "", "TEL", -1, "CELL"},
    {"Other Fax", "", "TEL", -1, "FAX"},
    {"Other Phone", "", "TEL", -1, ""},
    {"Pager", "", "TEL", -1, "PAGER"},
    {"Primary Phone", "", "TEL", -1, "PREF"},
    {"Radio Phone", "", "TEL", -1, "X-RADIO"},
    {"TTY/TDD Phone", "", "TEL", -1, "TEXTPHONE"},
    {"Telex", "", "TEL", -1, "X-TELEX"},
    {"Anniversary", "", "X-ANNIVERSARY", -1, ""},
    {"Assistant's Name", "", "X-ASSISTANT", -1, ""},
    {"Birthday", "", "BDAY", -1, ""},
    {"Categories", "", "CATEGORIES", -1, ""},
    {"Children", "", "X-CHILDREN", -1, ""},
    {"E-mail Address", "", "EMAIL", -1, "INTERNET"},
    {"E-mail 2 Address", "", "EMAIL", -1, "INTERNET"},
    {"E-mail 3 Address", "", "EMAIL", -1, "INTERNET"},
    {"Manager's Name", "", "X-MANAGER", -1, ""},
    {"Nickname", "", "NICKNAME", -1, ""},
    {"Notes", "", "NOTE", -1, ""},
    {"Office Location", "", "X-OFFICE", -1, ""},
    {"Spouse", "", "X-SPOUSE", -1, ""},
    {"Web Page", "", "URL", -1, ""},
};

// Thunderbird splits the birthday over three columns that share the BDAY slot as parts 0 to 2
// (year, month, day). csvContact joins them into one date.
constexpr Named kThunderbird[] = {
    {"First Name", "N", "N", 1, ""},
    {"Last Name", "N", "N", 0, ""},
    {"Display Name", "", "FN", -1, ""},
    {"Nickname", "", "NICKNAME", -1, ""},
    {"Primary Email", "", "EMAIL", -1, "INTERNET,PREF"},
    {"Secondary Email", "", "EMAIL", -1, "INTERNET"},
    {"Screen Name", "", "X-SCREEN-NAME", -1, ""},
    {"Work Phone", "", "TEL", -1, "WORK"},
    {"Home Phone", "", "TEL", -1, "HOME"},
    {"Fax Number", "", "TEL", -1, "FAX"},
    {"Pager Number", "", "TEL", -1, "PAGER"},
    {"Mobile Number", "", "TEL", -1, "CELL"},
    {"Home Address", "home", "ADR", 2, "HOME"},
    {"Home Address 2", "home", "ADR", 1, "HOME"},
    {"Home City", "home", "ADR", 3, "HOME"},
    {"Home State", "home", "ADR", 4, "HOME"},
    {"Home ZipCode", "home", "ADR", 5, "HOME"},
    {"Home Country", "home", "ADR", 6, "HOME"},
    {"Work Address", "work", "ADR", 2, "WORK"},
    {"Work Address 2", "work", "ADR", 1, "WORK"},
    {"Work City", "work", "ADR", 3, "WORK"},
    {"Work State", "work", "ADR", 4, "WORK"},
    {"Work ZipCode", "work", "ADR", 5, "WORK"},
    {"Work Country", "work", "ADR", 6, "WORK"},
    {"Job Title", "TITLE", "TITLE", -1, ""},
    {"Department", "ORG", "ORG", 1, ""},
    {"Organization", "ORG", "ORG", 0, ""},
    {"Web Page 1", "", "URL", -1, "WORK"},
    {"Web Page 2", "", "URL", -1, "HOME"},
    {"Birth Year", "BDAY", "BDAY", 0, ""},
    {"Birth Month", "BDAY", "BDAY", 1, ""},
    {"Birth Day", "BDAY", "BDAY", 2, ""},
    {"Custom 1", "", "X-CUSTOM1", -1, ""},
    {"Custom 2", "", "X-CUSTOM2", -1, ""},
    {"Custom 3", "", "X-CUSTOM3", -1, ""},
    {"Custom 4", "", "X-CUSTOM4", -1, ""},
    {"Notes", "", "NOTE", -1, ""},
};

// Google's fixed columns; the numbered ones ("Phone 1 - Value") are read by their pattern.
constexpr Named kGoogle[] = {
    {"First Name", "N", "N", 1, ""},
    {"Middle Name", "N", "N", 2, ""},
    {"Last Name", "N", "N", 0, ""},
    {"Name Prefix", "N", "N", 3, ""},
    {"Name Suffix", "N", "N", 4, ""},
    {"Nickname", "", "NICKNAME", -1, ""},
    {"Organization Name", "ORG", "ORG", 0, ""},
    {"Organization Department", "ORG", "ORG", 1, ""},
    {"Organization Title", "TITLE", "TITLE", -1, ""},
    {"Birthday", "", "BDAY", -1, ""},
    {"Notes", "", "NOTE", -1, ""},
    {"Labels", "", "CATEGORIES", -1, ""},
};

// Google's older header, where "Name" becomes FN and the organization columns carry the number 1.
constexpr Named kGoogleOld[] = {
    {"Name", "", "FN", -1, ""},
    {"Given Name", "N", "N", 1, ""},
    {"Additional Name", "N", "N", 2, ""},
    {"Family Name", "N", "N", 0, ""},
    {"Name Prefix", "N", "N", 3, ""},
    {"Name Suffix", "N", "N", 4, ""},
    {"Nickname", "", "NICKNAME", -1, ""},
    {"Birthday", "", "BDAY", -1, ""},
    {"Notes", "", "NOTE", -1, ""},
    {"Group Membership", "", "CATEGORIES", -1, ""},
    {"Organization 1 - Name", "ORG", "ORG", 0, ""},
    {"Organization 1 - Department", "ORG", "ORG", 1, ""},
    {"Organization 1 - Title", "TITLE", "TITLE", -1, ""},
};

// Linear search of a layout's table. The caller passes key already run through headerKey, and each
// table header is compared in the same form, so the first entry whose header matches wins. Returns
// nullopt when no entry matches.
template <std::size_t N>
std::optional<CsvColumn> namedColumn(const Named (&table)[N], std::string_view key) {
    for (const Named& n : table) {
        if (headerKey(n.header) == key) {
            // With no slot, the header text itself is the slot, so each such column becomes a
            // property of its own in csvContact.
            return CsvColumn{std::string(n.slot.empty() ? n.header : n.slot), std::string(n.property), n.part,
                             std::string(n.types)};
        }
    }
    return std::nullopt;
}

// Google's numbered columns: "Phone 2 - Value", "Address 1 - Postal Code", "E-mail 1 - Label".
std::optional<CsvColumn> googleNumbered(std::string_view header) {
    // Example "Address 1 - Postal Code": the text before " - " is the slot "Address 1", which
    // groups every column of that address. The kind is "address", and the field after the dash is
    // compared in headerKey form ("postalcode"), giving part 5.
    const std::size_t dash = header.find(" - ");
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string slot(header.substr(0, dash));
    // The kind is the slot without its last word, the number: "Phone 2" gives "Phone". A slot with
    // no space is used whole.
    const std::string kind = headerKey(slot.substr(0, slot.find_last_of(' ') == std::string::npos ? slot.size()
                                                                                                   : slot.find_last_of(' ')));
    const std::string field = headerKey(header.substr(dash + 3));
    CsvColumn c{slot, "", -1, "", CsvColumn::Role::Value};
    // Label and Type columns carry the label of the slot. Of the other fields, only "Value" is
    // accepted, except for addresses, whose field names are looked up as parts below.
    if (field == "type" || field == "label") {
        c.role = CsvColumn::Role::Label;
    } else if (field != "value" && kind != "address") {
        return std::nullopt;
    }
    if (kind == "email") {
        c.property = "EMAIL";
        c.types = "INTERNET";
    } else if (kind == "phone") {
        c.property = "TEL";
    } else if (kind == "website") {
        c.property = "URL";
    } else if (kind == "address") {
        c.property = "ADR";
        // The indexes are the ADR component order, the same one the fixed tables use (PO box 0
        // through country 6). A field not listed here, such as "Formatted", yields no column.
        static const std::map<std::string, int> kParts = {{"pobox", 0},  {"extendedaddress", 1}, {"street", 2},
                                                          {"city", 3},   {"region", 4},          {"postalcode", 5},
                                                          {"country", 6}};
        // An address label column names the whole address, so it gets no part.
        if (c.role != CsvColumn::Role::Label) {
            const auto it = kParts.find(field);
            if (it == kParts.end()) return std::nullopt;
            c.part = it->second;
        }
    } else {
        return std::nullopt;
    }
    return c;
}

// A Google or Outlook label as vCard types: "* Mobile" is the preferred mobile number.
std::string typesOfLabel(std::string_view label) {
    // Example "* Work Fax": the "* " adds PREF, and the key "workfax" adds WORK and then FAX,
    // giving "PREF,WORK,FAX". An empty or unknown label gives no types, so only the column's own
    // types remain.
    std::string types;
    std::string_view l = label;
    if (l.starts_with("* ")) {
        types = "PREF";
        l.remove_prefix(2);
    }
    const std::string key = headerKey(l);
    auto add = [&](std::string_view t) { types += (types.empty() ? "" : ",") + std::string(t); };
    if (key == "mobile" || key == "cell") add("CELL");
    if (key == "work" || key == "workfax" || key == "business") add("WORK");
    if (key == "home" || key == "homefax") add("HOME");
    // Matches "fax", "homefax" and "workfax" alike, so every fax label gets FAX as well as its
    // HOME or WORK.
    if (key.ends_with("fax")) add("FAX");
    if (key == "pager" || key == "workpager") add("PAGER");
    if (key == "main") add("MAIN-NUMBER");
    return types;
}

// Google's "Address 1 - Formatted" is the address's parts in one text, which Google writes
// beside them: passed over, as keeping it would make the address twice.
bool isGoogleFormatted(std::string_view header) {
    // True only for headers of the form "Address<n> - Formatted", in headerKey form on both sides
    // of the dash.
    const std::size_t dash = header.find(" - ");
    return dash != std::string_view::npos && headerKey(header.substr(0, dash)).starts_with("address") &&
           headerKey(header.substr(dash + 3)) == "formatted";
}

// Google's system groups, as its CSV names them after "* ". myContacts holds every contact
// Google has, so it says nothing of a card: import leaves it out and export writes it for every
// card. The others ("* starred") are kept as categories by their names and go back with "* ".
constexpr std::string_view kGoogleAllContacts = "myContacts";
// googleLabels matches a category against these names exactly, case included, to decide whether it
// gets the "* " mark back.
constexpr std::string_view kGoogleSystemGroups[] = {"starred", "friends", "family", "coworkers"};

// Google's labels ("* myContacts ::: Friends ::: * starred") as a CATEGORIES value: the list
// without the system mark and without myContacts (in the older header "* My Contacts").
std::string googleCategories(std::string_view labels) {
    // Example "* myContacts ::: Friends ::: * starred" gives "Friends,starred". Each label passes
    // through escapeText, so a comma inside a label stays text and does not split the CATEGORIES
    // list. Empty labels are dropped.
    std::string out;
    while (!labels.empty()) {
        const std::size_t sep = labels.find(" ::: ");
        std::string_view label = labels.substr(0, sep);
        // sep + 5 steps over the five characters of " ::: ". The last label has no separator, so
        // the loop ends with labels empty.
        labels = sep == std::string_view::npos ? std::string_view() : labels.substr(sep + 5);
        if (label.starts_with("* ")) label.remove_prefix(2);
        if (label.empty() || headerKey(label) == headerKey(kGoogleAllContacts)) continue;
        out += (out.empty() ? "" : ",") + escapeText(label);
    }
    return out;
}

// Splits a comma list: "WORK,FAX" gives {"WORK", "FAX"}, and an empty string gives none. The views
// point into the argument, which must outlive the result.
std::vector<std::string_view> splitTypes(std::string_view types) {
    std::vector<std::string_view> out;
    while (!types.empty()) {
        const std::size_t comma = types.find(',');
        out.push_back(types.substr(0, comma));
        if (comma == std::string_view::npos) break;
        types.remove_prefix(comma + 1);
    }
    return out;
}

// Splits a cell at \n, \r or \r\n: "a\r\nb" gives {"a", "b"}. A trailing break yields a final
// empty line ("a\n" gives {"a", ""}), and an empty cell gives no lines. Empty lines are kept, so
// callers count them.
std::vector<std::string> logLines(std::string_view cell) {
    std::vector<std::string> lines;
    if (cell.empty()) return lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cell.size(); ++i) {
        if (i == cell.size() || cell[i] == '\n' || cell[i] == '\r') {
            lines.emplace_back(cell.substr(start, i - start));
            // A \r directly followed by \n is one break, not two, so CRLF cells do not gain empty
            // lines.
            if (i + 1 < cell.size() && cell[i] == '\r' && cell[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    return lines;
}

}  // namespace

// The value kept columns record in kColumnFromParam, which keptCells compares against on export.
// Google and GoogleOld share "google", so a column kept from one header is written back under the
// other.
std::string_view columnKind(CsvDialect dialect) {
    switch (dialect) {
        case CsvDialect::Outlook: return "outlook";
        case CsvDialect::Google:
        case CsvDialect::GoogleOld: return "google";  // one importer reads both headers
        case CsvDialect::Thunderbird: return "thunderbird";
        case CsvDialect::Own: break;
    }
    return "qcf";
}

// Human-readable name of a layout. Own falls through to plain "CSV".
std::string_view dialectName(CsvDialect dialect) {
    switch (dialect) {
        case CsvDialect::Outlook: return "Outlook CSV";
        case CsvDialect::Google: return "Google Contacts CSV";
        case CsvDialect::GoogleOld: return "Google Contacts CSV (older header)";
        case CsvDialect::Thunderbird: return "Thunderbird CSV";
        case CsvDialect::Own: break;
    }
    return "CSV";
}

// Guesses the layout from the header, then maps each header to a column. The checks run in order,
// so a header with "Job Title" and "E-mail Address" is Outlook even though Thunderbird also has
// "Job Title". A header matching none keeps CsvLayout's default dialect.
CsvLayout csvLayout(const std::vector<std::string>& header) {
    std::set<std::string> keys;
    // Keys are in headerKey form, the same form the tables and has() compare, so spelling
    // differences headerKey evens out do not change the guess.
    for (const std::string& h : header) keys.insert(headerKey(h));
    auto has = [&](std::string_view h) { return keys.contains(headerKey(h)); };
    CsvLayout layout;
    if (has("Job Title") && (has("Business Street") || has("E-mail Address"))) {
        layout.dialect = CsvDialect::Outlook;
    } else if (has("Primary Email") && (has("Work ZipCode") || has("Display Name"))) {
        layout.dialect = CsvDialect::Thunderbird;
    } else if (has("Given Name") && has("Family Name")) {
        layout.dialect = CsvDialect::GoogleOld;
    } else if (has("Organization Name") || has("Phone 1 - Value") || has("E-mail 1 - Value")) {
        layout.dialect = CsvDialect::Google;
    }
    // layout.columns stays index-aligned with the header. An entry is nullopt only for a Google
    // "Formatted" address column; every other unknown column becomes a Kept column.
    for (const std::string& h : header) {
        const std::string key = headerKey(h);
        std::optional<CsvColumn> c;
        switch (layout.dialect) {
            case CsvDialect::Outlook: c = namedColumn(kOutlook, key); break;
            case CsvDialect::Thunderbird: c = namedColumn(kThunderbird, key); break;
            case CsvDialect::Google: c = namedColumn(kGoogle, key); break;
            case CsvDialect::GoogleOld: c = namedColumn(kGoogleOld, key); break;
            case CsvDialect::Own: break;
        }
        // The numbered pattern is tried only after the fixed table misses, so a fixed Google
        // header never reads as numbered.
        if (!c && (layout.dialect == CsvDialect::Google || layout.dialect == CsvDialect::GoogleOld)) {
            c = googleNumbered(h);
        }
        if (!c && layout.dialect == CsvDialect::Own) {
            // Our own layout's placeholder column carries its text as X-QCF-PLACEHOLDERS, which
            // csvContact writes without escaping.
            if (key == headerKey(kPlaceholdersColumn)) {
                c = CsvColumn{"", "X-QCF-PLACEHOLDERS", -1, "", CsvColumn::Role::Placeholders};
            } else if (key == headerKey(kExtrasColumn)) {
                c = CsvColumn{"", "", -1, "", CsvColumn::Role::Extras};
            } else if (const std::optional<std::size_t> field = fieldOfColumn(h)) {
                const FieldMapping& m = mappingOf(*field);
                // Records whether any column holds one of our own X-QCF- properties.
                layout.ownColumns = layout.ownColumns || m.property.starts_with("X-QCF-");
                c = CsvColumn{std::string(m.property) + std::string(m.type), std::string(m.property),
                              m.component >= 0 ? m.component : -1, upperAscii(m.type)};
                // The log field's column is split into entries in csvContact rather than read as
                // one value.
                if (m.field == kLogField) c->role = CsvColumn::Role::Log;
            }
        }
        // Nothing is dropped: a column no card field holds is kept with the card's extras.
        if (!c && !((layout.dialect == CsvDialect::Google || layout.dialect == CsvDialect::GoogleOld) &&
                    isGoogleFormatted(h))) {
            // The slot keeps the original header text, not its key, so export can write the same
            // column name back.
            c = CsvColumn{h, std::string(kColumnProperty), -1, "", CsvColumn::Role::Kept};
        }
        // Pushed even when empty, to keep the index alignment csvContact relies on.
        layout.columns.push_back(c);
    }
    return layout;
}

// Turns one data row into properties. Cells with the same slot gather into one Slot; extras and
// log cells become properties of their own, and kept columns become kColumnProperty lines. The
// output is the slot properties in order of each slot's first column, then extras and log entries,
// then kept columns. A bad extras line or an odd log sets error and returns an empty vector.
std::vector<Property> csvContact(const CsvLayout& layout, const std::vector<std::string>& values, int line,
                                 std::string& error) {
    // One property per slot, in the order of the slots' first columns.
    struct Slot {
        // The column whose property, types and part shape the output. A label column holds it only
        // until a value column of the slot arrives.
        const CsvColumn* column = nullptr;
        // Components by part index; a whole value uses only parts[0].
        std::vector<std::string> parts;
        std::string label;
        // Whether the slot has any value worth writing. A slot with only a label never sets it, so
        // it writes nothing.
        bool any = false;
    };
    // std::map iterates by key, so this vector keeps the slots in the order they first appear.
    std::vector<std::string> order;
    std::map<std::string, Slot> slots;
    std::vector<Property> extras;
    std::vector<Property> kept;
    // Our own layout keeps empty values: an empty field of our own comes back empty.
    const bool keepEmpty = layout.dialect == CsvDialect::Own;
    // Reads only as far as both the row and the layout go. Cells past the header are ignored, and
    // columns a short row lacks stay unread.
    for (std::size_t c = 0; c < values.size() && c < layout.columns.size(); ++c) {
        const std::optional<CsvColumn>& column = layout.columns[c];
        if (!column) continue;
        // Outlook writes 0/0/00 for a date it does not have.
        const std::string& value =
            layout.dialect == CsvDialect::Outlook && values[c] == "0/0/00" ? std::string() : values[c];
        // Each non-empty line of the cell must parse as a vCard property. n counts empty lines
        // too, so the error names the line as it appears in the cell.
        if (column->role == CsvColumn::Role::Extras) {
            int n = 0;
            for (const std::string& text : logLines(value)) {
                ++n;
                if (text.empty()) continue;
                std::string why;
                std::optional<Property> p = parseProperty(line, text, false, why);
                if (!p) {
                    error = "line " + std::to_string(n) + " of the " + std::string(kExtrasColumn) +
                            " value of the row on line " + std::to_string(line) + " is not a vCard property";
                    return {};
                }
                extras.push_back(std::move(*p));
            }
            continue;
        }
        // Kept columns skip slot building: each non-empty cell becomes its own property.
        if (column->role == CsvColumn::Role::Kept) {
            // An empty cell keeps nothing: the column is the same for every row.
            if (value.empty()) continue;
            Property p;
            p.line = line;
            p.name = column->property;
            // The kind and the column name let keptCells place the value back under the same
            // header when this card is written in the same kind of layout.
            p.params = {{std::string(kColumnFromParam), std::string(columnKind(layout.dialect))},
                        {std::string(kColumnNameParam), column->slot}};
            p.value = escapeText(value);
            kept.push_back(std::move(p));
            continue;
        }
        // A log cell is pairs of lines, each pair one entry joined by "\n". Four lines give two
        // entries and three lines are an error. Empty lines count, since logLines keeps them.
        if (column->role == CsvColumn::Role::Log) {
            const std::vector<std::string> lines = logLines(value);
            if (lines.size() % 2 != 0) {
                error = "the log of the row on line " + std::to_string(line) +
                        " has an odd number of lines; each log entry is two lines";
                return {};
            }
            for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
                Property p;
                p.line = line;
                p.name = std::string(mappingOf(kLogField).property);
                p.value = escapeText(lines[i] + "\n" + lines[i + 1]);
                extras.push_back(std::move(p));
            }
            continue;
        }
        // A column without a slot is keyed by its index, so it never merges with another column.
        const std::string key = column->slot.empty() ? std::to_string(c) : column->slot;
        auto [it, fresh] = slots.try_emplace(key);
        if (fresh) order.push_back(key);
        Slot& slot = it->second;
        // The label goes onto the slot even if it comes before the value column. column is set
        // only so that a slot exists to carry it.
        if (column->role == CsvColumn::Role::Label) {
            slot.label = value;
            if (slot.column == nullptr) slot.column = &*column;
            continue;
        }
        // The first value column fixes the slot's property and types, replacing a label column
        // that got there first.
        if (slot.column == nullptr || slot.column->role == CsvColumn::Role::Label) slot.column = &*column;
        // With keepEmpty, even an all-empty slot of our own layout is written, so an empty field
        // comes back empty.
        slot.any = slot.any || !value.empty() || keepEmpty;
        // Columns with the same part are joined by ", ". Outlook's "Business Street 2" "Suite 5"
        // and "Business Street 3" "Floor 2" both feed part 1 as "Suite 5, Floor 2". An empty cell
        // still grows the vector to its index.
        if (column->part >= 0) {
            const auto part = static_cast<std::size_t>(column->part);
            if (slot.parts.size() <= part) slot.parts.resize(part + 1);
            std::string& into = slot.parts[part];
            if (!value.empty()) into += (into.empty() ? "" : ", ") + value;
        } else {
            // For a whole value, the cell replaces parts outright; among several such columns in
            // one slot, the last one read stands.
            slot.parts.assign(1, value);
        }
    }
    std::vector<Property> props;
    for (const std::string& key : order) {
        // Every key in order was inserted into slots, so this lookup never adds a slot.
        const Slot& slot = slots[key];
        // Skips slots with no value, slots without a value column, and columns whose property is
        // empty.
        if (!slot.any || slot.column == nullptr || slot.column->property.empty()) continue;
        const CsvColumn& column = *slot.column;
        Property p;
        p.line = line;
        p.name = column.property;
        // TYPE parameters come from the column first, then from the label. Google "Phone 1 -
        // Label" "* Mobile" gives TEL with TYPE=PREF and TYPE=CELL, and a Google e-mail gets
        // INTERNET before its label's types.
        for (std::string_view t : splitTypes(column.types)) p.params.emplace_back("TYPE", std::string(t));
        const std::string labelTypes = typesOfLabel(slot.label);
        for (std::string_view t : splitTypes(labelTypes)) p.params.emplace_back("TYPE", std::string(t));
        // Year, month and day from parts 0 to 2: "1980", "7", "4" give "1980-07-04". If any of the
        // three is empty, no BDAY is written.
        if (column.part >= 0 && p.name == "BDAY") {
            // Thunderbird's birthday in three columns; a year alone or a day alone is no date.
            std::vector<std::string> d = slot.parts;
            d.resize(3);
            if (d[0].empty() || d[1].empty() || d[2].empty()) continue;
            if (d[1].size() == 1) d[1] = "0" + d[1];
            if (d[2].size() == 1) d[2] = "0" + d[2];
            p.value = d[0] + "-" + d[1] + "-" + d[2];
            props.push_back(std::move(p));
            continue;
        }
        // Structured value: the parts are padded with empty components up to partCount for the
        // property, each escaped, and joined by ';'. Missing middle parts stay as empty
        // components.
        if (column.part >= 0) {
            std::vector<std::string> parts = slot.parts;
            parts.resize(std::max(parts.size(), partCount(p.name)));
            for (std::size_t i = 0; i < parts.size(); ++i) p.value += (i > 0 ? ";" : "") + escapeText(parts[i]);
            props.push_back(std::move(p));
            continue;
        }
        // Google puts several values in one cell: "+1 555 0100 ::: +1 555 0101".
        std::string_view rest = slot.parts.empty() ? std::string_view() : std::string_view(slot.parts[0]);
        const bool several = layout.dialect == CsvDialect::Google || layout.dialect == CsvDialect::GoogleOld;
        // Google labels go through googleCategories, and an empty result (only myContacts) writes
        // no CATEGORIES.
        if (several && p.name == "CATEGORIES") {
            p.value = googleCategories(rest);
            if (!p.value.empty()) props.push_back(std::move(p));
            continue;
        }
        // The do-while writes at least one property even for an empty text (the keepEmpty case).
        // In Google layouts, "+1 555 0100 ::: +1 555 0101" gives two TEL properties with the same
        // parameters.
        do {
            const std::size_t sep = several ? rest.find(" ::: ") : std::string_view::npos;
            Property each = p;
            const std::string_view value = rest.substr(0, sep);
            // CATEGORIES is a list; every other text is one value.
            each.value = p.name == "CATEGORIES" ? std::string(value) : escapeText(value);
            // Placeholder text is written as the cell holds it, overriding the escaping above.
            if (p.name == "X-QCF-PLACEHOLDERS") each.value = std::string(value);
            props.push_back(std::move(each));
            rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 5);
        } while (!rest.empty());
    }
    // Extras and log entries follow the slot properties, and kept columns come last.
    for (Property& p : extras) props.push_back(std::move(p));
    for (Property& p : kept) props.push_back(std::move(p));
    return props;
}

}  // namespace qcf::exchange

namespace qcf::exchange {

namespace {

// Every cell is quoted, with inner quotes doubled after guardedCell: a"b becomes "a""b".
std::string csvCell(std::string_view value) {
    std::string out = "\"";
    for (char c : guardedCell(value)) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// header fixes the column order. Each row maps a header name to its cell, and kept holds extra
// column names and per-row cells written after the header's columns.
struct Table {
    std::vector<std::string> header;
    std::vector<std::map<std::string, std::string>> rows;
    KeptCells kept;  // after the header's columns
};

// Writes the header line, then one line per row, each ending in CRLF. A header column a row does
// not fill is an empty cell, and a row's kept cells, when it has any, follow its header columns.
std::string tableText(const Table& t) {
    std::string out;
    // value maps a header name to the cell text, so the header line and the data rows share one
    // writer.
    auto row = [&](auto value, const std::vector<std::string>& after) {
        for (std::size_t i = 0; i < t.header.size(); ++i) out += (i > 0 ? "," : "") + csvCell(value(t.header[i]));
        for (const std::string& cell : after) out += "," + csvCell(cell);
        out += "\r\n";
    };
    row([](const std::string& h) { return h; }, t.kept.names);
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        row(
            [&](const std::string& h) {
                const auto it = t.rows[r].find(h);
                return it == t.rows[r].end() ? std::string() : it->second;
            },
            r < t.kept.cells.size() ? t.kept.cells[r] : std::vector<std::string>());
    }
    return out;
}

// The values of a list property (CATEGORIES), unescaped: a comma after a backslash is text.
std::vector<std::string> listValues(const Property& p) {
    std::vector<std::string> out;
    const std::string text = p.decoded();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i + 1 < text.size() && text[i] == '\\') {
            ++i;
            continue;
        }
        if (i == text.size() || text[i] == ',') {
            Property piece;
            piece.value = text.substr(start, i - start);
            if (!piece.value.empty()) out.push_back(propertyText(piece));
            start = i + 1;
        }
    }
    return out;
}

// Categories as Google's Labels: myContacts first, as Google writes it for every contact it
// holds, then each category, a system group's name with its "* ".
std::string googleLabels(const std::vector<Property>& props) {
    // Example CATEGORIES "starred,Friends" gives "* myContacts ::: * starred ::: Friends". A
    // myContacts category is skipped, so it is never written twice.
    std::string out = "* " + std::string(kGoogleAllContacts);
    for (const Property& p : props) {
        if (p.name != "CATEGORIES") continue;
        for (const std::string& category : listValues(p)) {
            if (headerKey(category) == headerKey(kGoogleAllContacts)) continue;
            const bool system = std::find(std::begin(kGoogleSystemGroups), std::end(kGoogleSystemGroups), category) !=
                                std::end(kGoogleSystemGroups);
            out += " ::: " + std::string(system ? "* " : "") + category;
        }
    }
    return out;
}

// All TYPE values uppercased, with commas at both ends, ",WORK,FAX,", so hasTypeIn matches only
// whole types. A property with no TYPE gives ",".
std::string joinedTypes(const Property& p) {
    std::string out;
    for (const auto& [k, v] : p.params) {
        if (k == "TYPE") out += "," + upperAscii(v);
    }
    return out + ",";
}

// Needs the comma-framed string from joinedTypes. The type must be uppercase to match.
bool hasTypeIn(const std::string& types, std::string_view type) {
    return types.find("," + std::string(type) + ",") != std::string::npos;
}

// A card's properties as the writers of other layouts see them.
std::vector<Property> propertiesOf(const CardData& card) {
    std::vector<Property> props;
    for (const std::string& line : cardLines(card)) {
        std::string error;
        if (std::optional<Property> p = parseProperty(0, line, false, error)) props.push_back(std::move(*p));
    }
    return props;
}

}  // namespace

// Builds the extra columns for card lines that are kept columns of this layout's kind. A line
// qualifies only if it parses as a KeptColumn from the same kind, has a value, and keptColumnLine
// gives the same line back. Each name gets as many columns as the most any one card has. taken
// marks, per card, which lines were placed in a column.
KeptCells keptCells(CsvDialect dialect, const std::vector<std::string>& header,
                    const std::vector<const std::vector<std::string>*>& extras) {
    KeptCells out;
    // The columns a card's lines would fill, in line order.
    std::vector<std::vector<std::pair<std::size_t, KeptColumn>>> found(extras.size());
    std::map<std::string, std::size_t> most;  // name, the most one card has
    for (std::size_t c = 0; c < extras.size(); ++c) {
        std::map<std::string, std::size_t> count;
        for (std::size_t i = 0; i < extras[c]->size(); ++i) {
            const std::string& line = (*extras[c])[i];
            std::optional<KeptColumn> column = keptColumnOf(line);
            if (!column || column->from != columnKind(dialect) || column->value.empty() ||
                keptColumnLine(*column) != line) {
                continue;
            }
            // If one card has two "Fax Two" lines and another has one, "Fax Two" gets two columns.
            most[column->name] = std::max(most[column->name], ++count[column->name]);
            found[c].emplace_back(i, std::move(*column));
        }
    }
    std::vector<std::string> names;
    // Names come in map order, each repeated as often as its count, so the copies of a name are
    // side by side.
    for (const auto& [name, n] : most) names.insert(names.end(), n, name);
    // A name that would read back as another column (or turn the header into another layout's)
    // stays among the lines.
    std::vector<std::string> whole = header;
    whole.insert(whole.end(), names.begin(), names.end());
    // The header with the new names is read back as an import would read it. A name that would map
    // to a known column instead of Kept, or that changes the guessed layout kind, is left out.
    const CsvLayout layout = csvLayout(whole);
    const bool sameKind = columnKind(layout.dialect) == columnKind(dialect);
    std::map<std::string, std::size_t> firstOf;  // name, its first column
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::optional<CsvColumn>& column = layout.columns[header.size() + k];
        if (!sameKind || !column || column->role != CsvColumn::Role::Kept || column->slot != names[k]) continue;
        // try_emplace keeps the first column of a name, and the later copies follow it directly.
        firstOf.try_emplace(names[k], out.names.size());
        out.names.push_back(names[k]);
    }
    for (std::size_t c = 0; c < extras.size(); ++c) {
        // Every card gets a cell for every kept column, empty where it has no value, so rows stay
        // as wide as the header.
        out.cells.emplace_back(out.names.size());
        out.taken.emplace_back(extras[c]->size(), false);
        std::map<std::string, std::size_t> next;
        for (auto& [i, column] : found[c]) {
            const auto it = firstOf.find(column.name);
            if (it == firstOf.end()) continue;
            // The n-th line of a name goes to that name's n-th column.
            out.cells.back()[it->second + next[column.name]++] = std::move(column.value);
            out.taken.back()[i] = true;
        }
    }
    return out;
}

// Writes the cards as Outlook CSV, or in Google's header for every other dialect. Each card's
// properties are read once, used first to size the numbered Google groups, then to fill a row.
// Kept columns are added last, after the header is fixed.
std::string writeCsvFor(const std::vector<CardData>& cards, CsvDialect dialect) {
    Table t;
    const bool google = dialect != CsvDialect::Outlook;
    // Counts start at 1, so each numbered Google group appears at least once even if no card has
    // such a property.
    std::size_t emails = 1, phones = 1, addresses = 1, sites = 1;
    std::vector<std::vector<Property>> all;
    for (const CardData& card : cards) {
        all.push_back(propertiesOf(card));
        std::size_t e = 0, ph = 0, a = 0, s = 0;
        for (const Property& p : all.back()) {
            e += p.name == "EMAIL";
            ph += p.name == "TEL";
            a += p.name == "ADR";
            s += p.name == "URL";
        }
        emails = std::max(emails, e), phones = std::max(phones, ph), addresses = std::max(addresses, a);
        sites = std::max(sites, s);
    }
    if (google) {
        t.header = {"First Name", "Middle Name", "Last Name", "Name Prefix", "Name Suffix", "Nickname",
                    "Organization Name", "Organization Title", "Organization Department", "Birthday", "Notes", "Labels"};
        // numbered("Phone", 2, {"Label", "Value"}) adds "Phone 1 - Label", "Phone 1 - Value",
        // "Phone 2 - Label", "Phone 2 - Value".
        auto numbered = [&](std::string_view kind, std::size_t count, std::initializer_list<std::string_view> fields) {
            for (std::size_t n = 1; n <= count; ++n) {
                for (std::string_view f : fields) {
                    t.header.push_back(std::string(kind) + " " + std::to_string(n) + " - " + std::string(f));
                }
            }
        };
        numbered("E-mail", emails, {"Label", "Value"});
        numbered("Phone", phones, {"Label", "Value"});
        // These field names match googleNumbered's part table in headerKey form, so an exported
        // address reads back into the same parts.
        numbered("Address", addresses,
                 {"Label", "Street", "City", "PO Box", "Region", "Postal Code", "Country", "Extended Address"});
        numbered("Website", sites, {"Label", "Value"});
    } else {
        t.header = {"Title", "First Name", "Middle Name", "Last Name", "Suffix", "Company", "Department", "Job Title",
                    "Business Street", "Business City", "Business State", "Business Postal Code",
                    "Business Country/Region", "Home Street", "Home City", "Home State", "Home Postal Code",
                    "Home Country/Region", "Business Fax", "Business Phone", "Business Phone 2", "Home Fax",
                    "Home Phone", "Home Phone 2", "Mobile Phone", "Other Phone", "Pager", "Birthday", "Categories",
                    "E-mail Address", "E-mail 2 Address", "E-mail 3 Address", "Nickname", "Notes", "Web Page"};
    }
    for (const std::vector<Property>& props : all) {
        std::map<std::string, std::string> row;
        // The first value for a column wins, and an empty value is never written. The return value
        // lets chains with || fall back to the next column when one is taken.
        auto put = [&](const std::string& column, const std::string& value) {
            if (value.empty() || !row[column].empty()) return false;
            row[column] = value;
            return true;
        };
        std::size_t e = 0, ph = 0, a = 0, s = 0;
        for (const Property& p : props) {
            const std::string types = joinedTypes(p);
            if (p.name == "N") {
                // N components in order: family, given, additional, prefix, suffix. Outlook's
                // "Title" takes the prefix.
                const std::vector<std::string> n = propertyParts(p, 5);
                put("First Name", n[1]);
                put("Last Name", n[0]);
                put("Middle Name", n[2]);
                put(google ? "Name Prefix" : "Title", n[3]);
                put(google ? "Name Suffix" : "Suffix", n[4]);
            } else if (p.name == "ORG") {
                const std::vector<std::string> o = propertyParts(p, 2);
                put(google ? "Organization Name" : "Company", o[0]);
                put(google ? "Organization Department" : "Department", o[1]);
            } else if (p.name == "TITLE") {
                put(google ? "Organization Title" : "Job Title", propertyText(p));
            } else if (p.name == "NOTE") {
                put("Notes", propertyText(p));
            } else if (p.name == "BDAY") {
                put("Birthday", propertyText(p));
            } else if (p.name == "NICKNAME") {
                put("Nickname", propertyText(p));
            } else if (p.name == "CATEGORIES") {
                // Google gets its categories through Labels after the loop, not here.
                if (!google) put("Categories", p.decoded());
            } else if (p.name == "ADR") {
                const std::vector<std::string> parts = propertyParts(p, 7);
                bool any = false;
                for (const std::string& part : parts) any = any || !part.empty();
                // An address with every part empty takes no numbered slot.
                if (!any) continue;
                if (google) {
                    const std::string slot = "Address " + std::to_string(++a) + " - ";
                    // Only HOME and WORK become labels here; any other address is "Other", which
                    // typesOfLabel reads back with no type.
                    put(slot + "Label", hasTypeIn(types, "HOME") ? "Home" : hasTypeIn(types, "WORK") ? "Work" : "Other");
                    const char* names[] = {"PO Box", "Extended Address", "Street", "City", "Region", "Postal Code", "Country"};
                    for (std::size_t i = 0; i < 7; ++i) put(slot + names[i], parts[i]);
                } else {
                    // Outlook has one home and one business address. Any address without HOME goes
                    // to Business, and a second address of the same kind is skipped once a street
                    // or city is set.
                    const std::string kind = hasTypeIn(types, "HOME") ? "Home " : "Business ";
                    if (!row[kind + "Street"].empty() || !row[kind + "City"].empty()) continue;
                    put(kind + "Street", [&] {
                        // Street, then extended address, then PO box, joined by ", ": "1 Main St"
                        // with "Suite 5" and no PO box gives "1 Main St, Suite 5".
                        std::string street = parts[2];
                        for (std::size_t i : {std::size_t{1}, std::size_t{0}}) {
                            if (!parts[i].empty()) street += (street.empty() ? "" : ", ") + parts[i];
                        }
                        return street;
                    }());
                    put(kind + "City", parts[3]);
                    put(kind + "State", parts[4]);
                    put(kind + "Postal Code", parts[5]);
                    put(kind + "Country/Region", parts[6]);
                }
            } else if (p.name == "TEL") {
                const std::string number = propertyText(p);
                const bool fax = hasTypeIn(types, "FAX");
                const bool home = hasTypeIn(types, "HOME");
                const bool cell = hasTypeIn(types, "CELL");
                const bool work = hasTypeIn(types, "WORK");
                if (google) {
                    const std::string slot = "Phone " + std::to_string(++ph) + " - ";
                    // These labels read back through typesOfLabel: "Work Fax" gives WORK and FAX,
                    // "Mobile" gives CELL.
                    put(slot + "Label", fax ? (home ? "Home Fax" : "Work Fax")
                                           : cell ? "Mobile" : home ? "Home" : work ? "Work"
                                           : hasTypeIn(types, "PAGER") ? "Pager" : "Other");
                    put(slot + "Value", number);
                } else if (fax) {
                    // When the fitting Outlook column is taken, the number falls back to "Other
                    // Phone"; if that is taken too, it is not written.
                    put(home ? "Home Fax" : "Business Fax", number) || put("Other Phone", number);
                } else if (cell) {
                    put("Mobile Phone", number) || put("Other Phone", number);
                } else if (home) {
                    put("Home Phone", number) || put("Home Phone 2", number) || put("Other Phone", number);
                } else if (work) {
                    put("Business Phone", number) || put("Business Phone 2", number) || put("Other Phone", number);
                } else if (hasTypeIn(types, "PAGER")) {
                    put("Pager", number);
                } else {
                    put("Other Phone", number);
                }
            } else if (p.name == "EMAIL") {
                // Outlook has three e-mail columns, so a fourth e-mail is not written there.
                ++e;
                if (google) {
                    const std::string slot = "E-mail " + std::to_string(e) + " - ";
                    put(slot + "Label", hasTypeIn(types, "HOME") ? "Home" : hasTypeIn(types, "WORK") ? "Work" : "Other");
                    put(slot + "Value", propertyText(p));
                } else if (e <= 3) {
                    put(e == 1 ? "E-mail Address" : "E-mail " + std::to_string(e) + " Address", propertyText(p));
                }
            } else if (p.name == "URL") {
                ++s;
                if (google) {
                    // Google's website label is Home only for a HOME type, else Work. Outlook's
                    // one "Web Page" column keeps the first URL.
                    put("Website " + std::to_string(s) + " - Label", hasTypeIn(types, "HOME") ? "Home" : "Work");
                    put("Website " + std::to_string(s) + " - Value", propertyText(p));
                } else {
                    put("Web Page", propertyText(p));
                }
            }
        }
        // Set unconditionally, so every Google row names at least myContacts.
        if (google) row["Labels"] = googleLabels(props);
        t.rows.push_back(std::move(row));
    }
    // Pointers into cards, used only within this call.
    std::vector<const std::vector<std::string>*> extras;
    for (const CardData& card : cards) extras.push_back(&card.extras);
    // Runs after the header is complete, since keptCells checks the kept names against the full
    // header.
    t.kept = keptCells(dialect, t.header, extras);
    return tableText(t);
}

}  // namespace qcf::exchange
