#include "screens/card_display.h"

#include <array>
#include <stdexcept>

#include "console/idioms.h"
#include "screens/entry_rules.h"
#include "store/store_error.h"

namespace qcf {

namespace {

using R = ContactRecord;

// The form's rows are one below the card's; both are laid out from this one table.
constexpr std::array<CardField, 16> kFields = {{
    {0, 5, 30, " FIRST NAME ", 17, 17, 18, nullptr, 0, &R::firstName, false},
    {0, 40, 29, " LAST NAME ", 51, 17, 52, nullptr, 0, &R::lastName, false},
    {2, 5, 62, " COMPANY ", 14, 52, 15, nullptr, 0, &R::company, true},
    {4, 5, 60, " ADDRESS ", 14, 50, 15, nullptr, 0, &R::address, true},
    {6, 5, 29, " CITY ", 11, 22, 12, nullptr, 0, &R::city, true},
    {6, 36, 12, " STATE      ", 43, 4, 44, nullptr, 0, &R::state, true},
    {6, 50, 18, " ZIP ", 55, 12, 56, "     -", 56, &R::zip, true},
    {8, 5, 31, " BUSINESS PHONE ", 21, 14, 22, "   -   -", 22, &R::businessPhone, true},
    {8, 40, 27, " HOME PHONE ", 52, 14, 53, "   -   -", 53, &R::homePhone, true},
    {10, 5, 20, " FAX ", 10, 14, 11, "   -   -", 11, &R::fax, true},
    {10, 30, 33, " ORIGINAL RECORD DATE ", 52, 10, 53, nullptr, 0, &R::originalRecordDate, true},
    {12, 5, 30, " LAST CONTACT DATE ", 24, 10, 25, "  /  /", 25, &R::lastContactDate, true},
    {12, 37, 16, " FLAG (Y/N)     ", 49, 3, 50, nullptr, 0, &R::flag, true},
    {12, 55, 22, " FLAG DATE ", 66, 10, 67, "  /  /", 67, &R::flagDate, true},
    {14, 5, 62, " REMARKS ", 14, 52, 15, nullptr, 0, &R::remarks, true},
    {16, 5, 40, " TITLE ", 12, 32, 13, nullptr, 0, &R::title, true},
}};

void drawBox(Console& con, int row, const CardField& f) {
    con.moveTo(row, f.boxCol);
    con.setColour(15, 2);
    con.write(std::string(static_cast<std::size_t>(f.boxWidth), ' '));
}

// What the card shows for a field: placeholders, capitals and the date display form.
std::string shownValue(const ContactRecord& r, const CardField& f) {
    const std::string& v = r.*f.field;
    if (f.field == &R::address) return " " + (v.empty() ? std::string(kNoAddress) : v);
    if (f.field == &R::businessPhone || f.field == &R::homePhone || f.field == &R::fax) {
        return v.empty() ? kNoPhone : v;
    }
    if (f.field == &R::remarks) return v.empty() ? kNoRemarks : v;
    if (f.field == &R::state || f.field == &R::flag) return upperCased(v);
    if (f.field == &R::lastContactDate || f.field == &R::flagDate) {
        return v.empty() ? "00/00/00" : compactDateDisplay(v);
    }
    if (f.field == &R::originalRecordDate) return compactDateDisplay(v);
    return v;
}

}  // namespace

std::span<const CardField> cardFields() { return kFields; }

const CardField& cardField(std::string ContactRecord::* field) {
    for (const CardField& f : kFields) {
        if (f.field == field) return f;
    }
    throw std::logic_error("field not in the card layout");
}

void drawFieldBar(Console& con, int nameRow, const CardField& f) {
    const int row = nameRow + f.rowOffset;
    shadowedPrompt(con, row, f.barCol, f.label, 15, 1, f.barWidth);
    drawBox(con, row, f);
    if (f.mask != nullptr) {
        con.moveTo(row, f.maskCol);
        con.write(f.mask);
    }
}

void drawCard(Console& con, int nameRow, std::string_view number, const ContactRecord& r) {
    shadowedPrompt(con, nameRow, 5, " RECORD NUMBER       ", 15, 1);
    con.moveTo(nameRow, 20);
    con.setColour(15, 2);
    con.write(alignedRecordNumber(number, 3) + " ");

    shadowedPrompt(con, nameRow, 30, " NAME ", 15, 1, 37);
    con.moveTo(nameRow, 36);
    con.setColour(15, 2);
    con.write(std::string(30, ' '));
    if (!r.lastName.empty() || !r.firstName.empty()) {
        con.moveTo(nameRow, 36);
        con.write(" " + r.lastName + ", " + r.firstName);
    }

    for (const CardField& f : kFields) {
        if (!f.onCard) continue;
        const int row = nameRow + f.rowOffset;
        shadowedPrompt(con, row, f.barCol, f.label, 15, 1, f.barWidth);
        drawBox(con, row, f);
        // The address is shown from its box's first cell behind one blank.
        con.moveTo(row, f.field == &R::address ? f.boxCol : f.valueCol);
        con.setColour(15, 2);
        con.write(shownValue(r, f));
    }
}

const IndexRow* recordRowOf(const Session& s, std::string_view numberText) {
    const long long row = recordRow(numberText);
    return s.index.row(row);
}

void showRecordCard(Session& s) {
    const IndexRow* row = recordRowOf(s, s.currentNumberText);
    // Callers check the number first; a row without a record is never read as a card.
    if (row == nullptr) throw StoreError("Record " + s.currentNumberText + " is not on file");
    ContactRecord r = readCardFile(s.dataDir, row->number);
    if (r.address.empty()) r.address = kNoAddress;
    if (r.businessPhone.empty()) r.businessPhone = kNoPhone;
    if (r.homePhone.empty()) r.homePhone = kNoPhone;
    if (r.fax.empty()) r.fax = kNoPhone;
    if (r.remarks.empty()) r.remarks = kNoRemarks;
    s.record = r;
    s.cardFile = cardFileName(row->number);
    drawCard(s.con, 4, row->number, s.record);
}

}  // namespace qcf
