#pragma once
// Cards between the card file in a directory and vCard or CSV files, through the store's
// locked operations.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exchange/cards.h"
#include "store/record_index.h"

namespace qcf::exchange {

// Every card of the card file with its log, read under the index's shared lock so that no
// card is added or changed halfway through. A card's unreadable card file is StoreError. Log
// lines that cannot be read are left out, and each log that lost some is named in `problems`
// (when given), so that one damaged log does not keep every other card from export.
// Each card comes with its companion file's lines and, as its revision, when its files last
// changed. With giveUids, a card without a UID is given one (random, urn:uuid:), kept in its
// companion file under that file's lock; a companion file that cannot be written is named in
// `problems` and the card goes out without a UID.
std::vector<CardData> readAllCards(const std::filesystem::path& dir, std::vector<std::string>* problems = nullptr,
                                   bool giveUids = false);

// Every card, each with its UID (given one when it has none).
std::string exportCards(const std::filesystem::path& dir, Format format);

// The companion file of a card (companionFileName, QCFX<n>.DAT) holds vCard lines, UTF-8.
std::vector<std::string> parseCompanion(std::string_view bytes);
std::string formatCompanion(const std::vector<std::string>& lines);
// The lines of a card's companion file; none when it has none.
std::vector<std::string> readCompanion(const std::filesystem::path& dir, std::string_view recordNumber);
// Its bytes, as an edit of the card starts from (CompanionEdit); "" when it has none.
std::string readCompanionBytes(const std::filesystem::path& dir, std::string_view recordNumber);
// A new UID: urn:uuid: and a random (version 4) UUID.
std::string newUid();
// The card's companion lines, with a UID given to it first when it has none (under the
// companion file's lock, unless another copy gave it one meanwhile).
std::vector<std::string> withUid(const std::filesystem::path& dir, const std::string& number);
// When the card's files (card file, log, companion file) last changed, as REV writes it (UTC).
std::string revisionOf(const std::filesystem::path& dir, const std::string& number);

// The fields a file read for a card sets on it when it updates the card (a re-import by UID, a
// sync): every field a vCard has a property for, so that a number deleted on the phone goes from
// the card too, and the card file's own X-QCF- fields only when the file has them, since a phone
// may drop them. Never the original record date. A CSV file whose header has no column for a
// field says nothing of it unless the row gives it (ReadCard::noColumn), and the card keeps it.
std::array<bool, ContactRecord::kFieldCount> fieldsCarried(const ReadCard& read);
// The card as such an update leaves it: each field of fieldsCarried takes the file's value, but
// the placeholder the forms put in an empty field ("000-000-0000") stays where the file has
// none, as a phone that drops X-QCF-PLACEHOLDERS leaves it; every other field keeps the card's.
ContactRecord carriedOnto(const ContactRecord& card, const ReadCard& read);

// Whether `target` is one of the card file's own files in `dir` (the index, a card file, a log,
// LPT1.PRN), however it is named: through a link, another path, or a name still to be created.
bool isCardFileOwnFile(const std::filesystem::path& dir, const std::filesystem::path& target);

// What became of each card of a file (in file order).
struct AddOutcome {
    int number = 0;         // the card's number when it was added or updated
    std::string problem;    // why it was not added, or what went wrong after it was
    RefusalKind kind = RefusalKind::Malformed;
    bool updated = false;   // a card with the same UID was there and has been changed
    bool unchanged = false; // ... and already held what the file holds
};

struct ImportResult {
    std::vector<AddOutcome> outcomes;
    int added = 0;
    int updated = 0;
    int unchanged = 0;
    int refused = 0;
    bool failed = false;    // something besides a refused card went wrong
};

// Adds cards one at a time as new cards, numbered after the existing ones, each with its log,
// exactly as key 2 adds one (the index row and the card file under the index lock, with its
// companion file in the same hold). A card whose UID the card file has updates that card
// instead, through key 3's locked edit (see carriedOnto). A card's writes are made with SIGINT, SIGTERM and SIGHUP held back, so a card
// goes in with its log or not at all. Cards past the 750 the card file holds are refused
// without a write.
class CardAdder {
public:
    // A missing index is StoreError NotFound, and then nothing is written. A card whose UID a
    // card of the card file has updates that card, unless alwaysAdd: then it is added without
    // that UID, so that no two cards share one.
    explicit CardAdder(std::filesystem::path dir, bool alwaysAdd = false);
    AddOutcome add(const ReadCard& read);
    // Called in an update by UID once the card's files are read and before anything is written:
    // tests play another copy of the program saving the card meanwhile there.
    void setAfterReading(std::function<void()> hook) { afterReading_ = std::move(hook); }

private:
    AddOutcome update(int row, const ReadCard& read);
    std::filesystem::path dir_;
    std::function<void()> afterReading_;
    RecordIndex index_;
    bool alwaysAdd_ = false;
    std::optional<std::map<std::string, int>> uidRows_;  // UID -> index row, read when first needed
    std::string stoppedBy_;  // an error that makes trying further cards pointless
    bool full_ = false;      // another copy of the program filled the card file meanwhile
};

// The report of an import, as it goes: a line per card (added as what number, what was changed
// to fit, or why it was refused) and per line passed over, then the counts. Of each kind of
// refusal and of passed-over lines only the first few are told line by line, the rest counted,
// so the report stays short whatever the file.
class ImportReport {
public:
    static constexpr int kShownPerKind = 20;
    void passedOver(const std::string& note);
    void outcome(const ReadCard& read, const AddOutcome& outcome);
    // The import stopped on a signal before the end of the file.
    void interrupted() { interrupted_ = true; }
    // The kind of file the cards were read as ("Outlook CSV"), told first.
    void kind(std::string kind) { kind_ = std::move(kind); }
    // Something besides a card went wrong, and the import ended there.
    void stopped(const std::string& why);
    std::string text() const;
    int added() const { return added_; }
    int updated() const { return updated_; }
    int unchanged() const { return unchanged_; }
    int refused() const { return refused_; }
    bool failed() const { return failed_; }
    bool wasInterrupted() const { return interrupted_; }

private:
    std::vector<std::string> lines_;
    int notes_ = 0;
    std::array<int, kRefusalKinds> refusedOf_{};
    int added_ = 0;
    int updated_ = 0;
    int unchanged_ = 0;
    int refused_ = 0;
    std::string kind_;
    bool failed_ = false;
    bool interrupted_ = false;
    TextChanges total_;
};

// Adds the good cards of a file read whole (see addCards below for a file read as a stream).
ImportResult addCards(const std::filesystem::path& dir, const ReadFile& file);
std::string importReport(const ReadFile& file, const ImportResult& result);

// Where an import reads its file, twice: once to check it, once to add its cards.
class ImportSource {
public:
    virtual ~ImportSource() = default;
    // Fills the buffer and says how much; 0 at the end. A read error is ExchangeError.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // Back to the first byte.
    virtual void rewind() = 0;
};

struct ImportOptions {
    std::optional<Format> format;
    std::string startDate;                 // the original record date of cards from elsewhere
    std::function<bool()> stopRequested;   // asked between two cards, and between two pieces read
    bool alwaysAdd = false;                // add every card, even one whose UID is there (--add)
};

// Reads the whole file first, keeping none of it: a file that is no card file at all is
// ExchangeError and nothing is written. Then adds its cards as they are read again, one card in
// memory at a time. A stop request ends the import between two cards, marked in the report.
// A missing index is StoreError NotFound.
ImportReport importCards(const std::filesystem::path& dir, ImportSource& source, const ImportOptions& options);

}  // namespace qcf::exchange
