// ncurses behind the Terminal interface: set-up, colours, glyphs, keys, resizing and signals.
#include "console/curses_terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "charset/cp437.h"
#include "console/frame_encoder.h"
#include "console/terminfo_caps.h"

namespace qcf {

Key decodeKey(int getWchStatus, wint_t value, const ExtraKeyCodes& extra) {
    const auto v = static_cast<long>(value);
    if (getWchStatus == KEY_CODE_YES) {
        if (extra.ctrlLeft > 0 && v == extra.ctrlLeft) return Key::of(KeyCode::CtrlLeft);
        if (extra.ctrlRight > 0 && v == extra.ctrlRight) return Key::of(KeyCode::CtrlRight);
        if (extra.ctrlEnd > 0 && v == extra.ctrlEnd) return Key::of(KeyCode::CtrlEnd);
        if (v >= KEY_F(1) && v <= KEY_F(12)) {
            return Key{KeyCode::Function, static_cast<unsigned char>(v - KEY_F0)};
        }
        switch (v) {
            case KEY_ENTER: return Key::of(KeyCode::Enter);
            case KEY_BACKSPACE: return Key::of(KeyCode::Backspace);
            case KEY_LEFT: return Key::of(KeyCode::Left);
            case KEY_RIGHT: return Key::of(KeyCode::Right);
            case KEY_UP: return Key::of(KeyCode::Up);
            case KEY_DOWN: return Key::of(KeyCode::Down);
            // Some terminals send Home and End as the VT220 Find and Select keys, or as the
            // keypad's corners.
            case KEY_HOME:
            case KEY_FIND:
            case KEY_A1: return Key::of(KeyCode::Home);
            case KEY_END:
            case KEY_SELECT:
            case KEY_C1: return Key::of(KeyCode::End);
            case KEY_IC: return Key::of(KeyCode::Insert);
            case KEY_DC: return Key::of(KeyCode::Delete);
            case KEY_BREAK: return Key::of(KeyCode::CtrlC);
            default: return Key::of(KeyCode::Other);
        }
    }
    if (getWchStatus != OK) return Key::of(KeyCode::Other);
    switch (v) {
        case 3: return Key::of(KeyCode::CtrlC);
        case 10:
        case 13: return Key::of(KeyCode::Enter);
        case 8:
        case 127: return Key::of(KeyCode::Backspace);
        case 9: return Key::of(KeyCode::Tab);
        case 27: return Key::of(KeyCode::Escape);
        default: break;
    }
    if (v < 32 || (v >= 128 && v < 160)) return Key::of(KeyCode::Other);
    // No bell here for a character without a code: like any key without a use it reaches the
    // screens as Other, and the line editor and the one-key questions ring for it themselves.
    const int c = unicodeToCp437(static_cast<char32_t>(value));
    if (c < 0) return Key::of(KeyCode::Other);
    return Key::character(static_cast<unsigned char>(c));
}

EscapeTail classifyEscapeTail(std::u32string_view tail, bool timedOut) {
    if (tail.empty()) return timedOut ? EscapeTail::Separate : EscapeTail::Incomplete;
    const char32_t first = tail.front();
    if (first != U'[' && first != U'O') return EscapeTail::Separate;
    if (tail.size() == 1) return timedOut ? EscapeTail::Separate : EscapeTail::Incomplete;
    if (first == U'O') return EscapeTail::Sequence;
    // A control sequence runs through parameter and intermediate bytes to one final byte. One
    // cut short by the wait is still a sequence: its bytes are no typing.
    const char32_t last = tail.back();
    if (last >= 0x20 && last <= 0x3F) return timedOut ? EscapeTail::Sequence : EscapeTail::Incomplete;
    return EscapeTail::Sequence;
}

int cursesColourOf(int pcColour) {
    static constexpr int kBase[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return kBase[pcColour & 7] + (pcColour & 8);
}

namespace {

// How long the rest of an escape sequence may take to arrive: long enough for a remote link,
// short enough that a lone Esc still feels immediate.
constexpr int kEscapeDelayMs = 100;

// What a signal handler needs to give the terminal back; it has no other way to reach it.
volatile std::sig_atomic_t g_cursesActive = 0;
volatile std::sig_atomic_t g_shapeChanged = 0;
const char* volatile g_resetShape = nullptr;
// Colours our own frames left set, which curses does not know of: cleared before curses writes
// again or the terminal is given back.
volatile std::sig_atomic_t g_attributesSet = 0;
const char* volatile g_attributesOff = nullptr;
void (*volatile g_signalExitHook)() = nullptr;

void runSignalExitHook() {
    if (void (*hook)() = g_signalExitHook) hook();
}

// Straight to the terminal, past every buffer: a cursor shape must show when it is asked
// for, and a signal handler may only use write.
void writeToTerminal(const char* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, n);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += written;
        n -= static_cast<std::size_t>(written);
    }
}

bool keyWaiting() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

void giveBackTerminal() {
    if (!g_cursesActive) return;
    g_cursesActive = 0;
    if (g_attributesSet && g_attributesOff != nullptr) writeToTerminal(g_attributesOff, std::strlen(g_attributesOff));
    g_attributesSet = 0;
    if (g_shapeChanged && g_resetShape != nullptr) writeToTerminal(g_resetShape, std::strlen(g_resetShape));
    g_shapeChanged = 0;
    curs_set(1);
    endwin();
}

void onTerminationSignal(int sig) {
    runSignalExitHook();
    giveBackTerminal();
    _exit(128 + sig);
}

void onCrashSignal(int sig) {
    runSignalExitHook();
    giveBackTerminal();
    // Die of the same signal, so that a core dump and the parent's view stay true.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void installHandler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

const char* stringCapability(const char* name) {
    const char* cap = tigetstr(name);
    if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return nullptr;
    return cap;
}

// A key code that no key of this terminal uses yet, for sequences terminfo does not know.
int unusedKeyCode() {
    static int next = 0x4000;
    for (;; ++next) {
        char* bound = keybound(next, 0);
        if (bound == nullptr) return next++;
        std::free(bound);
    }
}

// The code for one Ctrl key: terminfo's own entry when it has one, plus the usual xterm and
// rxvt sequences, which many terminfo entries leave out.
int ctrlKeyCode(const char* capName, std::initializer_list<const char*> usualSequences) {
    int code = 0;
    if (const char* cap = stringCapability(capName)) {
        const int known = key_defined(cap);
        if (known > 0) {
            code = known;
        } else if (known == 0) {
            code = unusedKeyCode();
            define_key(cap, code);
        }
    }
    for (const char* seq : usualSequences) {
        const int known = key_defined(seq);
        if (known == 0) {
            if (code == 0) code = unusedKeyCode();
            define_key(seq, code);
        } else if (known > KEY_MAX && code == 0) {
            code = known;
        }
    }
    return code;
}

// Sequences that xterm, rxvt, the Linux console and tmux send for the editing and function
// keys. A terminal description that does not match the terminal (TERM=xterm-256color inside
// tmux, say) still gets its keys understood; sequences the description binds stay its own.
void defineUsualKeys() {
    struct Usual {
        const char* sequence;
        int code;
    };
    static const Usual kUsual[] = {
        {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},
        {"\033[D", KEY_LEFT},    {"\033OA", KEY_UP},      {"\033OB", KEY_DOWN},
        {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},    {"\033[H", KEY_HOME},
        {"\033[F", KEY_END},     {"\033OH", KEY_HOME},    {"\033OF", KEY_END},
        {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},    {"\033[7~", KEY_HOME},
        {"\033[8~", KEY_END},    {"\033[2~", KEY_IC},     {"\033[3~", KEY_DC},
        {"\033OP", KEY_F(1)},    {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},
        {"\033OS", KEY_F(4)},    {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},
        {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},
        {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
        {"\033[20~", KEY_F(9)},  {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)},
        {"\033[24~", KEY_F(12)},
    };
    for (const Usual& u : kUsual) {
        if (key_defined(u.sequence) == 0) define_key(u.sequence, u.code);
    }
}

}  // namespace

struct CursesTerminal::State {
    SCREEN* cursesScreen = nullptr;
    ExtraKeyCodes extra;
    bool colours = false;
    bool sixteenColours = false;
    // The sixteen-colour pairs set up so far (pair numbers 1 to 128).
    mutable std::bitset<129> pairReady;
    int pairBase = 1;
    // The cursor of a typed entry: an underline in overwrite mode, the insert-mode shape
    // otherwise; empty when the terminal cannot shape its cursor.
    std::string underlineShape;
    std::string insertShape;
    std::string resetShape;
    CursorShape sentShape = CursorShape::Hidden;
    // Keys typed while the screen is too small to be seen, in the order typed.
    std::deque<Key> typedAhead;

    Screen drawn;  // the grid as last put into curses
    bool drawnValid = false;
    bool tooSmall = false;

    // Sends a frame's changed cells ourselves (see drawChanges) when the terminal has what it
    // needs; otherwise curses sends every frame.
    FrameEncoder encoder;
    bool ownChanges = false;
    std::string frameBytes;

    void setUpColours();
    void cellStyle(Colour colour, attr_t& attr, short& pair) const;
    void put(int row, int col, const Cell& cell) const;
    void draw(const Screen& screen);
    bool drawChanges(const Screen& screen);
    void showCursor(const Screen& screen);
    void sendShape(const Screen& screen);
    void showTooSmall();
    void beforeCursesWrites();
    void redrawAfterResize(const Screen& screen);
    Key readAfterEscape();
};

void CursesTerminal::State::setUpColours() {
    if (!has_colors()) return;
    start_color();
    colours = true;
    if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) {
        // The screens use a dozen of the 128 pairs: each is set up when first drawn (cellStyle),
        // which keeps start-up short.
        sixteenColours = true;
        return;
    }
    // Eight colours: bright foregrounds become bold. With only 64 pairs, pair 0 (the terminal's
    // default) has to serve as black on black.
    if (COLOR_PAIRS <= 8 * 8) {
        pairBase = 0;
        assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    }
    for (int fg = 0; fg < 8; ++fg) {
        for (int bg = 0; bg < 8; ++bg) {
            const int pair = pairBase + fg * 8 + bg;
            if (pair == 0) continue;
            init_pair(static_cast<short>(pair), static_cast<short>(cursesColourOf(fg)),
                      static_cast<short>(cursesColourOf(bg)));
        }
    }
}

void CursesTerminal::State::cellStyle(Colour colour, attr_t& attr, short& pair) const {
    const int fg = colour.fg & 15;
    const int bg = colour.bg & 7;
    attr = A_NORMAL;
    pair = 0;
    if (colours && sixteenColours) {
        pair = static_cast<short>(1 + fg * 8 + bg);
        if (!pairReady.test(static_cast<std::size_t>(pair))) {
            init_pair(pair, static_cast<short>(cursesColourOf(fg)), static_cast<short>(cursesColourOf(bg)));
            pairReady.set(static_cast<std::size_t>(pair));
        }
        return;
    }
    if (fg >= 8) attr |= A_BOLD;
    if (colours) {
        pair = static_cast<short>(pairBase + (fg & 7) * 8 + bg);
    } else if (bg != 0) {
        attr |= A_REVERSE;
    }
}

void CursesTerminal::State::put(int row, int col, const Cell& cell) const {
    wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.ch)), L'\0'};
    attr_t attr = A_NORMAL;
    short pair = 0;
    cellStyle(cell.colour, attr, pair);
    cchar_t cc{};
    setcchar(&cc, text, attr, pair, nullptr);
    // Adding a character at the bottom-right corner would move the cursor past the end of the
    // window; inserting it there does not.
    if (row == LINES - 1 && col == COLS - 1) {
        mvwins_wch(stdscr, row, col, &cc);
    } else {
        mvwadd_wch(stdscr, row, col, &cc);
    }
}

void CursesTerminal::State::draw(const Screen& screen) {
    if (LINES < Screen::kRows || COLS < Screen::kCols) {
        showTooSmall();
        return;
    }
    if (tooSmall) {
        tooSmall = false;
        werase(stdscr);
        drawnValid = false;
    }
    if (drawnValid && ownChanges && drawChanges(screen)) return;
    beforeCursesWrites();
    // Only the cells that changed go into curses; curses then sends only what differs on the
    // terminal.
    for (int r = 1; r <= Screen::kRows; ++r) {
        for (int c = 1; c <= Screen::kCols; ++c) {
            const Cell& cell = screen.at(r, c);
            if (drawnValid && drawn.at(r, c) == cell) continue;
            put(r - 1, c - 1, cell);
        }
    }
    drawn = screen;
    drawnValid = true;

    // The console leaves the cursor just past column 80 after a write that ends there.
    const int row = std::clamp(screen.cursorRow, 1, Screen::kRows);
    const int col = std::clamp(screen.cursorCol, 1, Screen::kCols);
    wmove(stdscr, row - 1, col - 1);
    showCursor(screen);
    wrefresh(stdscr);
    encoder.forget();
    sendShape(screen);
}

void CursesTerminal::State::beforeCursesWrites() {
    if (!g_attributesSet) return;
    writeToTerminal(encoder.attributesOff().data(), encoder.attributesOff().size());
    g_attributesSet = 0;
    encoder.forget();
}

// curses flushes its output at every cursor jump, so a card whose fifteen fields all change
// cost fifteen writes to the terminal, and the writes, not the drawing, were most of the time
// a step through the cards took. Once curses has painted a whole screen, the cells that change
// are sent here instead, in one write, as the frame encoder makes them as short as the
// terminal allows (what a slow line spends its time on). curses's own picture of the terminal
// goes stale meanwhile, so every whole repaint (resize, too small, back from a restore) first
// tells curses to clear and paint everything again; false, with nothing sent, when curses must
// draw this frame.
bool CursesTerminal::State::drawChanges(const Screen& screen) {
    // The bottom-right cell would scroll a terminal with automatic margins; curses knows how
    // to fill it.
    if (!FrameEncoder::sameLook(screen.at(Screen::kRows, Screen::kCols), drawn.at(Screen::kRows, Screen::kCols))) {
        drawnValid = false;
        clearok(curscr, TRUE);
        return false;
    }
    frameBytes.clear();
    // A hidden cursor stays where the last glyph left it: putting it back at the screen's
    // place would cost a cursor address every step on a slow line, for nothing anyone sees.
    // The frame that shows it again places it first.
    encoder.encode(drawn, screen, screen.cursor != CursorShape::Hidden, frameBytes);
    if (encoder.attributesSet()) g_attributesSet = 1;
    writeToTerminal(frameBytes.data(), frameBytes.size());
    drawn = screen;
    showCursor(screen);
    sendShape(screen);
    return true;
}

void CursesTerminal::State::showCursor(const Screen& screen) {
    if (screen.cursor == CursorShape::Hidden) {
        curs_set(0);
        // Showing the cursor again may reset its shape (the Linux console's does).
        sentShape = CursorShape::Hidden;
    } else {
        curs_set(1);
    }
}

void CursesTerminal::State::sendShape(const Screen& screen) {
    if (screen.cursor != CursorShape::Hidden && screen.cursor != sentShape) {
        const std::string& shape = screen.cursor == CursorShape::Underline ? underlineShape : insertShape;
        if (!shape.empty()) {
            writeToTerminal(shape.data(), shape.size());
            g_shapeChanged = 1;
        }
        sentShape = screen.cursor;
    }
}

void CursesTerminal::State::showTooSmall() {
    tooSmall = true;
    drawnValid = false;
    beforeCursesWrites();
    werase(stdscr);
    // Cells sent past curses (drawChanges) are not in its picture of the terminal.
    clearok(curscr, TRUE);
    attr_t attr = A_NORMAL;
    short pair = 0;
    cellStyle(Colour{7, 0}, attr, pair);
    wattr_set(stdscr, attr, pair, nullptr);
    const std::string message = "qcf needs a terminal of at least 80 columns and 25 rows; this one is " +
                                std::to_string(COLS) + "x" + std::to_string(LINES) +
                                ". Please enlarge it (keys typed meanwhile are kept), or press "
                                "Ctrl+C to leave.";
    // Wrapped at blanks, so that no word is cut on the narrow screen.
    int row = 0;
    std::string line;
    std::size_t start = 0;
    while (start < message.size() && row < LINES) {
        std::size_t end = message.find(' ', start);
        if (end == std::string::npos) end = message.size();
        const std::string word = message.substr(start, end - start);
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > COLS) {
            mvwaddnstr(stdscr, row++, 0, line.c_str(), COLS);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!line.empty() && row < LINES) mvwaddnstr(stdscr, row, 0, line.c_str(), COLS);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    curs_set(0);
    wrefresh(stdscr);
    encoder.forget();
}

void CursesTerminal::State::redrawAfterResize(const Screen& screen) {
    drawnValid = false;
    werase(stdscr);
    clearok(curscr, TRUE);
    draw(screen);
}

// After an Esc: reads what came with it in the same burst. A control sequence that terminfo
// does not know makes one key without a use; anything else goes back to be read as keys of
// its own, after the Esc.
Key CursesTerminal::State::readAfterEscape() {
    std::u32string tail;
    for (;;) {
        // curses has already waited the Esc delay for the byte after the Esc; later bytes of a
        // sequence get a wait of their own, in case the burst was split on its way.
        wtimeout(stdscr, tail.empty() ? 0 : kEscapeDelayMs);
        wint_t value = 0;
        const int status = wget_wch(stdscr, &value);
        wtimeout(stdscr, -1);
        bool timedOut = status == ERR;
        if (status == KEY_CODE_YES) {
            // A key that curses recognised (or a resize) is no part of the tail.
            ungetch(static_cast<int>(value));
            timedOut = true;
        } else if (status == OK) {
            tail.push_back(static_cast<char32_t>(value));
        }
        switch (classifyEscapeTail(tail, timedOut)) {
            case EscapeTail::Incomplete: continue;
            case EscapeTail::Sequence: return Key::of(KeyCode::Other);
            case EscapeTail::Separate:
                // curses hands back first what was pushed back last.
                for (auto c = tail.rbegin(); c != tail.rend(); ++c) unget_wch(static_cast<wchar_t>(*c));
                return Key::of(KeyCode::Escape);
        }
    }
}

CursesTerminal::CursesTerminal() : state_(std::make_unique<State>()) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw std::runtime_error("input and output must be a terminal, not redirected");
    }
    // Only the character set comes from the environment: numbers, dates and messages keep the
    // program's own forms whatever the user's locale.
    std::setlocale(LC_CTYPE, "");
    // The glyphs go out as UTF-8; under a locale without it (an unset LANG gives plain ASCII)
    // curses would drop every box and shadow character, so take UTF-8 for the characters.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        throw std::runtime_error("TERM is not set; set it to the type of your terminal");
    }
    state_->cursesScreen = newterm(nullptr, stdout, stdin);
    if (state_->cursesScreen == nullptr) {
        throw std::runtime_error(std::string("the terminal type \"") + term +
                                 "\" is not known here; set TERM to the type of your terminal");
    }
    set_term(state_->cursesScreen);
    if (stringCapability("cup") == nullptr) {
        // Nothing could ever be drawn in place: better no start than a blank, running program.
        endwin();
        delscreen(state_->cursesScreen);
        state_->cursesScreen = nullptr;
        throw std::runtime_error(std::string("the terminal type \"") + term +
                                 "\" cannot move the cursor, and qcf draws whole screens; run it in "
                                 "a terminal that can (TERM=xterm-256color, linux, ...)");
    }
    g_cursesActive = 1;

    raw();  // Ctrl+C must arrive as a key, not as a signal
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    set_escdelay(kEscapeDelayMs);
    state_->setUpColours();
    if (state_->colours) {
        TerminalCaps caps = terminalCapsFromTerminfo();
        // curses turns off the tty's CR before every LF; where it is still on, an LF moves to
        // the start of the row.
        termios mode{};
        caps.lineDownKeepsColumn = tcgetattr(STDOUT_FILENO, &mode) == 0 &&
                                   !((mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0);
        if (caps.usable()) {
            state_->encoder = FrameEncoder(std::move(caps));
            state_->ownChanges = true;
            g_attributesOff = state_->encoder.attributesOff().c_str();
        }
    }

    defineUsualKeys();
    state_->extra.ctrlLeft = ctrlKeyCode("kLFT5", {"\033[1;5D", "\033Od"});
    state_->extra.ctrlRight = ctrlKeyCode("kRIT5", {"\033[1;5C", "\033Oc"});
    state_->extra.ctrlEnd = ctrlKeyCode("kEND5", {"\033[1;5F", "\033[8^"});

    const char* normalCursor = stringCapability("cnorm");
    if (normalCursor != nullptr && std::strstr(normalCursor, "\033[?0c") != nullptr) {
        // The Linux console sizes its cursor: 2 is an underline, 4 the lower half of the cell.
        state_->underlineShape = "\033[?2c";
        state_->insertShape = "\033[?4c";
        state_->resetShape = "\033[?0c";
    } else if (const char* setShape = stringCapability("Ss")) {
        // DECSCUSR has no half block: 4 is a steady underline, 2 a steady block.
        state_->underlineShape = tiparm(setShape, 4);
        state_->insertShape = tiparm(setShape, 2);
        const char* reset = stringCapability("Se");
        state_->resetShape = reset != nullptr ? reset : tiparm(setShape, 0);
    }
    g_resetShape = state_->resetShape.empty() ? nullptr : state_->resetShape.c_str();

    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) installHandler(sig, onTerminationSignal);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) installHandler(sig, onCrashSignal);
}

void setSignalExitHook(void (*hook)()) { g_signalExitHook = hook; }

CursesTerminal::~CursesTerminal() {
    restore();
    g_resetShape = nullptr;
    g_attributesOff = nullptr;
    if (state_->cursesScreen != nullptr) delscreen(state_->cursesScreen);
}

void CursesTerminal::restore() {
    giveBackTerminal();
    state_->sentShape = CursorShape::Hidden;
}

void CursesTerminal::show(const Screen& screen) {
    if (!g_cursesActive) {
        // Back from a restore: the next refresh takes the terminal over again, whole, and
        // through curses, which puts the terminal's modes back.
        g_cursesActive = 1;
        clearok(curscr, TRUE);
        state_->drawnValid = false;
    }
    state_->draw(screen);
}

Key CursesTerminal::readKey(const Screen& screen) {
    // A key typed already answers this frame before it could be seen: the frame is not sent,
    // and the next one carries its changes, as curses does with typed-ahead keys. Over a slow
    // line that is most of the time saved.
    if (!g_cursesActive || !state_->drawnValid || !keyWaiting()) show(screen);
    return *nextKey(screen, true);
}

std::optional<Key> CursesTerminal::pollKey(const Screen& screen) { return nextKey(screen, false); }

std::optional<Key> CursesTerminal::nextKey(const Screen& screen, bool wait) {
    for (;;) {
        if (!state_->tooSmall && !state_->typedAhead.empty()) {
            const Key key = state_->typedAhead.front();
            state_->typedAhead.pop_front();
            return key;
        }
        wint_t value = 0;
        errno = 0;
        if (!wait) wtimeout(stdscr, 0);
        const int status = wget_wch(stdscr, &value);
        if (!wait) wtimeout(stdscr, -1);
        if (status == ERR) {
            if (!wait) return std::nullopt;
            if (errno == EINTR) continue;
            throw std::runtime_error("the terminal's input has ended");
        }
        if (status == KEY_CODE_YES && value == KEY_RESIZE) {
            state_->redrawAfterResize(screen);
            continue;
        }
        Key key = decodeKey(status, value, state_->extra);
        if (key.code == KeyCode::Escape) key = state_->readAfterEscape();
        if (!state_->tooSmall) return key;
        // The screen cannot be seen, so keys wait for it to be; Ctrl+C still leaves at once.
        if (key.code == KeyCode::CtrlC) endOnBreak();
        state_->typedAhead.push_back(key);
    }
}

void CursesTerminal::endOnBreak() {
    restore();
    std::fputs("qcf: *Break*\n", stderr);
    std::exit(130);
}

void CursesTerminal::bell() { beep(); }

void CursesTerminal::discardPending() {
    flushinp();
    state_->typedAhead.clear();
}

}  // namespace qcf
