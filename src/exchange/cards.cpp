#include "exchange/cards.h"

namespace qcf::exchange {

namespace {

std::string byteText(unsigned char b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("0x") + kHex[b >> 4] + kHex[b & 0x0F];
}

// What no text file holds: a control byte other than tab, line ends, form feed and the Ctrl+Z
// an old editor leaves at the end (taken off before this check).
bool isBinaryByte(unsigned char b) {
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 0x7F;
}

// Refuses what is no card file at all, before anything of it is read.
void checkText(std::string_view bytes) {
    int line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        const bool end = i == bytes.size() || bytes[i] == '\n' || bytes[i] == '\r';
        if (end) {
            if (i - lineStart > kLongestLine) {
                throw ExchangeError("line " + std::to_string(line) + " is " + std::to_string(i - lineStart) +
                                    " bytes long, longer than any card file has (" + std::to_string(kLongestLine) +
                                    " at most)");
            }
            if (i == bytes.size()) break;
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            ++line;
            lineStart = i + 1;
            continue;
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (isBinaryByte(b)) {
            throw ExchangeError("this is not a text file: line " + std::to_string(line) + " holds the byte " +
                                byteText(b));
        }
    }
}

std::string_view firstLine(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t\r\n\f");
    if (start == std::string_view::npos) return {};
    text.remove_prefix(start);
    return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

std::string ReadCard::label() const {
    if (!card) return "";
    const ContactRecord& r = card->record;
    std::string name = r.lastName;
    if (!r.firstName.empty()) name += (name.empty() ? "" : ", ") + r.firstName;
    return utf8Text(name.empty() ? r.company : name);
}

ReadCard finishCard(int line, const FoundCard& found, std::string_view startDate) {
    ReadCard result;
    result.line = line;
    CardData card;
    auto fields = card.record.fields();
    for (const FieldMapping& m : kFieldMappings) {
        if (m.field == kLogField) continue;
        const std::optional<std::string>& value = found.fields[m.field];
        if (value) {
            *fields[m.field] = cardText(*value, result.changes);
        } else {
            *fields[m.field] = m.todayWhenMissing ? std::string(startDate) : std::string(m.whenMissing);
        }
    }
    for (const auto& entry : found.log) {
        card.log.push_back({cardText(entry[0], result.changes), cardText(entry[1], result.changes)});
    }
    if (card.record.lastName.empty() && card.record.firstName.empty() && card.record.company.empty()) {
        result.refusalKind = RefusalKind::NoName;
        result.refusal = "the card has neither a name nor a company";
        return result;
    }
    result.card = std::move(card);
    return result;
}

ReadFile readCards(std::string_view bytes, std::optional<Format> format, std::string_view startDate) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    while (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);
    if (firstLine(bytes).empty()) throw ExchangeError("the file is empty");
    checkText(bytes);
    if (!format) {
        const std::string head = upperAscii(firstLine(bytes).substr(0, 11));
        format = head == "BEGIN:VCARD" ? Format::VCard : Format::Csv;
    }
    ReadFile file = *format == Format::VCard ? readVCards(bytes, startDate) : readCsv(toUtf8(bytes, ""), startDate);
    if (file.cards.empty()) {
        throw ExchangeError(*format == Format::VCard ? "the file holds no vCard (no BEGIN:VCARD line)"
                                                     : "the file holds no card, only its header row");
    }
    return file;
}

}  // namespace qcf::exchange
