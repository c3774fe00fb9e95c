#pragma once
// What the screens share: the services fixed for the whole run, the record a view shows, and
// the value by which every screen says where to go next.
#include <filesystem>
#include <string>
#include <variant>

#include "console/clock.h"
#include "console/console.h"
#include "store/card_file.h"
#include "store/record_index.h"

namespace qcf {

// Fixed for the whole run.
struct Services {
    Console& con;
    const Clock& clock;
    std::filesystem::path dataDir;
    // The CompactDate of the day the program started; every new card gets it, also after midnight.
    std::string startDateText;
};

// Which record view is open; after a saved edit the card comes back in the same one.
enum class ViewMode { None = 0, SingleRecord = 1, Browse = 2 };

// The record a view shows: its row in the index, and the view.
struct CurrentRecord {
    int row = 0;
    ViewMode mode = ViewMode::None;
};

// What the card display leaves behind for the actions on the card: the record as shown, with
// its placeholders put in, the record number that names its files, and the row and card file
// it was read from, which an edit may only replace if they are still on disk.
struct ShownCard {
    ContactRecord record;
    std::string number;
    CardVersion openedOn = {};
};

// Where to go next; the main loop dispatches on it, so no screen calls another.
namespace go {
struct MainMenu {};
struct Search {};
struct NewRecord {};
struct Browse {};  // the start-number prompt
// The card with its view's menu, drawn afresh.
struct RecordView {
    CurrentRecord current;
};
// The edit menu, drawn over the card that is on the screen.
struct EditMenu {
    CurrentRecord current;
    ShownCard shown;
};
struct EditForm {
    CurrentRecord current;
    ShownCard shown;
};
struct ViewLogQuestion {
    ShownCard shown;
};
struct ViewLog {
    ShownCard shown;
};
struct LogEntry {
    ShownCard shown;
};
struct Print {
    ShownCard shown;
};
struct Exit {};
}  // namespace go

using Next = std::variant<go::MainMenu, go::Search, go::NewRecord, go::Browse, go::RecordView,
                          go::EditMenu, go::EditForm, go::ViewLogQuestion, go::ViewLog,
                          go::LogEntry, go::Print, go::Exit>;

}  // namespace qcf
