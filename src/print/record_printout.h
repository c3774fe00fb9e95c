#pragma once
// The printed page of one card: its number, its fields in labelled brackets, then its log.
#include <span>
#include <string>
#include <string_view>

#include "store/card_file.h"
#include "store/log_file.h"

namespace qcf {

// The line printer's width; a line that reaches it is ended at once.
inline constexpr std::size_t kPrinterWidth = 80;

// The whole page as code page 437 bytes for the printer: every line ends in CR LF, the last
// one is a form feed. Values are printed as they stand in the record (placeholders included,
// the state as typed) and the log entries as read, oldest first; a card without a log passes an
// empty log. A byte below 32 or 127 inside a value is printed as '?', so that only the page's
// own CR LF and form feed reach the printer as controls.
std::string recordPrintout(std::string_view recordNumber, const ContactRecord& record,
                           std::span<const LogEntry> log);

}  // namespace qcf
