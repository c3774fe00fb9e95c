#pragma once
// The screens. Each takes what it needs, runs until the user leaves it, and returns where to go
// next; the main loop holds the record index that a function loads and releases.
#include <string>

#include "console/clock.h"
#include "print/printer.h"
#include "screens/session.h"
#include "store/record_index.h"

namespace qcf {

// Key 1: the search by last name or company; a chosen card opens in the single-record view.
Next searchRecords(Services& s, RecordIndex& index);
// Key 2: the new-record form, its review screen and the log question.
Next newRecordForm(Services& s, RecordIndex& index);
// Key 3: the start-number prompt.
Next startNumberPrompt(Services& s, RecordIndex& index);
// The card of the current record with the menu of its view (browsing or the single record).
Next recordView(Services& s, const RecordIndex& index, CurrentRecord current);
// The edit menu over the card on the screen.
Next editMenu(Services& s, const go::EditMenu& at);
// R in the edit menu: the card's fields typed over on the card, saved, and the card shown again
// in the view it came from.
Next editForm(Services& s, RecordIndex& index, const go::EditForm& at);
// From the single-record menu's M: whether to view the card's log.
Next viewLogQuestion(Services& s, const go::ViewLogQuestion& at);

// A card's log, four entries to a page; a card without a log is asked whether to start one.
Next logViewer(Services& s, const go::ViewLog& at);
// One dated two-line entry appended to the card's log.
Next logEntryForm(Services& s, const go::LogEntry& at);
// The card with its log on the printer; a page that did not reach a printer is said so.
Next printRecord(Services& s, Printer& printer, const go::Print& at);
// The 18-character stamp of a log entry: MM/DD/YY - HH:MM: and a blank.
std::string logStamp(const DateTime& t);

}  // namespace qcf
