// Entry point of the Windows module. The dialogs and the run sequence plug in
// here; until then the module starts and ends with success.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
