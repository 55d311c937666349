#include "session/session_state.h"

#include "engine/ini_tool.h"

DeclareGlobalVariableMod::SessionStateRecord SessionState;
