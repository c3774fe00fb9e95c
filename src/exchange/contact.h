#pragma once
// A contact between the readers and the card file: vCard properties with their parameters,
// whichever format they came from. One mapping turns them into a card and the properties the
// card has no field for (its companion file), and a card back into properties for the writers.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/cards.h"

namespace qcf::exchange {

struct Property {
    int line = 0;
    std::string group;                                         // "item1" of item1.TEL, "" for none
    std::string name;                                          // upper-cased
    std::vector<std::pair<std::string, std::string>> params;   // upper-cased name, value
    std::string value;                                         // as in the file, unfolded
    bool version21 = false;

    std::string param(std::string_view key) const;
    bool hasType(std::string_view type) const;                 // type upper-cased
    bool binary() const;
    bool quotedPrintable() const;
    // The value as UTF-8, before its escapes are read.
    std::string decoded() const;
};

// One unfolded line as a property, or nullopt with the reason in `error`.
std::optional<Property> parseProperty(int line, std::string_view text, bool version21, std::string& error);
// The parts of a structured value (at least `atLeast`), unescaped.
std::vector<std::string> propertyParts(const Property& p, std::size_t atLeast);
// A text value, unescaped.
std::string propertyText(const Property& p);
// vCard 3.0's escapes of a text value: \ , ; and line breaks.
std::string escapeText(std::string_view utf8);
// The line a property is kept as in a companion file and written back: vCard 3.0, UTF-8, its
// character set and quoted-printable undone, a photo's base64 without its blanks.
std::string companionLine(const Property& p);

// What is on the card's own lines of its companion file: X-QCF-FIELD names the card field a
// line belongs to (the address's type and country, the name's prefix and suffix, a number's
// own types), so that export writes the line back whole while the field still holds its value.
inline constexpr std::string_view kFieldParam = "X-QCF-FIELD";

// A CSV column that no card field holds (Outlook's Gender, a column the user added) is kept as a
// companion line per non-empty value, named by its header and the kind of file it came from:
//   X-QCF-COLUMN;X-QCF-FROM=outlook;X-QCF-NAME=Gender:Male
// A vCard extension property, so that vCard peers read it (and pass it over) like any other;
// the name is a parameter value, quoted when it holds ':', ';' or ',', with RFC 6868's ^n ^'
// ^^; the value is vCard text. X-QCF-FROM (qcf, outlook, google, thunderbird) lets the CSV
// writer of that kind alone write the column back under its name: another program's importer
// would not know it.
inline constexpr std::string_view kColumnProperty = "X-QCF-COLUMN";
inline constexpr std::string_view kColumnFromParam = "X-QCF-FROM";
inline constexpr std::string_view kColumnNameParam = "X-QCF-NAME";

// How the import report's note of kept columns begins: it tells no line passed over.
inline constexpr std::string_view kKeptColumnsNote = "Kept with each card's extras";

struct KeptColumn {
    std::string from;   // qcf, outlook, google, thunderbird
    std::string name;   // the header as the file wrote it (UTF-8)
    std::string value;  // the cell's text
};
// The companion line of a kept column, as import makes it.
std::string keptColumnLine(const KeptColumn& column);
// The kept column of an X-QCF-COLUMN line, or nullopt for any other line.
std::optional<KeptColumn> keptColumnOf(std::string_view line);

// PRODID of every card export writes: no version, so that one export equals the next.
inline constexpr std::string_view kProductId = "-//qcf//qcf-cards//EN";

// Turns one contact into a card for the card file (see finishCard).
ReadCard mapContact(int line, const std::vector<Property>& props, std::string_view startDate);

// A card as vCard 3.0 property lines, unfolded, from N to the extras of its companion file.
std::vector<std::string> cardLines(const CardData& card);

// The placeholders the card display and the forms put in for an empty field. Export leaves them
// out and names the fields in X-QCF-PLACEHOLDERS, so that import puts them back.
struct Placeholder {
    std::size_t field;
    std::string_view key;   // as X-QCF-PLACEHOLDERS names it
    std::string_view text;
};
inline constexpr Placeholder kPlaceholders[] = {
    {3, "ADDRESS", "No address on file."},  {6, "ZIP", "00000-0000"},          {7, "BUSINESS-PHONE", "000-000-0000"},
    {8, "HOME-PHONE", "000-000-0000"},       {9, "FAX", "000-000-0000"},         {10, "LAST-CONTACT-DATE", "000000"},
    {12, "FLAG-DATE", "000000"},             {14, "REMARKS", "None."},
};
// The fields of a card that hold only a placeholder, as X-QCF-PLACEHOLDERS lists them ("" for none).
std::string placeholderList(const ContactRecord& record);

// The extras line that holds a card's UID, or nullptr.
const std::string* uidLine(const std::vector<std::string>& extras);
std::string uidOf(const std::vector<std::string>& extras);

}  // namespace qcf::exchange
