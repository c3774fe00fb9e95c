#pragma once
// The card layout shared by the new-record form, its review screen, the card display and the
// edit form, with the rule by which each field takes a typed value.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "screens/session.h"
#include "store/card_file.h"
#include "store/record_index.h"

namespace qcf {

// How a typed value becomes the field's value.
enum class EntryRule {
    AsTyped,
    Capitalise,        // first letter upper-cased
    UpperCase,         // letters a to z upper-cased
    Zip,               // empty becomes 00000-0000, a short code is completed
    Phone,             // a number beginning with "(" is typed again
    DateFourDigitYear, // MM/DD/YY, MM-DD-YY and MM-DD-YYYY become MMDDYY
    Date,              // MM/DD/YY and MM-DD-YY become MMDDYY (no four-digit year)
    Flag,              // upper-cased
    NotTyped,          // set by the program (the original record date)
};

// One labelled field of the card. Rows count from the card's first row (the name row).
struct CardField {
    int rowOffset;
    int barCol;
    int barWidth;
    const char* label;
    int boxCol;
    int boxWidth;
    int valueCol;  // where the value is shown and typed
    const char* mask;
    int maskCol;
    std::string ContactRecord::* field;
    bool onCard;  // the first and last name are typed apart but shown together on the card
    EntryRule newRule;
    EntryRule editRule;
};

// All fields in the order they are drawn and typed.
std::span<const CardField> cardFields();
const CardField& cardField(std::string ContactRecord::* field);

// The value a typed text gives under a rule; nullopt when the text is refused and must be
// typed again.
std::optional<std::string> ruledValue(EntryRule rule, std::string typed);

inline constexpr const char* kNoAddress = "No address on file.";
inline constexpr const char* kNoPhone = "000-000-0000";
inline constexpr const char* kNoRemarks = "None.";

// Puts the placeholders into an empty address, telephone numbers and remarks.
void applyPlaceholders(ContactRecord& r);

// The record number and name bars of a card (also the head of the log screens).
void drawCardHead(Console& con, int nameRow, std::string_view number, const ContactRecord& r);
// Draws the card with its record number and name bar from nameRow (4 on the card display,
// 5 on the review screen), showing placeholders for empty fields without storing them.
void drawCard(Console& con, int nameRow, std::string_view number, const ContactRecord& r);
// Draws an empty field bar with its entry box and mask.
void drawFieldBar(Console& con, int nameRow, const CardField& f);
// The card of an index row: reads its file, draws it under the header bar, and hands back the
// record with its placeholders put in.
ShownCard showRecordCard(Console& con, const std::filesystem::path& dir, const RecordIndex& index,
                         int row);
// Says in one line, at `row`, that another copy of the program saved this card meanwhile and
// what was typed was not saved; waits for a key.
void tellCardChangedElsewhere(Console& con, int row);
// The index row a typed number names: a whole number from 1 to the record count. Fractions
// and other rows are refused (0), so no row without a record is ever read as a card.
int acceptedRow(const RecordIndex& index, std::string_view numberText);
// The index row a number typed at the search's prompt names: a number from 1 to the record
// count, fractions included, taken to its nearest whole number (halves to the even one); 0 for
// anything else.
int nearestRow(const RecordIndex& index, std::string_view numberText);

}  // namespace qcf
