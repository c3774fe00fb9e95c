// libFuzzer target for the readers of files to import. Beyond not crashing, every card a file
// yields must come back unchanged when written as vCard or CSV and read again: that is the
// promise export and import make each other.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/cards.h"

namespace {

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
    qcf::exchange::ReadFile file;
    try {
        file = qcf::exchange::readCards(bytes, std::nullopt, "010126");
    } catch (const qcf::exchange::ExchangeError&) {
        return 0;
    }
    std::vector<qcf::exchange::CardData> cards;
    for (const auto& card : file.cards) {
        if (card.card) cards.push_back(*card.card);
    }
    if (cards.empty()) return 0;
    expectSameCards(cards, qcf::exchange::writeVCards(cards));
    expectSameCards(cards, qcf::exchange::writeCsv(cards));
    return 0;
}
