/*
 * Defines the one session record that the header declares extern and every window shares.
 */
#include "session/session_state.h"

#include "engine/settings/ini_tool.h"

DeclareGlobalVariableMod::SessionStateRecord SessionState;
