/*
 * Defines the single process-wide launch record declared in state.h.
 */
#include "launcher/state.h"

launcherStateRecord launcherState;
