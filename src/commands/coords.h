#pragma once
// Coords: a new picture from four typed numbers; its own parent.
void coords_command();
