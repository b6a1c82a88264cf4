#pragma once
// Find: where the current picture lies in another one.
void find_command();
