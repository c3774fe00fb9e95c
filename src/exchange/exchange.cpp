#include "exchange/exchange.h"

#include "store/files.h"
#include "store/record_index.h"
#include "store/store_error.h"
#include "store/values.h"

namespace qcf::exchange {

namespace {

std::string plural(int n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string changesText(const TextChanges& c) {
    std::string out;
    auto add = [&](int n, std::string_view one, std::string_view many) {
        if (n == 0) return;
        out += (out.empty() ? "" : ", ") + plural(n, one, many);
    };
    add(c.notInCodePage, "character not in code page 437 became '?'", "characters not in code page 437 became '?'");
    add(c.doubleQuotes, "double quote became an apostrophe", "double quotes became apostrophes");
    add(c.lineBreaks, "line break became a blank", "line breaks became blanks");
    return out;
}

bool isFull(const std::filesystem::path& dir) { return loadIndex(dir).count() >= kIndexCapacity; }

std::string fullText() {
    return "the card file is full (it holds " + std::to_string(kIndexCapacity) + " cards, the most it can keep)";
}

}  // namespace

std::vector<CardData> readAllCards(const std::filesystem::path& dir) {
    // The index is read and held shared while the cards it lists are read: writers, who take
    // the index lock first, wait until the last card is read.
    const SharedFileLock indexLock(dir / kIndexFileName);
    const RecordIndex index = parseIndex(indexLock.read());
    std::vector<CardData> cards;
    for (const IndexRow& row : index.rows) {
        CardData card;
        try {
            card.record = readCardFile(dir, row.number);
            try {
                card.log = readLog(dir, row.number);
            } catch (const StoreError& e) {
                if (e.kind() != StoreErrorKind::NotFound) throw;
            }
        } catch (const StoreError& e) {
            throw StoreError(e.kind(), "card " + row.number + ": " + e.what());
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

std::string exportCards(const std::filesystem::path& dir, Format format) {
    const std::vector<CardData> cards = readAllCards(dir);
    return format == Format::VCard ? writeVCards(cards) : writeCsv(cards);
}

ImportResult addCards(const std::filesystem::path& dir, const ReadFile& file) {
    ImportResult result;
    RecordIndex index = loadIndex(dir);
    std::string stoppedBy;
    for (const ReadCard& read : file.cards) {
        AddOutcome outcome;
        if (!read.card) {
            outcome.kind = read.refusalKind;
            outcome.problem = read.refusal;
        } else if (!stoppedBy.empty()) {
            outcome.kind = RefusalKind::Failed;
            outcome.problem = "not tried after the error above";
        } else if (index.count() >= kIndexCapacity) {
            outcome.kind = RefusalKind::Full;
            outcome.problem = fullText();
        } else {
            try {
                // Key 2's own way: the row and the card file under the index lock, which also
                // refuses the card when another copy filled the card file meanwhile.
                outcome.number = appendIndexRow(dir, index, read.card->record);
            } catch (const StoreError& e) {
                outcome.kind = isFull(dir) ? RefusalKind::Full : RefusalKind::Failed;
                outcome.problem = outcome.kind == RefusalKind::Full ? fullText() : e.what();
                if (outcome.kind == RefusalKind::Failed) stoppedBy = e.what();
            }
        }
        if (outcome.number > 0 && !read.card->log.empty()) {
            // The whole log in one append: a reader sees all of it or none, never half.
            std::string bytes;
            for (const LogEntry& entry : read.card->log) bytes += formatRecordLine({entry.firstLine, entry.secondLine});
            try {
                appendFileLocked(dir / logFileName(std::to_string(outcome.number)), bytes);
            } catch (const StoreError& e) {
                outcome.problem = std::string("its log could not be written: ") + e.what();
                stoppedBy = e.what();
            }
        }
        if (outcome.number > 0) {
            ++result.added;
        } else {
            ++result.refused;
        }
        if (!outcome.problem.empty() && (outcome.number > 0 || outcome.kind == RefusalKind::Failed)) {
            result.failed = true;
        }
        result.outcomes.push_back(std::move(outcome));
    }
    return result;
}

std::string importReport(const ReadFile& file, const ImportResult& result) {
    std::string out;
    for (const std::string& note : file.notes) out += "Passed over: " + note + "\n";
    TextChanges total;
    int counts[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < file.cards.size() && i < result.outcomes.size(); ++i) {
        const ReadCard& read = file.cards[i];
        const AddOutcome& outcome = result.outcomes[i];
        std::string line = "Line " + std::to_string(read.line) + ": ";
        if (read.card) line += read.label() + ": ";
        if (outcome.number > 0) {
            line += "added as card " + std::to_string(outcome.number);
            total += read.changes;
            if (read.changes.any()) line += "; " + changesText(read.changes);
            if (!outcome.problem.empty()) line += "; " + outcome.problem;
        } else {
            line += "refused: " + outcome.problem;
            ++counts[static_cast<int>(outcome.kind)];
        }
        out += line + "\n";
    }
    out += "Added " + plural(result.added, "card", "cards") + ", refused " + std::to_string(result.refused);
    std::string why;
    auto reason = [&](RefusalKind kind, std::string_view text) {
        const int n = counts[static_cast<int>(kind)];
        if (n > 0) why += (why.empty() ? "" : ", ") + std::to_string(n) + " " + std::string(text);
    };
    reason(RefusalKind::Full, "because the card file is full");
    reason(RefusalKind::Malformed, "malformed");
    reason(RefusalKind::NoName, "without a name or a company");
    reason(RefusalKind::Failed, "because of the error shown");
    out += why.empty() ? "." : " (" + why + ").";
    out += "\n";
    if (total.any()) out += "Changed to fit the card file: " + changesText(total) + ".\n";
    return out;
}

}  // namespace qcf::exchange
