// R in the edit menu: the card on the screen typed over, field by field.
#include <optional>
#include <string>

#include "console/idioms.h"
#include "console/palette.h"
#include "screens/card_display.h"
#include "screens/entry_rules.h"
#include "screens/screens.h"
#include "store/store_error.h"
#include "store/values.h"

namespace qcf {

namespace {

constexpr int kCardNameRow = 4;
using R = ContactRecord;

// The bars that the card display does not show as the form needs them: the names typed apart,
// and the title's bar drawn again with its box.
void drawEntryBars(Console& con, const ContactRecord& r) {
    for (int row : {4, 5}) {
        con.writeAt(row, 1, palette::kScreen, std::string(70, ' '));
    }
    for (auto field : {&R::firstName, &R::lastName, &R::title}) {
        const CardField& f = cardField(field);
        drawFieldBar(con, kCardNameRow, f);
        con.writeAt(kCardNameRow + f.rowOffset, f.valueCol, palette::kValue, r.*field);
    }
}

}  // namespace

Next editForm(Services& s, RecordIndex& index, const go::EditForm& at) {
    ContactRecord r = at.shown.record;
    drawEntryBars(s.con, r);

    IndexCellChanges changes;
    for (const CardField& f : cardFields()) {
        if (f.editRule == EntryRule::NotTyped) continue;
        s.con.moveTo(kCardNameRow + f.rowOffset, f.valueCol);
        s.con.setColour(palette::kValue);
        // An empty entry keeps the value shown; a field cannot be emptied here.
        const std::string typed = storableValue(s.con.readLine());
        if (!typed.empty()) r.*f.field = ruledValue(f.editRule, typed).value_or(typed);
        if (f.editRule == EntryRule::Flag) r.*f.field = upperCased(r.*f.field);
        if (typed.empty()) continue;
        if (f.field == &R::firstName) changes.firstName = typed;
        if (f.field == &R::lastName) changes.lastName = typed;
        if (f.field == &R::company) changes.company = typed;
    }

    try {
        index = saveEditedCard(s.dataDir, at.current.row, at.shown.openedOn, changes, r);
    } catch (const StoreError& e) {
        if (e.kind() != StoreErrorKind::Changed) throw;
        // The card as the other copy left it comes back in the view the user came from.
        tellCardChangedElsewhere(s.con, 22);
        index = loadIndex(s.dataDir);
    }
    return go::RecordView{at.current};
}

}  // namespace qcf
