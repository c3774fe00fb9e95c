// Key 1: the search by last name or company, its listings and the record-number prompt.
#include "screens/search.h"

#include <array>
#include <span>
#include <string>

#include "charset/cp437.h"
#include "console/idioms.h"
#include "console/palette.h"
#include "screens/card_display.h"
#include "screens/entry_rules.h"
#include "screens/pager.h"
#include "screens/screens.h"

namespace qcf {

std::string searchText(std::string typed) {
    return capitalizeFirst(std::move(typed));
}

namespace {

const std::string& columnOf(const IndexRow& row, SearchBy by) {
    return by == SearchBy::LastName ? row.lastName : row.company;
}

template <class Match>
std::vector<int> matchingRows(const RecordIndex& index, SearchBy by, Match match) {
    std::vector<int> rows;
    for (int r = 1; r <= index.count(); ++r) {
        if (match(columnOf(*index.row(r), by))) rows.push_back(r);
    }
    return rows;
}

}  // namespace

std::vector<int> exactMatches(const RecordIndex& index, SearchBy by, std::string_view text) {
    return matchingRows(index, by, [&](const std::string& v) { return v == text; });
}

std::vector<int> firstLetterMatches(const RecordIndex& index, SearchBy by, std::string_view text) {
    return matchingRows(index, by, [&](const std::string& v) {
        return !v.empty() && !text.empty() && v[0] == text[0];
    });
}

namespace {

constexpr int kLinesPerPage = 8;
constexpr int kFirstListingRow = 4;
constexpr std::string_view kListingPrompt = " Enter [C]ontinue or [V]iew Record.   ";
constexpr int kListingPromptKeyCol = 41;

// One write of a listing line: a fixed text, a run of one glyph, or a value of the row.
enum class Piece { Text, Run, AlignedNumber, PlainNumber, Name, Company };
struct ListingCell {
    int rowOffset;
    int col;
    Colour colour;
    Piece piece;
    const char* text;  // Text: the text; Run: its one glyph
    int count;         // Run: how many
};

const char kLowerHalf[] = {glyph::kLowerHalf, '\0'};
const char kUpperHalf[] = {glyph::kUpperHalf, '\0'};

// Both passes of a company search and the first-letter pass of a last-name search.
const ListingCell kCommonLine[] = {
    {0, 4, palette::kLabel, Piece::Text, " Record Number ", 0},
    {0, 19, palette::kValue, Piece::Text, "     ", 0},
    {0, 20, palette::kValue, Piece::AlignedNumber, nullptr, 0},
    {0, 24, palette::kLabel, Piece::Text, " ", 0},
    {0, 25, palette::kValue, Piece::Run, " ", 52},
    {0, 77, palette::kLabel, Piece::Text, " ", 0},
    {0, 26, palette::kValue, Piece::Company, nullptr, 0},  // the name, in a last-name search
    {0, 78, palette::kScreen, Piece::Text, kLowerHalf, 0},
    {1, 5, palette::kScreen, Piece::Run, kUpperHalf, 74},
};

// The exact pass of a last-name search.
const ListingCell kExactNameLine[] = {
    {0, 5, palette::kLabel, Piece::Text, " Record Number ", 0},
    {0, 20, palette::kValue, Piece::Text, "     ", 0},
    {0, 21, palette::kValue, Piece::PlainNumber, nullptr, 0},
    {0, 25, palette::kLabel, Piece::Text, " Name ", 0},
    {0, 31, palette::kValue, Piece::Run, " ", 32},
    {0, 32, palette::kValue, Piece::Name, nullptr, 0},
    {0, 63, palette::kScreen, Piece::Text, kLowerHalf, 0},
    {1, 6, palette::kScreen, Piece::Run, kUpperHalf, 58},
};

struct Pass {
    SearchBy by;
    std::span<const ListingCell> layout;
    std::vector<int> rows;
    // At the end of the exact last-name pass a refused key brings back the page prompt, whose
    // C then shows the end of the list again on an empty page.
    bool refusalGivesPagePrompt;
};

void drawListingLine(Console& con, const Pass& pass, const IndexRow& row, int at) {
    for (const ListingCell& c : pass.layout) {
        std::string text;
        switch (c.piece) {
            case Piece::Text:
                text = c.text;
                break;
            case Piece::Run:
                text.assign(static_cast<std::size_t>(c.count), c.text[0]);
                break;
            case Piece::AlignedNumber:
                text = alignedRecordNumber(row.number, 2);
                break;
            case Piece::PlainNumber:
                text = row.number;
                break;
            case Piece::Name:
                text = row.lastName + ", " + row.firstName;
                break;
            case Piece::Company:
                text = pass.by == SearchBy::Company ? row.company
                                                    : row.lastName + ", " + row.firstName;
                break;
        }
        con.writeAt(at + c.rowOffset, c.col, c.colour, text);
    }
}

std::string askListingPrompt(Console& con) {
    return askKeyChoice(con, 22, 5, kListingPrompt, palette::kLabel, kListingPromptKeyCol);
}

void blankListingPrompt(Console& con) {
    con.writeAt(22, 1, palette::kScreen, std::string(50, ' '));
}

// The page prompt and the end-of-list prompt: C or V.
char listingPrompt(Console& con) {
    return askUntilOffered(
        con, "CV", [&] { return askListingPrompt(con); }, [&] { blankListingPrompt(con); });
}

// The user leaves the search from the record-number prompt (see below).
constexpr int kLeaveSearch = -1;

// " Which record number to view?" until a row with a record is typed; refusals ask again
// without the bell. The bound is the record count, so every number the listing shows opens.
// With no cards at all no number can be accepted, so any answer leaves for the main menu
// rather than asking for ever.
int recordNumberPrompt(Console& con, const RecordIndex& index) {
    for (;;) {
        con.writeAt(22, 5, palette::kScreen, std::string(60, ' '));
        con.writeAt(22, 5, palette::kLabel, " Which record number to view?      ");
        con.writeAt(22, 39, palette::kScreen, kLowerHalf);
        con.moveTo(23, 36);
        con.write(std::string(10, ' '));
        con.moveTo(23, 6);
        con.write(std::string(34, glyph::kUpperHalf));
        con.moveTo(22, 35);
        con.setColour(palette::kLabel);
        const std::string answer = con.readLine();
        if (index.count() == 0) return kLeaveSearch;
        if (const int row = nearestRow(index, answer); row != 0) return row;
    }
}

// The result of a listing pass: the user chose a row to view (row > 0), went on past the end
// of the list (0), or left (kLeaveSearch).
int runPass(Services& s, const RecordIndex& index, const Pass& pass) {
    const Pager pager{pass.rows.size(), kLinesPerPage, AfterFullPage::AlwaysAnotherPage};
    const std::span<const int> all(pass.rows);
    for (std::size_t page = 0; page < pager.pageCount(); ++page) {
        if (page > 0) headerBar(s.con, s.clock);
        int at = kFirstListingRow;
        for (int row : pager.itemsOf(all, page)) {
            drawListingLine(s.con, pass, *index.row(row), at);
            at += 2;
        }
        if (!pager.isLast(page) || !pass.refusalGivesPagePrompt) {
            if (listingPrompt(s.con) == 'V') return recordNumberPrompt(s.con, index);
            continue;
        }
        // The end of the exact last-name pass.
        for (;;) {
            const std::string key = askListingPrompt(s.con);
            if (key == "C") return 0;
            if (key == "V") return recordNumberPrompt(s.con, index);
            s.con.bell();
            blankListingPrompt(s.con);
            if (listingPrompt(s.con) == 'V') return recordNumberPrompt(s.con, index);
            headerBar(s.con, s.clock);
        }
    }
    return 0;
}

SearchBy askSearchKind(Services& s) {
    const char key = askUntilOffered(s.con, "LC", [&] {
        headerBar(s.con, s.clock);
        return askKeyChoice(s.con, 6, 18, " Search by [L]ast name or [C]ompany name?   ",
                            palette::kValue, 60);
    });
    return key == 'L' ? SearchBy::LastName : SearchBy::Company;
}

struct NameEntry {
    const char* label;
    int barWidth;
    int stripCol;
    int stripWidth;
    int entryCol;
};
constexpr NameEntry kCompanyEntry{" Company Name ", 67, 19, 52, 20};
constexpr NameEntry kLastNameEntry{" Last Name ", 29, 16, 17, 17};

// The name to look for; an empty answer rings the bell and asks again.
std::string askName(Services& s, SearchBy by) {
    const NameEntry& e = by == SearchBy::Company ? kCompanyEntry : kLastNameEntry;
    for (;;) {
        headerBar(s.con, s.clock);
        shadowedPrompt(s.con, 12, 5, e.label, palette::kLabel, e.barWidth);
        s.con.writeAt(12, e.stripCol, palette::kValue,
                      std::string(static_cast<std::size_t>(e.stripWidth), ' '));
        s.con.moveTo(12, e.entryCol);
        s.con.setColour(palette::kValue);
        std::string typed = s.con.readLine();
        if (!typed.empty()) return typed;
        s.con.bell();
    }
}

// After an exact pass that found nothing: whether to list the names with the same first letter.
bool offerFirstLetterPass(Services& s, const std::string& text) {
    const std::string question =
        " Search listings starting with " + text.substr(0, 1) + " [Y/N]?   ";
    const char key = askUntilOffered(s.con, "YN", [&] {
        headerBar(s.con, s.clock);
        shadowedPrompt(s.con, 10, 32, " Name not found! ", palette::kMenu);
        return askKeyChoice(s.con, 12, 19, question, palette::kValue, 59);
    });
    return key == 'Y';
}

}  // namespace

Next searchRecords(Services& s, RecordIndex& index) {
    const SearchBy by = askSearchKind(s);
    const std::string typed = askName(s, by);

    headerBar(s.con, s.clock);
    index = loadIndex(s.dataDir);
    const std::string text = searchText(typed);
    const Pass exact{by,
                     by == SearchBy::LastName ? std::span<const ListingCell>(kExactNameLine)
                                              : std::span<const ListingCell>(kCommonLine),
                     exactMatches(index, by, text), by == SearchBy::LastName};
    const int chosen = runPass(s, index, exact);
    if (chosen > 0) return go::RecordView{{chosen, ViewMode::SingleRecord}};
    if (chosen == kLeaveSearch || !exact.rows.empty() || !offerFirstLetterPass(s, text)) {
        return go::MainMenu{};
    }

    headerBar(s.con, s.clock);
    const Pass firstLetter{by, kCommonLine, firstLetterMatches(index, by, text), false};
    if (const int row = runPass(s, index, firstLetter); row > 0) {
        return go::RecordView{{row, ViewMode::SingleRecord}};
    }
    return go::MainMenu{};
}

}  // namespace qcf
