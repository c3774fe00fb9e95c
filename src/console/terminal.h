#pragma once
// What shows the grid and delivers keys: the real terminal, or a script in tests.
#include <optional>

#include "console/key.h"
#include "console/screen.h"

namespace qcf {

class Terminal {
public:
    virtual ~Terminal() = default;
    // Shows the grid (cursor shape and position included) and waits for the next key.
    virtual Key readKey(const Screen& screen) = 0;
    // Shows the grid without waiting, before the program ends or hands off.
    virtual void show(const Screen& screen) = 0;
    virtual void bell() = 0;
    // Forgets keys typed ahead.
    virtual void discardPending() = 0;
    // A key typed already, without waiting; none when nothing waits to be read. For a program
    // busy elsewhere (a printer), so that the user can still give up. A terminal that cannot
    // tell gives none.
    virtual std::optional<Key> pollKey(const Screen& screen) {
        (void)screen;
        return std::nullopt;
    }
};

}  // namespace qcf
