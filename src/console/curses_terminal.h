#pragma once
// The real terminal: ncurses shows the grid and turns keyboard input into keys.
// curses.h stays out of this header: it defines macros that clash with ordinary names.
#include <cwchar>
#include <memory>
#include <optional>
#include <string_view>

#include "console/terminal.h"

namespace qcf {

// The key codes this terminal gives the Ctrl-arrow keys; 0 when it has none.
struct ExtraKeyCodes {
    int ctrlLeft = 0;
    int ctrlRight = 0;
    int ctrlEnd = 0;
};

// One result of get_wch as a key: status OK with a typed character, or KEY_CODE_YES with a
// key code. A character without a code page 437 code is a key without a use (Other).
Key decodeKey(int getWchStatus, wint_t value, const ExtraKeyCodes& extra);

// What an Esc and the characters that came right after it amount to.
enum class EscapeTail {
    Incomplete,  // a control sequence has begun: wait a little for the rest
    Sequence,    // a control sequence that terminfo does not know: one key without a use
    Separate,    // the Esc was a key of its own; what followed it is typed input of its own
};

// Classifies the characters that followed an Esc ("[" parameters final, or "O" and one
// more, make a control sequence). timedOut: nothing more came within the wait. A lone "[" or
// "O" that nothing follows was typed after the Esc; so was any other character, even at once.
EscapeTail classifyEscapeTail(std::u32string_view tail, bool timedOut);

// Work for the handler of a signal that ends the program (SIGTERM, SIGHUP, SIGINT, SIGQUIT, and
// the crash signals), done before the terminal is given back: what the program started must not
// outlive it. Only async-signal-safe calls; nullptr for none.
void setSignalExitHook(void (*hook)());

// The curses colour number (0..15, bright colours from 8) of a PC text palette colour (0..15).
int cursesColourOf(int pcColour);

class CursesTerminal : public Terminal {
public:
    // Takes over the terminal; throws std::runtime_error with a plain message when it cannot.
    CursesTerminal();
    ~CursesTerminal() override;
    CursesTerminal(const CursesTerminal&) = delete;
    CursesTerminal& operator=(const CursesTerminal&) = delete;

    Key readKey(const Screen& screen) override;
    void show(const Screen& screen) override;
    void bell() override;
    void discardPending() override;
    std::optional<Key> pollKey(const Screen& screen) override;

    // Gives the terminal back as it was found (modes, cursor). Calling it again does nothing;
    // showing a grid afterwards takes the terminal over again.
    void restore();

private:
    // Ctrl+C while the screen is too small to show the break stop: the program ends at once.
    [[noreturn]] void endOnBreak();
    // The next key: waiting for it, or none when nothing has been typed and `wait` is false.
    std::optional<Key> nextKey(const Screen& screen, bool wait);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qcf
