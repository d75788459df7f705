// What the console module shows of its own archive without installing:
// --list (the entries) and --check (every entry decoded and verified, nothing
// written). Both ask for a password through the console's prompts when they
// need one, as an installation does.
#pragma once
#include <cstdint>

namespace qbx {

class ConsoleUi;

// One line per entry (size, modification time, name; folders end in "/",
// encrypted files are marked), then the count. Returns the exit code.
int32_t listOwnArchive(ConsoleUi& ui, const char* modulePath);

// Returns the exit code an installation would end with for damaged data.
int32_t checkOwnArchive(ConsoleUi& ui, const char* modulePath);

// The module's identity line (driver/module_identity.h) for --version: the
// size is everything in front of the archive, as the packer counts it.
void printModuleLine(const char* modulePath);

}  // namespace qbx
