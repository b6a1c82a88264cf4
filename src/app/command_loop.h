// The command loop: one keystroke, one command, back for the next.
#pragma once

[[noreturn]] void command_loop();
