// Nobody watches a headless screen: there is nothing to bring up to date.
#include "platform/platform.h"

void plat_present() {}
