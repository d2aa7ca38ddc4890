// Debugger output: diagnostics that have no user to go to (errors of worker
// threads, for instance). The sink is replaceable so tests can capture it.
#pragma once
#include <functional>
#include "ustring.h"

namespace qmt::rtl {

using TDebugOutputSink = std::function<void(const UString& Text)>;

// Writes one message to the sink (by default a line on stderr). Thread-safe;
// messages reach the sink one at a time.
void OutputDebugString(const UString& Text);
// Replaces the sink (an empty one restores stderr) and returns the previous one.
TDebugOutputSink SetDebugOutputSink(TDebugOutputSink Sink);

}  // namespace qmt::rtl
