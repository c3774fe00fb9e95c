// The readers of the index, card and log files, fed the same bytes. Each either gives values
// that survive being written back and read again, or refuses with a StoreError the user can be
// shown; anything else thrown escapes and ends the run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "store/card_file.h"
#include "store/log_file.h"
#include "store/record_index.h"
#include "store/store_error.h"
#include "store/values.h"

namespace {

using qcf::fuzz::check;

// A refusal must be one the user can be shown: the program's own text, on one line, with no
// control character that would upset the screen it is written to.
void checkRefusal(const qcf::StoreError& e) {
    const std::string_view text = e.what();
    check(!text.empty(), "a refusal without a text");
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        check(byte >= 0x20 && byte != 0x7F, "a refusal text holds a control character");
    }
}

// A value the files hold unchanged: no quote (it would end the value) and no line break.
bool storedAsIs(const std::string& value) { return value.find_first_of("\"\r\n") == std::string::npos; }

template <class Parse>
void refusalOrValue(Parse parse) {
    try {
        parse();
    } catch (const qcf::StoreError& e) {
        check(e.kind() == qcf::StoreErrorKind::Damaged, "bytes refused as something but damaged");
        checkRefusal(e);
    }
}

void index(std::string_view bytes) {
    refusalOrValue([&] {
        const qcf::RecordIndex index = qcf::parseIndex(bytes);
        check(index.count() <= qcf::kIndexCapacity, "an index above its capacity");
        bool clean = true;
        for (const qcf::IndexRow& row : index.rows) {
            check(qcf::isPlainRecordNumber(row.number), "an index row whose number names no file");
            clean = clean && storedAsIs(row.lastName) && storedAsIs(row.firstName) && storedAsIs(row.company);
        }
        const std::string written = qcf::formatIndex(index);
        const qcf::RecordIndex again = qcf::parseIndex(written);
        check(qcf::formatIndex(again) == written, "an index written twice differs");
        if (clean) check(again.rows == index.rows, "an index changed by writing it and reading it back");
    });
}

void card(std::string_view bytes) {
    refusalOrValue([&] {
        const qcf::ContactRecord record = qcf::parseCardFile(bytes);
        std::vector<std::string> values;
        bool clean = true;
        for (const std::string* field : record.fields()) {
            values.push_back(*field);
            clean = clean && storedAsIs(*field);
        }
        const std::string written = qcf::formatRecordLine(values);
        const qcf::ContactRecord again = qcf::parseCardFile(written);
        if (clean) check(again == record, "a card changed by writing it and reading it back");
    });
}

void log(std::string_view bytes) {
    refusalOrValue([&] {
        const std::vector<qcf::LogEntry> entries = qcf::parseLog(bytes);
        std::string written;
        bool clean = true;
        for (const qcf::LogEntry& entry : entries) {
            written += qcf::formatRecordLine({entry.firstLine, entry.secondLine});
            clean = clean && storedAsIs(entry.firstLine) && storedAsIs(entry.secondLine);
        }
        const std::vector<qcf::LogEntry> again = qcf::parseLog(written);
        check(again.size() == entries.size(), "a log that lost or gained entries on the way back");
        if (clean) check(again == entries, "a log changed by writing it and reading it back");
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    index(bytes);
    card(bytes);
    log(bytes);
    return 0;
}
