/*
 * Reads kFieldMappings to map card fields and CSV headers. headerKey reduces a header to lowercase
 * ASCII letters and digits, and fieldOfColumn matches that key against each row's export column
 * and then its '|'-separated aliases.
 */
#include "exchange/mapping.h"

#include <string>

namespace qcf::exchange {

std::string headerKey(std::string_view header) {
    std::string key;
    for (char c : header) {
        if (c >= 'A' && c <= 'Z') {
            // Only ASCII is lowered; "Zip_Code" becomes "zipcode", and bytes outside A–Z, a–z and
            // 0–9 are dropped.
            key += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key += c;
        }
    }
    return key;
}

std::size_t partCount(std::string_view property) {
    if (property == "N") return 5;
    if (property == "ADR") return 7;
    return 1;
}

const FieldMapping& mappingOf(std::size_t field) {
    for (const FieldMapping& m : kFieldMappings) {
        if (m.field == field) return m;
    }
    // A field with no row gets the last row, the log's.
    return kFieldMappings.back();
}

std::optional<std::size_t> fieldOfColumn(std::string_view header) {
    const std::string key = headerKey(header);
    // A header of only punctuation or blanks names no field.
    if (key.empty()) return std::nullopt;
    for (const FieldMapping& m : kFieldMappings) {
        if (headerKey(m.column) == key) return m.field;
        std::string_view aliases = m.aliases;
        while (!aliases.empty()) {
            const std::size_t bar = aliases.find('|');
            if (headerKey(aliases.substr(0, bar)) == key) return m.field;
            // The last alias has no bar after it; substr(0, npos) has already taken all of it.
            if (bar == std::string_view::npos) break;
            aliases.remove_prefix(bar + 1);
        }
    }
    return std::nullopt;
}

}  // namespace qcf::exchange
