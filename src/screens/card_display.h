#pragma once
// The card layout shared by the new-record form, its review screen and the card display.
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "screens/session.h"
#include "store/card_file.h"

namespace qcf {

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
};

// All fields of the form in the order they are drawn and typed.
std::span<const CardField> cardFields();
const CardField& cardField(std::string ContactRecord::* field);

inline constexpr const char* kNoAddress = "No address on file.";
inline constexpr const char* kNoPhone = "000-000-0000";
inline constexpr const char* kNoRemarks = "None.";

// Draws the card with its record number and name bar from nameRow (4 on the card display,
// 5 on the review screen), showing placeholders for empty fields without storing them.
void drawCard(Console& con, int nameRow, std::string_view number, const ContactRecord& r);
// Draws an empty field bar with its entry box and mask.
void drawFieldBar(Console& con, int nameRow, const CardField& f);
// The card of the current number text: reads its file, puts the placeholders into the shown
// record, remembers the card file's name, and draws the card under the header bar.
void showRecordCard(Session& s);
// The index row of a number text, or nullptr when that row holds no record.
const IndexRow* recordRowOf(const Session& s, std::string_view numberText);

}  // namespace qcf
