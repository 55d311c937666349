/*
 * Holds the one session record, and the step that raises its 16-bit counters without wrapping.
 */
#include "app/session_state.h"

#include <limits>

#include "engine/ini_tool.h"

DeclareGlobalVariableMod::SessionStateRecord SessionState;

namespace DeclareGlobalVariableMod {
void Raise(int16_t& counter) {
  if (counter < std::numeric_limits<int16_t>::max()) ++counter;
}
}  // namespace DeclareGlobalVariableMod
