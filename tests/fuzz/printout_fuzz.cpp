// The printed page: a record number, the sixteen fields and a log, taken from the bytes cut
// at each NUL (the number, the fields in card-file order, then the log's lines two by two).
// The page must keep every value whole and in order, hold no line longer than the printer's,
// and end with the form feed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "print/record_printout.h"

namespace {

using qcf::fuzz::check;

std::vector<std::string> pieces(std::string_view bytes) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const auto nul = bytes.find('\0', from);
        out.emplace_back(bytes.substr(from, nul == std::string_view::npos ? std::string_view::npos : nul - from));
        if (nul == std::string_view::npos) return out;
        from = nul + 1;
    }
}

std::string withoutLineEnds(std::string_view page) {
    std::string out;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page.compare(i, 2, "\r\n") == 0) {
            ++i;
        } else {
            out += page[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> in = pieces(std::string_view(reinterpret_cast<const char*>(data), size));
    in.resize(std::max<std::size_t>(in.size(), 1 + qcf::ContactRecord::kFieldCount));
    qcf::ContactRecord record;
    std::size_t next = 1;
    for (std::string* field : record.fields()) *field = in[next++];
    std::vector<qcf::LogEntry> log;
    for (; next < in.size(); next += 2) log.push_back({in[next], next + 1 < in.size() ? in[next + 1] : ""});

    const std::string page = qcf::recordPrintout(in[0], record, log);

    check(page.starts_with("\r\n\r\n"), "the page does not open with two empty lines");
    check(page.ends_with("\f\r\n"), "the page does not end with the form feed");
    bool clean = true;
    for (const std::string& value : in) clean = clean && value.find_first_of("\r\n") == std::string::npos;
    if (!clean) return 0;

    // Each line the printer gets holds at most its width.
    std::size_t lineStart = 0;
    for (std::size_t end = page.find("\r\n"); end != std::string::npos; end = page.find("\r\n", lineStart)) {
        check(end - lineStart <= qcf::kPrinterWidth, "a line wider than the printer");
        lineStart = end + 2;
    }
    check(lineStart == page.size(), "the page ends in the middle of a line");

    // Every value whole, in the order of the page: number, the printed fields, the log.
    const std::string text = withoutLineEnds(page);
    std::size_t at = 0;
    auto follows = [&](std::string_view value, const char* what) {
        const auto found = text.find(value, at);
        check(found != std::string::npos, what);
        at = found + value.size();
    };
    follows(in[0], "the record number is not on the page");
    for (const std::string* field : {&record.lastName, &record.firstName, &record.company, &record.address,
                                     &record.city, &record.state, &record.zip, &record.businessPhone,
                                     &record.homePhone, &record.fax}) {
        follows(*field, "a field is missing or out of order");
    }
    follows("LAST CONTACT DATE [ ", "the last contact date line is missing");
    follows(record.remarks, "the remarks are missing");
    follows(record.title, "the title is missing");
    follows("RECORD LOG ENTRIES (if any)", "the log heading is missing");
    for (const qcf::LogEntry& entry : log) {
        follows(entry.firstLine, "a log line is missing or out of order");
        follows(entry.secondLine, "a log line is missing or out of order");
    }
    follows("===> End of record <===", "the end of the record is missing");
    return 0;
}
