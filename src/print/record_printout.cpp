#include "print/record_printout.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace qcf {
namespace {

constexpr char kDoubleRule = static_cast<char>(205);  // code page 437 double horizontal line

// A value as it goes on paper. A file written elsewhere may hold control bytes, which the screen
// shows as glyphs but a printer would obey (a bell, a form feed, an escape sequence): each
// becomes '?'. Only the page's own line ends and form feed reach the printer as controls.
std::string printable(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) c = '?';
    }
    return out;
}

ContactRecord printable(const ContactRecord& record) {
    ContactRecord out = record;
    for (std::string* field : out.fields()) *field = printable(*field);
    return out;
}

// Lays pieces of text on printer lines of kPrinterWidth characters. A piece that does not fit
// in the rest of a started line begins a new one; a line that reaches the width is ended at
// once, so a piece longer than a line is broken after every kPrinterWidth characters, and a
// line of exactly that width is followed by an empty one when its own end comes.
class PrinterLines {
public:
    void line(std::initializer_list<std::string_view> pieces) {
        for (std::string_view piece : pieces) send(piece);
        endLine();
    }

    std::string take() { return std::move(page_); }

private:
    void send(std::string_view piece) {
        if (column_ > 0 && column_ + piece.size() > kPrinterWidth) endLine();
        for (char c : piece) {
            page_.push_back(c);
            if (++column_ == kPrinterWidth) endLine();
        }
    }

    void endLine() {
        page_ += "\r\n";
        column_ = 0;
    }

    std::string page_;
    std::size_t column_ = 0;
};

}  // namespace

std::string recordPrintout(std::string_view recordNumberAsStored, const ContactRecord& record,
                           std::span<const LogEntry> log) {
    const std::string recordNumber = printable(recordNumberAsStored);
    const ContactRecord r = printable(record);
    const std::string rule(79, kDoubleRule);
    const std::string indent(4, ' ');
    const std::string originalDate = compactDateDisplay(r.originalRecordDate);
    const std::string lastContactDate = compactDateDisplay(r.lastContactDate);

    PrinterLines p;
    p.line({});
    p.line({});
    p.line({std::string(32, ' '), "RECORD NUMBER ", recordNumber});
    p.line({rule});
    p.line({});
    p.line({indent, "NAME [ ", r.lastName, ", ", r.firstName, " ]"});
    p.line({});
    p.line({indent, "COMPANY [ ", r.company, " ]"});
    p.line({});
    p.line({indent, "ADDRESS [ ", r.address, " ]"});
    p.line({});
    p.line({indent, "CITY [ ", r.city, " ]  STATE [ ", r.state, " ]  ZIP [ ", r.zip, " ]"});
    p.line({});
    p.line({indent, "BUSINESS PHONE [ ", r.businessPhone, " ]  HOME PHONE [ ", r.homePhone, " ]"});
    p.line({});
    p.line({indent, "FAX NUMBER [ ", r.fax, " ]  ORIGINAL RECORD DATE [ ", originalDate, " ]"});
    p.line({});
    p.line({indent, "LAST CONTACT DATE [ ", lastContactDate, " ]"});
    p.line({});
    p.line({indent, "REMARKS [ ", r.remarks, " ]"});
    p.line({});
    p.line({indent, "TITLE [ ", r.title, " ]"});
    p.line({});
    p.line({rule});
    p.line({});
    p.line({"RECORD LOG ENTRIES (if any)"});
    p.line({});
    for (const LogEntry& entry : log) {
        p.line({indent, printable(entry.firstLine)});
        p.line({indent, printable(entry.secondLine)});
        p.line({});
    }
    p.line({rule});
    p.line({std::string(28, ' '), "===> End of record <==="});
    p.line({"\f"});
    return p.take();
}

}  // namespace qcf
