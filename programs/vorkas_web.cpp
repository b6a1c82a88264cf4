// The explorer in a web page. The picture folder is the browser's storage;
// on the first visit it has no root picture, so one is computed first.
#include "app/make_picture.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "platform/web/web.h"

int main() {
    if (plat_file_exists("VORKAS.PIC") == 0) {
        web_hold_keys(true);  // keys typed meanwhile are for the explorer
        double seconds = 0;
        make_picture(root_picture_request, &seconds);
        web_hold_keys(false);
    }
    vorkas_main();
}
