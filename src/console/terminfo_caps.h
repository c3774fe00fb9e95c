#pragma once
// The frame encoder's capabilities, read from the terminfo entry of the terminal set up last
// (newterm or setupterm).
#include "console/frame_encoder.h"

namespace qcf {

// Sequences terminfo describes in a shape other than ParamSequence's are left absent, and a
// frame is then drawn without them (TerminalCaps::usable says whether one can be at all).
TerminalCaps terminalCapsFromTerminfo();

}  // namespace qcf
