#include "exchange/cards.h"

#include "charset/cp437.h"
#include "exchange/readers.h"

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

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

enum class Encoding { Unknown, Utf8, Utf16Le, Utf16Be };

// Key 2's rules for what it stores, given to a card from elsewhere so that the search finds it
// as it finds a typed one: names, company and city with a capital first letter, the state in
// capitals, a missing zip as 00000-0000 and a five-digit one completed, the flag in capitals
// ("N" for none, with the flag date 000000). Key 2 also completes any shorter code; a postal
// code of another country (SW1A 1AA, 1010) is left as the file has it.
void applyEntryRules(ContactRecord& r, TextChanges& changes) {
    auto set = [&](std::string& field, std::string value) {
        if (field == value) return;
        field = std::move(value);
        ++changes.entryRules;
    };
    for (std::string* name : {&r.lastName, &r.firstName, &r.company, &r.city}) {
        if (!name->empty() && (*name)[0] >= 'a' && (*name)[0] <= 'z') {
            set(*name, static_cast<char>((*name)[0] - 'a' + 'A') + name->substr(1));
        }
    }
    set(r.state, upperAscii(r.state));
    const bool fiveDigits = r.zip.size() >= 5 && r.zip.find_first_not_of("0123456789") >= 5;
    if (r.zip.empty()) {
        set(r.zip, "00000-0000");
    } else if (fiveDigits && r.zip.size() == 5) {
        set(r.zip, r.zip + "-0000");
    } else if (fiveDigits && r.zip.size() == 6 && r.zip[5] == '-') {
        set(r.zip, r.zip + "0000");
    }
    set(r.flag, upperAscii(r.flag));
    if (r.flag.empty()) set(r.flag, "N");
    if (r.flag == "N") set(r.flagDate, "000000");
}

// The fields a CSV header has no column for. Each column gets a value (labels none, so that a
// number is of no type and may land in any phone field; two words, so that a whole name splits
// into both names) and the row is read as any other: a field that is still empty is one no row
// of the file can give. A field given as empty counts as none too: a name whose first name has
// no column comes with an empty one. The column that marks our own layout is left out, since
// it makes every field count as given.
std::array<bool, ContactRecord::kFieldCount> fieldsWithoutColumn(CsvLayout layout) {
    std::vector<std::string> values;
    for (std::optional<CsvColumn>& column : layout.columns) {
        if (column && column->property == "X-QCF-ORIGINAL-RECORD-DATE") column.reset();
        values.emplace_back(column && column->role == CsvColumn::Role::Value ? "1 1" : "");
    }
    std::array<bool, ContactRecord::kFieldCount> none{};
    std::string error;
    const std::vector<Property> props = csvContact(layout, values, 0, error);
    if (!error.empty()) return none;
    const ReadCard probe = mapContact(0, props, "");
    for (std::size_t f = 0; f < ContactRecord::kFieldCount; ++f) {
        none[f] = !probe.carried[f] || (probe.card && probe.card->record.fields()[f]->empty());
    }
    return none;
}

}  // namespace

struct CardStream::Impl {
    std::optional<Format> format;
    std::string startDate;
    CardCallback onCard;
    NoteCallback onNote;

    Encoding encoding = Encoding::Unknown;
    bool byteOrderMark = false;   // UTF-8 with one, as Excel saves it
    std::string head;             // the first bytes, until they tell the encoding
    std::string utf16Carry;       // an odd byte of UTF-16 left from the last piece
    char32_t highSurrogate = 0;

    int line = 1;                 // of the text checks
    std::size_t lineLength = 0;
    bool pendingCr = false;
    std::size_t ctrlZ = 0;        // Ctrl+Z bytes held back: they are fine only at the very end
    bool anyText = false;         // anything but blanks and line ends so far

    std::string undecided;        // the text before the first line tells the format
    std::unique_ptr<VCardReader> vcard;
    std::unique_ptr<CsvReader> csv;
    std::optional<std::array<bool, ContactRecord::kFieldCount>> csvNoColumn;
    std::string vcardLine;        // the physical line being assembled
    int vcardLineNumber = 1;
    bool vcardPendingCr = false;

    void feed(std::string_view bytes) {
        if (encoding == Encoding::Unknown) {
            head.append(bytes);
            if (head.size() < 3 && !(head.size() == 2 && !head.starts_with("\xEF"))) return;
            decideEncoding();
            return;
        }
        decode(bytes);
    }

    void decideEncoding() {
        std::string bytes = std::move(head);
        head.clear();
        std::string_view rest(bytes);
        if (rest.starts_with("\xEF\xBB\xBF")) {
            encoding = Encoding::Utf8;
            byteOrderMark = true;
            rest.remove_prefix(3);
        } else if (rest.starts_with("\xFF\xFE")) {
            // Windows tools write UTF-16 with its byte order mark ("Unicode" in their menus).
            encoding = Encoding::Utf16Le;
            rest.remove_prefix(2);
        } else if (rest.starts_with("\xFE\xFF")) {
            encoding = Encoding::Utf16Be;
            rest.remove_prefix(2);
        } else {
            encoding = Encoding::Utf8;
        }
        decode(rest);
    }

    void decode(std::string_view bytes) {
        if (encoding == Encoding::Utf8) {
            check(bytes);
            return;
        }
        std::string text;
        text.reserve(bytes.size());
        std::size_t i = 0;
        auto unit = [&](unsigned char a, unsigned char b) -> char32_t {
            return encoding == Encoding::Utf16Le ? static_cast<char32_t>(a | (b << 8))
                                                 : static_cast<char32_t>((a << 8) | b);
        };
        auto take = [&](char32_t u) {
            if (highSurrogate != 0) {
                if (u >= 0xDC00 && u <= 0xDFFF) {
                    appendUtf8(text, 0x10000 + ((highSurrogate - 0xD800) << 10) + (u - 0xDC00));
                    highSurrogate = 0;
                    return;
                }
                appendUtf8(text, 0xFFFD);
                highSurrogate = 0;
            }
            if (u >= 0xD800 && u <= 0xDBFF) {
                highSurrogate = u;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                appendUtf8(text, 0xFFFD);
            } else {
                appendUtf8(text, u);
            }
        };
        if (!utf16Carry.empty() && !bytes.empty()) {
            take(unit(static_cast<unsigned char>(utf16Carry[0]), static_cast<unsigned char>(bytes[0])));
            utf16Carry.clear();
            i = 1;
        }
        for (; i + 1 < bytes.size(); i += 2) {
            take(unit(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1])));
        }
        if (i < bytes.size()) utf16Carry.assign(1, bytes[i]);
        check(text);
    }

    // The checks that tell a text file, as the bytes arrive; then on to the format's reader.
    void check(std::string_view text) {
        std::size_t from = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            if (pendingCr) {
                pendingCr = false;
                if (b != '\n') ++line;
            }
            if (b == 0x1A) {
                // Held back: passed on only when more text follows.
                pass(text.substr(from, i - from));
                from = i + 1;
                ++ctrlZ;
                continue;
            }
            if (ctrlZ > 0) throw binary(0x1A);
            if (b == '\n' || b == '\r') {
                lineLength = 0;
                if (b == '\n') {
                    ++line;
                } else {
                    pendingCr = true;
                }
                continue;
            }
            // What came before goes to the reader first: the first fault in the file is told,
            // however the file was cut into pieces.
            if (isBinaryByte(b)) {
                pass(text.substr(from, i - from));
                throw binary(b);
            }
            if (++lineLength > kLongestLine) {
                pass(text.substr(from, i - from));
                throw ExchangeError("line " + std::to_string(line) + " is longer than " +
                                    std::to_string(kLongestLine) + " bytes, longer than any card file has");
            }
            if (!isBlank(text[i])) anyText = true;
        }
        pass(text.substr(from));
    }

    ExchangeError binary(unsigned char b) const {
        return ExchangeError("this is not a text file: line " + std::to_string(line) + " holds the byte " +
                             byteText(b));
    }

    void pass(std::string_view text) {
        if (text.empty()) return;
        if (!vcard && !csv) {
            if (format) {
                start(*format);
            } else {
                undecided.append(text);
                if (!decideFormat(false)) return;
                std::string held = std::move(undecided);
                undecided.clear();
                read(held);
                return;
            }
        }
        read(text);
    }

    // From the first line that is not blank: BEGIN:VCARD is a vCard file, anything else CSV.
    bool decideFormat(bool atEnd) {
        const std::size_t start = undecided.find_first_not_of(" \t\r\n\f");
        if (start == std::string::npos) {
            if (!atEnd && undecided.size() <= kLongestLine) return false;
            this->start(Format::Csv);
            return true;
        }
        const std::size_t end = undecided.find_first_of("\r\n", start);
        if (end == std::string::npos && !atEnd && undecided.size() - start < 11) return false;
        this->start(upperAscii(std::string_view(undecided).substr(start, 11)) == "BEGIN:VCARD" ? Format::VCard
                                                                                               : Format::Csv);
        return true;
    }

    void start(Format f) {
        format = f;
        if (f == Format::VCard) {
            vcard = std::make_unique<VCardReader>(startDate, onCard, onNote);
        } else {
            csv = std::make_unique<CsvReader>(
                startDate,
                [this](ReadCard&& read) {
                    // The header is read before the first row.
                    if (!csvNoColumn) csvNoColumn = fieldsWithoutColumn(csv->layout());
                    read.noColumn = *csvNoColumn;
                    onCard(std::move(read));
                },
                onNote);
        }
    }

    void read(std::string_view text) {
        if (csv) {
            csv->feed(text);
            return;
        }
        for (const char c : text) {
            if (vcardPendingCr) {
                vcardPendingCr = false;
                if (c == '\n') continue;
            }
            if (c == '\r' || c == '\n') {
                vcard->line(vcardLineNumber++, vcardLine);
                vcardLine.clear();
                vcardPendingCr = c == '\r';
                continue;
            }
            vcardLine += c;
        }
    }

    void finish() {
        if (encoding == Encoding::Unknown) decideEncoding();
        if (!utf16Carry.empty() || highSurrogate != 0) {
            std::string text;
            appendUtf8(text, 0xFFFD);
            utf16Carry.clear();
            highSurrogate = 0;
            check(text);
        }
        if (!anyText) throw ExchangeError("the file is empty");
        if (!vcard && !csv) {
            decideFormat(true);
            std::string held = std::move(undecided);
            undecided.clear();
            read(held);
        }
        if (csv) {
            csv->finish();
            return;
        }
        if (!vcardLine.empty()) vcard->line(vcardLineNumber++, vcardLine);
        vcardLine.clear();
        vcard->finish();
        if (vcard->cards() == 0) throw ExchangeError("the file holds no vCard (no BEGIN:VCARD line)");
    }
};

CardStream::CardStream(std::optional<Format> format, std::string_view startDate, CardCallback onCard,
                       NoteCallback onNote)
    : impl_(std::make_unique<Impl>()) {
    impl_->format = format;
    impl_->startDate = std::string(startDate);
    impl_->onCard = std::move(onCard);
    impl_->onNote = std::move(onNote);
}

CardStream::~CardStream() = default;

void CardStream::feed(std::string_view bytes) { impl_->feed(bytes); }

void CardStream::finish() { impl_->finish(); }

std::optional<Format> CardStream::format() const {
    if (impl_->vcard) return Format::VCard;
    if (impl_->csv) return Format::Csv;
    return std::nullopt;
}

std::string CardStream::kind() const {
    std::string out;
    if (impl_->vcard) out = impl_->vcard->kind();
    if (impl_->csv) {
        out = std::string(dialectName(impl_->csv->dialect()));
        if (impl_->csv->ownColumns()) out += " from qcf-cards";
        if (impl_->csv->separator() == ';') out += ", semicolon-separated";
        if (impl_->csv->separator() == '\t') out += ", tab-separated";
    }
    if (!out.empty() && impl_->encoding == Encoding::Utf16Le) out += ", UTF-16";
    if (!out.empty() && impl_->encoding == Encoding::Utf16Be) out += ", UTF-16 (big-endian)";
    if (!out.empty() && impl_->byteOrderMark) out += ", UTF-8 with a byte order mark";
    return out;
}

std::string ReadCard::label() const {
    if (!name.empty()) return name;
    if (!card) return "";
    const ContactRecord& r = card->record;
    std::string held = r.lastName;
    if (!r.firstName.empty()) held += (held.empty() ? "" : ", ") + r.firstName;
    return utf8Text(held.empty() ? r.company : held);
}

ReadCard finishCard(int line, const FoundCard& found, std::string_view startDate) {
    ReadCard result;
    result.line = line;
    CardData card;
    auto fields = card.record.fields();
    for (const FieldMapping& m : kFieldMappings) {
        if (m.field == kLogField) continue;
        const std::optional<std::string>& value = found.fields[m.field];
        // Our own export writes every field a card has, so one it lacks was emptied.
        result.carried[m.field] = value.has_value() || found.own;
        if (value) {
            *fields[m.field] = cardText(*value, result.changes);
        } else if (found.own) {
            // Our own export writes every field it has; one left out was empty.
            fields[m.field]->clear();
        } else {
            *fields[m.field] = m.todayWhenMissing ? std::string(startDate) : std::string(m.whenMissing);
        }
    }
    // The name the file gives, as it gives it, for the report: the card's own may have lost
    // letters to the code page.
    {
        const std::string last = found.fields[0].value_or("");
        const std::string first = found.fields[1].value_or("");
        result.name = last;
        if (!first.empty()) result.name += (result.name.empty() ? "" : ", ") + first;
        if (result.name.empty()) result.name = found.fields[2].value_or("");
        // One with a line break or a control character is named as the card holds it.
        for (char c : result.name) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                result.name.clear();
                break;
            }
        }
    }
    if (!found.own) applyEntryRules(card.record, result.changes);
    card.extras = found.extras;
    result.changes.extrasLeftOut += found.extrasLeftOut;
    for (const auto& entry : found.log) {
        card.log.push_back({cardText(entry[0], result.changes), cardText(entry[1], result.changes)});
    }
    // A longer value could be stored, but not written to CSV and read back: refused whole.
    auto tooLong = [&](std::string_view name, const std::string& value) {
        if (value.size() <= ContactRecord::kLongestValue) return false;
        result.refusalKind = RefusalKind::TooLong;
        result.refusal = "the " + std::string(name) + " is " + std::to_string(value.size()) +
                         " characters long, more than the " + std::to_string(ContactRecord::kLongestValue) +
                         " a card holds";
        return true;
    };
    for (const FieldMapping& m : kFieldMappings) {
        if (m.field != kLogField && tooLong(m.name, *fields[m.field])) return result;
    }
    for (const LogEntry& entry : card.log) {
        if (tooLong("log line", entry.firstLine) || tooLong("log line", entry.secondLine)) return result;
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
    ReadFile file;
    CardStream stream(
        format, startDate, [&](ReadCard&& card) { file.cards.push_back(std::move(card)); },
        [&](std::string&& note) { file.notes.push_back(std::move(note)); });
    stream.feed(bytes);
    stream.finish();
    file.format = stream.format().value_or(Format::Csv);
    return file;
}

}  // namespace qcf::exchange
