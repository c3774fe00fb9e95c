#pragma once
// The CSV files other programs write and read: which column holds what, as vCard properties,
// told from the header row. Our own layout is the mapping table's (mapping.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/contact.h"

namespace qcf::exchange {

enum class CsvDialect { Own, Outlook, Google, GoogleOld, Thunderbird };

// Our own layout's columns after the mapping table's: the fields that held only a placeholder,
// and the companion file's lines (one a line), so that CSV carries a card whole too.
inline constexpr std::string_view kPlaceholdersColumn = "Placeholders";
inline constexpr std::string_view kExtrasColumn = "vCard Properties";

// What one column holds.
struct CsvColumn {
    // Kept: no card field holds it; its values go to the companion file (kColumnProperty).
    enum class Role { Value, Label, Log, Placeholders, Extras, Kept };
    std::string slot;       // columns of one slot make one property (the home address's street, city, ...);
                            // a kept column's header as written
    std::string property;   // vCard property
    int part = -1;          // part of a structured value, or -1 for a whole one
    std::string types;      // TYPE values, separated by ','
    Role role = Role::Value;
};

struct CsvLayout {
    CsvDialect dialect = CsvDialect::Own;
    std::vector<std::optional<CsvColumn>> columns;  // nullopt: passed over (it repeats other columns)
    bool ownColumns = false;                         // names our own fields (Original Record Date)
};

// The layout a header row (as UTF-8) names.
CsvLayout csvLayout(const std::vector<std::string>& header);
std::string_view dialectName(CsvDialect dialect);
// The kind of file a kept column came from, as X-QCF-FROM names it.
std::string_view columnKind(CsvDialect dialect);

// The kept columns a CSV writer for `dialect` writes back after its own `header`: those a file of
// the same kind gave, under their names. All cards share one header, so the names are those of
// every card, sorted, a name as often as one card has it. A line goes out as a column only when
// reading that column back makes the same line, under a name that reads back as a kept column.
struct KeptCells {
    std::vector<std::string> names;                  // after the layout's own columns
    std::vector<std::vector<std::string>> cells;     // per card, one per name ("" for none)
    std::vector<std::vector<bool>> taken;            // per card, per extras line: written as a column
};
KeptCells keptCells(CsvDialect dialect, const std::vector<std::string>& header,
                    const std::vector<const std::vector<std::string>*>& extras);

// One row's values (UTF-8, guard taken off) as a contact's properties; a log column with an odd
// number of lines, or a vCard line that is no property, is `error`.
std::vector<Property> csvContact(const CsvLayout& layout, const std::vector<std::string>& values, int line,
                                 std::string& error);

// Cards as CSV for another program's importer: the header names and columns it knows.
std::string writeCsvFor(const std::vector<CardData>& cards, CsvDialect dialect);

}  // namespace qcf::exchange
