// The Ancest command: the chain of parents, read file by file.
#pragma once

void ancestors_command();
