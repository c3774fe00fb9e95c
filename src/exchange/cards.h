#pragma once
// Cards as they travel: read from and written to vCard and CSV text, without touching the disk.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/mapping.h"
#include "exchange/text.h"
#include "store/card_file.h"
#include "store/log_file.h"

namespace qcf::exchange {

// A file that cannot be read as cards at all; nothing of it is used.
class ExchangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A card with its log, in card-file bytes.
struct CardData {
    ContactRecord record;
    std::vector<LogEntry> log;
    // What the card has no field for, kept in its companion file QCFX<n>.DAT: vCard 3.0 lines
    // (UTF-8, unfolded) such as e-mail, a second address, a birthday, and the card's UID.
    std::vector<std::string> extras = {};
    // REV written on export: when the card's files last changed (UTC); empty for none.
    std::string revision = {};
    bool operator==(const CardData&) const = default;
};

// Why a card was not added, for the counts of the report.
enum class RefusalKind { Malformed, NoName, TooLong, Full, Failed };
inline constexpr int kRefusalKinds = 5;

// One card of a file read for import: ready for the card file, or refused with the reason.
struct ReadCard {
    int line = 0;                       // where the card begins in the file
    std::optional<CardData> card;       // absent when refused
    RefusalKind refusalKind = RefusalKind::Malformed;
    std::string refusal;                // why, with the line at fault
    TextChanges changes;                // what was changed to fit the card file
    std::string name;                   // "Last, First" or the company as the file wrote them (UTF-8)
    // The fields the file gave a value (or a placeholder) for.
    std::array<bool, ContactRecord::kFieldCount> carried{};
    // The fields a CSV file's header has no column for: the file says nothing of them, and a
    // card it updates keeps them (see fieldsCarried). None for a vCard.
    std::array<bool, ContactRecord::kFieldCount> noColumn{};
    std::string label() const;          // name, or the card's "Last, First" or company, for the report
};

struct ReadFile {
    Format format = Format::VCard;
    std::vector<ReadCard> cards;
    std::vector<std::string> notes;     // lines that were passed over, with their numbers
};

// What a reader found for one card, as UTF-8: a field without a value was not in the file.
struct FoundCard {
    std::array<std::optional<std::string>, ContactRecord::kFieldCount> fields;
    std::vector<std::array<std::string, 2>> log;
    std::vector<std::string> extras;    // companion-file lines
    // A card of our own (it carries X-QCF-ORIGINAL-RECORD-DATE): stored as it is. A card from
    // elsewhere gets key 2's entry rules (capitals, state, zip, flag) and its defaults.
    bool own = false;
    int extrasLeftOut = 0;              // properties longer than a value may be, not kept
};

// Fills what the file lacked as key 2 would, makes the texts fit the card file, and refuses a
// card with neither a name nor a company, as key 2 does, and one with a value longer than the
// card file holds (ContactRecord::kLongestValue).
ReadCard finishCard(int line, const FoundCard& found, std::string_view startDate);

// The longest line a file for import may have: a card's values are short, so a longer one
// means the file is not a card file. A card's CSV row always fits: 16 values of
// ContactRecord::kLongestValue characters, each at most 3 bytes of UTF-8.
inline constexpr std::size_t kLongestLine = 64 * 1024;
// The most a reader holds of one card (its lines, its log included) before it refuses it: the
// reader keeps one card at a time, so this bounds its memory whatever the file.
inline constexpr std::size_t kLongestCard = 4 * 1024 * 1024;

// Reads a file for import as it arrives, in pieces of any size, and hands each card and each
// line passed over to the callbacks in file order; only the card in hand is kept. Without a
// format, a file whose first line is BEGIN:VCARD is a vCard file, anything else CSV.
// startDate is the original record date of cards from elsewhere. A file that is empty, binary,
// has a line longer than kLongestLine or ends inside a card is ExchangeError, from feed() as
// soon as it shows or from finish().
class CardStream {
public:
    using CardCallback = std::function<void(ReadCard&&)>;
    using NoteCallback = std::function<void(std::string&&)>;
    CardStream(std::optional<Format> format, std::string_view startDate, CardCallback onCard, NoteCallback onNote);
    ~CardStream();
    CardStream(const CardStream&) = delete;
    CardStream& operator=(const CardStream&) = delete;
    void feed(std::string_view bytes);
    void finish();
    // The format, once the first line has told it.
    std::optional<Format> format() const;
    // The kind of file, as the report names it ("Outlook CSV", "vCard 2.1 from Android"), once told.
    std::string kind() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads a whole file for import, keeping every card: for files already in memory.
ReadFile readCards(std::string_view bytes, std::optional<Format> format, std::string_view startDate);

std::string writeVCards(const std::vector<CardData>& cards);
std::string writeCsv(const std::vector<CardData>& cards);

// A CSV cell as export writes it and import reads it back: a value a spreadsheet would run as a
// formula (beginning with =, +, -, @ or a tab, and more than a plain number) gets a leading
// apostrophe, as OWASP advises; import takes off exactly that apostrophe.
std::string guardedCell(std::string_view value);
std::string unguardedCell(std::string_view cell);

}  // namespace qcf::exchange
