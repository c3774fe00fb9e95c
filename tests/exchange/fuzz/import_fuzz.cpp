// libFuzzer target for the readers of files to import: the streaming reader, the vCard reader
// and the CSV reader (each input is also read as CSV, whatever it looks like). Beyond not
// crashing:
// - fed in small pieces, a file gives what it gives read whole (the same cards, notes and error);
// - every card a file yields comes back unchanged when written as vCard or CSV and read again:
//   that is the promise export and import make each other;
// - a CSV cell's formula guard comes off exactly as it went on.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/cards.h"

namespace {

using qcf::exchange::Format;

struct Outcome {
    qcf::exchange::ReadFile file;
    std::string error;  // ExchangeError's text, or empty
};

Outcome readWhole(std::string_view bytes, std::optional<Format> format) {
    Outcome out;
    try {
        out.file = qcf::exchange::readCards(bytes, format, "010126");
    } catch (const qcf::exchange::ExchangeError& e) {
        out.error = e.what();
    }
    return out;
}

Outcome readInPieces(std::string_view bytes, std::optional<Format> format, std::size_t piece) {
    Outcome out;
    try {
        qcf::exchange::CardStream stream(
            format, "010126", [&](qcf::exchange::ReadCard&& card) { out.file.cards.push_back(std::move(card)); },
            [&](std::string&& note) { out.file.notes.push_back(std::move(note)); });
        for (std::size_t at = 0; at < bytes.size(); at += piece) stream.feed(bytes.substr(at, piece));
        stream.finish();
    } catch (const qcf::exchange::ExchangeError& e) {
        out.error = e.what();
    }
    return out;
}

bool sameOutcome(const Outcome& a, const Outcome& b) {
    if (a.error != b.error) return false;
    if (!a.error.empty()) return true;  // what was read before the error is never used
    if (a.file.notes != b.file.notes || a.file.cards.size() != b.file.cards.size()) return false;
    for (std::size_t i = 0; i < a.file.cards.size(); ++i) {
        const auto& x = a.file.cards[i];
        const auto& y = b.file.cards[i];
        if (x.line != y.line || x.card != y.card || x.refusal != y.refusal) return false;
    }
    return true;
}

void expectSameCards(const std::vector<qcf::exchange::CardData>& cards, const std::string& text) {
    const qcf::exchange::ReadFile again = qcf::exchange::readCards(text, std::nullopt, "010126");
    if (again.cards.size() != cards.size()) __builtin_trap();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (!again.cards[i].card || *again.cards[i].card != cards[i]) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string cell(bytes);
    if (qcf::exchange::unguardedCell(qcf::exchange::guardedCell(cell)) != cell) __builtin_trap();

    // Piece sizes from the input itself, so that a find replays the same way.
    const std::size_t piece = 1 + size % 13;
    for (const std::optional<Format> format : {std::optional<Format>(), std::optional<Format>(Format::Csv)}) {
        const Outcome whole = readWhole(bytes, format);
        if (!sameOutcome(whole, readInPieces(bytes, format, piece))) __builtin_trap();
        if (!whole.error.empty()) continue;
        std::vector<qcf::exchange::CardData> cards;
        for (const auto& card : whole.file.cards) {
            if (card.card) cards.push_back(*card.card);
        }
        if (cards.empty()) continue;
        expectSameCards(cards, qcf::exchange::writeVCards(cards));
        expectSameCards(cards, qcf::exchange::writeCsv(cards));
    }
    return 0;
}
