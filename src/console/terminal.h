#pragma once
// What shows the grid and delivers keys: the real terminal, or a script in tests.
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
};

}  // namespace qcf
