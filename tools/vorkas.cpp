// The explorer in a window.
#include "app/startup.h"

int main() { vorkas_main(); }
