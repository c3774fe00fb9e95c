#include "screens/card_display.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "console/idioms.h"
#include "console/palette.h"
#include "screens/entry_rules.h"
#include "store/store_error.h"

namespace qcf {

namespace {

using R = ContactRecord;
using E = EntryRule;

// The form's rows are one below the card's; every screen of a card is laid out from this one
// table, and the forms take each field's typed value by its rules.
constexpr std::array<CardField, 16> kFields = {{
    {0, 5, 30, " FIRST NAME ", 17, 17, 18, nullptr, 0, &R::firstName, false, E::Capitalise,
     E::AsTyped},
    {0, 40, 29, " LAST NAME ", 51, 17, 52, nullptr, 0, &R::lastName, false, E::Capitalise,
     E::AsTyped},
    {2, 5, 62, " COMPANY ", 14, 52, 15, nullptr, 0, &R::company, true, E::Capitalise, E::AsTyped},
    {4, 5, 60, " ADDRESS ", 14, 50, 15, nullptr, 0, &R::address, true, E::AsTyped, E::AsTyped},
    {6, 5, 29, " CITY ", 11, 22, 12, nullptr, 0, &R::city, true, E::Capitalise, E::AsTyped},
    {6, 36, 12, " STATE      ", 43, 4, 44, nullptr, 0, &R::state, true, E::UpperCase, E::AsTyped},
    {6, 50, 18, " ZIP ", 55, 12, 56, "     -", 56, &R::zip, true, E::Zip, E::AsTyped},
    {8, 5, 31, " BUSINESS PHONE ", 21, 14, 22, "   -   -", 22, &R::businessPhone, true, E::Phone,
     E::AsTyped},
    {8, 40, 27, " HOME PHONE ", 52, 14, 53, "   -   -", 53, &R::homePhone, true, E::Phone,
     E::AsTyped},
    {10, 5, 20, " FAX ", 10, 14, 11, "   -   -", 11, &R::fax, true, E::Phone, E::AsTyped},
    {10, 30, 33, " ORIGINAL RECORD DATE ", 52, 10, 53, nullptr, 0, &R::originalRecordDate, true,
     E::NotTyped, E::NotTyped},
    {12, 5, 30, " LAST CONTACT DATE ", 24, 10, 25, "  /  /", 25, &R::lastContactDate, true,
     E::DateFourDigitYear, E::Date},
    {12, 37, 16, " FLAG (Y/N)     ", 49, 3, 50, nullptr, 0, &R::flag, true, E::Flag, E::Flag},
    {12, 55, 22, " FLAG DATE ", 66, 10, 67, "  /  /", 67, &R::flagDate, true, E::Date, E::Date},
    {14, 5, 62, " REMARKS ", 14, 52, 15, nullptr, 0, &R::remarks, true, E::AsTyped, E::AsTyped},
    {16, 5, 40, " TITLE ", 12, 32, 13, nullptr, 0, &R::title, true, E::AsTyped, E::AsTyped},
}};

void drawBox(Console& con, int row, const CardField& f) {
    con.writeAt(row, f.boxCol, palette::kValue,
                std::string(static_cast<std::size_t>(f.boxWidth), ' '));
}

// What the card shows for a field of a record whose placeholders are in: capitals and the
// date display form.
std::string shownValue(const ContactRecord& r, const CardField& f) {
    const std::string& v = r.*f.field;
    if (f.field == &R::address) return " " + v;
    if (f.field == &R::state || f.field == &R::flag) return upperCased(v);
    if (f.field == &R::lastContactDate || f.field == &R::flagDate) {
        return v.empty() ? "00/00/00" : compactDateDisplay(v);
    }
    if (f.field == &R::originalRecordDate) return compactDateDisplay(v);
    return v;
}

}  // namespace

std::span<const CardField> cardFields() {
    return kFields;
}

const CardField& cardField(std::string ContactRecord::*field) {
    for (const CardField& f : kFields) {
        if (f.field == field) return f;
    }
    throw std::logic_error("field not in the card layout");
}

std::optional<std::string> ruledValue(EntryRule rule, std::string typed) {
    switch (rule) {
        case E::Capitalise:
            return capitalizeFirst(std::move(typed));
        case E::UpperCase:
        case E::Flag:
            return upperCased(std::move(typed));
        case E::Zip:
            return completeZip(std::move(typed));
        case E::Phone:
            if (!typed.empty() && typed[0] == '(') return std::nullopt;
            return typed;
        case E::DateFourDigitYear:
            return compactTypedDate(std::move(typed), true);
        case E::Date:
            return compactTypedDate(std::move(typed), false);
        case E::AsTyped:
        case E::NotTyped:
            break;
    }
    return typed;
}

void applyPlaceholders(ContactRecord& r) {
    if (r.address.empty()) r.address = kNoAddress;
    for (std::string* phone : {&r.businessPhone, &r.homePhone, &r.fax}) {
        if (phone->empty()) *phone = kNoPhone;
    }
    if (r.remarks.empty()) r.remarks = kNoRemarks;
}

void drawFieldBar(Console& con, int nameRow, const CardField& f) {
    const int row = nameRow + f.rowOffset;
    shadowedPrompt(con, row, f.barCol, f.label, palette::kLabel, f.barWidth);
    drawBox(con, row, f);
    if (f.mask != nullptr) {
        con.moveTo(row, f.maskCol);
        con.write(f.mask);
    }
}

void drawCardHead(Console& con, int nameRow, std::string_view number, const ContactRecord& r) {
    shadowedPrompt(con, nameRow, 5, " RECORD NUMBER       ", palette::kLabel);
    con.writeAt(nameRow, 20, palette::kValue, alignedRecordNumber(number, 3) + " ");

    shadowedPrompt(con, nameRow, 30, " NAME ", palette::kLabel, 37);
    con.writeAt(nameRow, 36, palette::kValue, std::string(30, ' '));
    if (!r.lastName.empty() || !r.firstName.empty()) {
        con.moveTo(nameRow, 36);
        con.write(" " + r.lastName + ", " + r.firstName);
    }
}

void drawCard(Console& con, int nameRow, std::string_view number, const ContactRecord& stored) {
    ContactRecord r = stored;
    applyPlaceholders(r);
    drawCardHead(con, nameRow, number, r);

    for (const CardField& f : kFields) {
        if (!f.onCard) continue;
        const int row = nameRow + f.rowOffset;
        shadowedPrompt(con, row, f.barCol, f.label, palette::kLabel, f.barWidth);
        drawBox(con, row, f);
        // The address is shown from its box's first cell behind one blank.
        con.writeAt(row, f.field == &R::address ? f.boxCol : f.valueCol, palette::kValue,
                    shownValue(r, f));
    }
}

int acceptedRow(const RecordIndex& index, std::string_view numberText) {
    const double v = numberValue(numberText);
    // Above 1e9 no row holds a record; below it the cast is exact for whole numbers.
    if (!(v >= 1) || v > 1e9 || v != static_cast<double>(static_cast<long long>(v))) return 0;
    const long long row = recordRow(numberText);
    return index.row(row) != nullptr ? static_cast<int>(row) : 0;
}

ShownCard showRecordCard(Console& con, const std::filesystem::path& dir, const RecordIndex& index,
                         int row) {
    const IndexRow* indexRow = index.row(row);
    // Callers accept only rows that hold a record; the index file is never read as a card.
    if (indexRow == nullptr) throw std::logic_error("a card was asked for a row without a record");
    OpenedCard card = openCard(dir, *indexRow);
    ShownCard shown{std::move(card.record), indexRow->number, std::move(card.version)};
    applyPlaceholders(shown.record);
    drawCard(con, 4, shown.number, shown.record);
    return shown;
}

int nearestRow(const RecordIndex& index, std::string_view numberText) {
    // The bound is on the number as typed, so 0.4 stays out though it is near no card, and
    // 3.4 of three cards is in; then the nearest whole number, halves to the even one.
    const double v = numberValue(numberText);
    if (!(v >= 1) || v > index.count()) return 0;
    const long long row = recordRow(numberText);
    return index.row(row) != nullptr ? static_cast<int>(row) : 0;
}

void tellCardChangedElsewhere(Console& con, int row) {
    shadowedPrompt(con, row, 2, " Another copy changed this card; your changes were not saved. Press any key. ",
                   palette::kMenu);
    con.waitAnyKey();
}

}  // namespace qcf
