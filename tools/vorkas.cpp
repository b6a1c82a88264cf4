// The explorer in a window. Its arguments are read before the window opens,
// so --help and --version answer without a display.
#include "app/startup.h"
#include "companions/companion_cli.h"

int main(int argc, char** argv) {
    CLI::App app{
        "Explores the Mandelbrot set and its Julia sets from the keyboard, in a window, with the "
        "pictures of the current folder (VORKAS.PIC is the root).",
        "vorkas"};
    if (const int status = parse_arguments(app, argc, argv); status >= 0) return status;
    vorkas_main();
}
