#pragma once
// Where each field of a card goes in a vCard and in a CSV row: the one table both directions
// read, and README.md copies.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qcf::exchange {

// A CSV header as spreadsheets and other programs spell it, reduced for comparing: "Zip code",
// "ZIP_CODE" and "zip-code" are one key.
std::string headerKey(std::string_view header);

enum class Format { VCard, Csv };

// The log is not a field of ContactRecord; its row in the table uses this number.
inline constexpr std::size_t kLogField = 16;

// A whole text value; a structured one keeps its parts apart.
inline constexpr int kWholeValue = -1;
// A structured value whose parts are joined by ", " into one field (ORG: organisation; unit).
inline constexpr int kJoinedParts = -2;

struct FieldMapping {
    std::size_t field;               // index into ContactRecord::fields(), or kLogField
    std::string_view name;           // the field as README.md names it
    std::string_view property;       // vCard property
    int component;                   // part of a structured value, kWholeValue or kJoinedParts
    std::string_view type;           // TYPE parameter written with the property, "" for none
    std::string_view column;         // CSV header written on export
    std::string_view aliases;        // other CSV headers read on import, separated by '|'
    std::string_view whenMissing;    // what a card from elsewhere gets when it lacks the field
    bool todayWhenMissing = false;   // ... or the date of the import, as key 2 gives a new card
};

// In the order vCard properties and CSV columns are written.
inline constexpr std::array<FieldMapping, 17> kFieldMappings = {{
    {0, "last name", "N", 0, "", "Last Name", "surname|family name", ""},
    {1, "first name", "N", 1, "", "First Name", "given name", ""},
    {2, "company", "ORG", kJoinedParts, "", "Company", "organization|organisation", ""},
    {15, "title", "TITLE", kWholeValue, "", "Title", "job title", ""},
    {3, "address", "ADR", 2, "work", "Address", "street|street address", ""},
    {4, "city", "ADR", 3, "work", "City", "", ""},
    {5, "state", "ADR", 4, "work", "State", "region|province", ""},
    {6, "zip", "ADR", 5, "work", "Zip", "postal code|zip code|postcode", "00000-0000"},
    {7, "business phone", "TEL", kWholeValue, "work", "Business Phone", "work phone", ""},
    {8, "home phone", "TEL", kWholeValue, "home", "Home Phone", "", ""},
    {9, "fax", "TEL", kWholeValue, "fax", "Fax", "fax number|business fax", ""},
    {14, "remarks", "NOTE", kWholeValue, "", "Remarks", "notes|note", ""},
    {10, "last contact date", "X-QCF-LAST-CONTACT-DATE", kWholeValue, "", "Last Contact Date", "", ""},
    {11, "flag", "X-QCF-FLAG", kWholeValue, "", "Flag", "", "N"},
    {12, "flag date", "X-QCF-FLAG-DATE", kWholeValue, "", "Flag Date", "", "000000"},
    {13, "original record date", "X-QCF-ORIGINAL-RECORD-DATE", kWholeValue, "", "Original Record Date", "", "",
     true},
    {kLogField, "log", "X-QCF-LOG", kWholeValue, "", "Log", "", ""},
}};

// How many parts the structured properties have (N: family; given; additional; prefixes;
// suffixes. ADR: post office box; extended; street; locality; region; postal code; country).
std::size_t partCount(std::string_view property);

// The table row of a field, and of a CSV header (compared without case, blanks, '-' and '_').
const FieldMapping& mappingOf(std::size_t field);
std::optional<std::size_t> fieldOfColumn(std::string_view header);

}  // namespace qcf::exchange
