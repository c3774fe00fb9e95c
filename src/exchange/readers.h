#pragma once
// The two readers behind CardStream. Each keeps only the card in hand and hands every card and
// passed-over line on as soon as it is complete.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/cards.h"
#include "exchange/csv_dialects.h"

namespace qcf::exchange {

// A physical line of a vCard file, without its line end.
struct CardLine {
    int number;
    std::string text;
};

// Takes a vCard file a physical line at a time (without its line end).
class VCardReader {
public:
    VCardReader(std::string_view startDate, CardStream::CardCallback onCard, CardStream::NoteCallback onNote);
    void line(int number, std::string_view text);
    // ExchangeError when the file ends inside a card.
    void finish();
    int cards() const { return cards_; }
    // The kind of file, told by the first card: its version and, where it says, its maker.
    std::string kind() const;

private:
    void emit(ReadCard&& card);
    void noteMaker(std::string_view line);

    std::string startDate_;
    CardStream::CardCallback onCard_;
    CardStream::NoteCallback onNote_;
    int begin_ = 0;                   // the line of the open card's BEGIN:VCARD, 0 outside
    std::vector<CardLine> body_;      // its lines
    std::size_t bodyBytes_ = 0;
    int tooLongAt_ = 0;               // the line where the open card grew past kLongestCard
    int depth_ = 0;                   // vCards inside it (2.1's AGENT), passed over
    bool lastWasAgent_ = false;
    int cards_ = 0;
    std::string version_;             // of the first card
    std::string maker_;               // of the first card, when a line tells it
};

// Takes a CSV file in pieces of any size; the header row names the columns, in any order.
class CsvReader {
public:
    CsvReader(std::string_view startDate, CardStream::CardCallback onCard, CardStream::NoteCallback onNote);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;
    void feed(std::string_view bytes);
    // ExchangeError when the file ends inside a quoted value, or holds no header or no card.
    void finish();
    // What the header row told, once read.
    CsvDialect dialect() const;
    bool ownColumns() const;  // the header names our own fields: our own export
    const CsvLayout& layout() const;
    char separator() const;

private:
    struct State;
    void decideSeparator();
    std::unique_ptr<State> state_;
};

}  // namespace qcf::exchange
