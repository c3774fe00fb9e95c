#pragma once
// The functions of the main menu. Each runs until it hands back to the main menu.
#include "screens/session.h"

namespace qcf {

// Key 2: the new-record form.
void newRecordForm(Session& s);
// Key 3: the start-number prompt and browsing.
void browseRecords(Session& s);
// A record chosen from a search listing; s.currentNumberText holds its number.
void singleRecordView(Session& s);

}  // namespace qcf
