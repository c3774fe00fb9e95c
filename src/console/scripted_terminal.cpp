/*
 * Hands the program queued keys in order and keeps a copy of each grid it is asked to show or to
 * wait on, so a test can check frames, bells and unused keys after a run.
 */
#include "console/scripted_terminal.h"

namespace qcf {

ScriptedTerminal& ScriptedTerminal::key(Key k) {
    keys_.push_back(k);
    return *this;
}

ScriptedTerminal& ScriptedTerminal::type(std::string_view text) {
    for (char c : text) {
        // CR and LF each give Enter, so "\r\n" queues two Enters.
        if (c == '\r' || c == '\n') {
            key(KeyCode::Enter);
        } else {
            key(Key::character(static_cast<unsigned char>(c)));
        }
    }
    return *this;
}

ScriptedTerminal& ScriptedTerminal::line(std::string_view text) {
    type(text);
    return key(KeyCode::Enter);
}

Key ScriptedTerminal::readKey(const Screen& screen) {
    // The frame is recorded before the check, so the grid that waited in vain is still lastFrame()
    // when ScriptExhausted is thrown.
    frames_.push_back(screen);
    if (keys_.empty()) throw ScriptExhausted();
    Key k = keys_.front();
    keys_.pop_front();
    return k;
}

std::optional<Key> ScriptedTerminal::pollKey(const Screen&) {
    if (keys_.empty()) return std::nullopt;
    Key k = keys_.front();
    keys_.pop_front();
    return k;
}

void ScriptedTerminal::show(const Screen& screen) { frames_.push_back(screen); }

const Screen& ScriptedTerminal::lastFrame() const {
    if (frames_.empty()) throw std::logic_error("no frame was shown");
    return frames_.back();
}

}  // namespace qcf
