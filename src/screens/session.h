#pragma once
// The state a session shares between its screens.
#include <filesystem>
#include <string>

#include "console/clock.h"
#include "console/console.h"
#include "store/card_file.h"
#include "store/record_index.h"

namespace qcf {

// Which record view is open; read after a saved edit to come back to the right one.
enum class ViewMode { None = 0, SingleRecord = 1, Browse = 2 };

struct Session {
    Session(Console& console, const Clock& clk, std::filesystem::path dir)
        : con(console), clock(clk), dataDir(std::move(dir)) {}

    Console& con;
    const Clock& clock;
    std::filesystem::path dataDir;
    // The CompactDate of the day the program started; every new card gets it.
    std::string startDateText;

    RecordIndex index;
    // The current record: its number as typed or stepped to, and that text's value.
    std::string currentNumberText;
    double currentPosition = 0;
    ViewMode viewMode = ViewMode::None;
    // The card last shown, with its placeholders, and the file it came from.
    ContactRecord record;
    std::string cardFile;
};

}  // namespace qcf
