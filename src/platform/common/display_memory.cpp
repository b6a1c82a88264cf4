#include "platform/platform.h"

// Static storage: every plane, the text page and the registers start at zero,
// as the system's start-up assumes of all its state.
DisplayMemory display_memory;
