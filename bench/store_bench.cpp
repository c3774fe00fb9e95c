// Prints how long the whole-file operations take on a full index of 750 cards, and a card draw.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "console/scripted_terminal.h"
#include "screens/card_display.h"
#include "store/card_file.h"
#include "store/files.h"
#include "store/record_index.h"

using namespace qcf;
using Steady = std::chrono::steady_clock;

// Runs f the given number of times back to back and divides the total steady-clock time by that
// count; 20 calls taking 40000 us print 2000.0 us per call.
template <class F>
static void measure(const char* what, int rounds, F&& f) {
    const auto start = Steady::now();
    for (int i = 0; i < rounds; ++i) f();
    const double us =
        std::chrono::duration<double, std::micro>(Steady::now() - start).count() / rounds;
    std::printf("%-40s %10.1f us per call (%d calls)\n", what, us, rounds);
}

int main() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qcf-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the string's own buffer, so tmpl names the made directory
    // afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) return 1;
    const std::filesystem::path dir = tmpl;

    RecordIndex index;
    // Rows 1 to kIndexCapacity fill the index completely, so the load and replace timings are for
    // a full one.
    for (int i = 1; i <= kIndexCapacity; ++i) {
        index.rows.push_back({std::to_string(i), "Lastname" + std::to_string(i), "Firstname",
                              "Company of some length, Inc."});
    }
    const std::string indexBytes = formatIndex(index);
    replaceFileLocked(dir / kIndexFileName, indexBytes, IfMissing::Create);
    ContactRecord r;
    for (std::string* f : r.fields()) *f = "A value of typical length";
    // Card "1" must exist before the read and draw timings that use it.
    writeCardFile(dir, "1", r, true);

    measure("loadIndex, 750 rows", 200, [&] { (void)loadIndex(dir); });
    measure("index replaced, 750 rows (fsync)", 20,
            [&] { replaceFileLocked(dir / kIndexFileName, indexBytes, IfMissing::Fail); });
    measure("readCardFile", 500, [&] { (void)readCardFile(dir, "1"); });
    measure("writeCardFile (fsync)", 20, [&] { writeCardFile(dir, "1", r, false); });
    ScriptedTerminal term;
    // The console draws into its own grid only; nothing in the draw timing reaches a real
    // terminal.
    Console con(term);
    measure("drawCard into the grid", 2000, [&] { drawCard(con, 4, "1", r); });

    // Removes the index and card files together with the temporary directory.
    std::filesystem::remove_all(dir);
    return 0;
}
