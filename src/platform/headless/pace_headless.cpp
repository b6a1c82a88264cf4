// Headless runs go as fast as they can: nobody watches the effect.
#include "platform/platform.h"

void plat_pace(int step, int steps) {
    (void)step;
    (void)steps;
}
