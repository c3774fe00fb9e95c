#pragma once
// A terminal driven by a list of keys, recording every frame it was shown and every bell.
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal.h"

namespace qcf {

// Thrown when the program waits for a key after the script has run out: a test never hangs.
struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("the key script ran out while the program waited") {}
};

class ScriptedTerminal : public Terminal {
public:
    ScriptedTerminal() = default;

    // Queues keys. type() queues one Char key per byte of a UTF-8 text given in code page 437
    // terms: plain ASCII as it is; "\r" gives Enter.
    ScriptedTerminal& key(Key k);
    ScriptedTerminal& key(KeyCode code) { return key(Key::of(code)); }
    ScriptedTerminal& type(std::string_view text);
    // type(text) followed by Enter.
    ScriptedTerminal& line(std::string_view text);

    Key readKey(const Screen& screen) override;
    void show(const Screen& screen) override;
    void bell() override { bellFrames_.push_back(static_cast<int>(frames_.size())); }
    void discardPending() override { keys_.clear(); }
    // The script's next key, as if typed during the wait; none when the script has run out
    // (a poll never waits, so it never throws). No frame is recorded.
    std::optional<Key> pollKey(const Screen& screen) override;

    // One frame per key read (the grid as it stood when the key was asked for), plus shown ones.
    const std::vector<Screen>& frames() const { return frames_; }
    const Screen& lastFrame() const;
    int bells() const { return static_cast<int>(bellFrames_.size()); }
    // For each bell, how many frames had been shown before it rang.
    const std::vector<int>& bellFrames() const { return bellFrames_; }
    std::size_t pendingKeys() const { return keys_.size(); }

private:
    std::deque<Key> keys_;
    std::vector<Screen> frames_;
    std::vector<int> bellFrames_;
};

}  // namespace qcf
