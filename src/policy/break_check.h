// The user-break check of the long loops: a Cancel pressed in the dialog
// becomes the end of the run here.
#pragma once

namespace qbx {

// Does nothing for the first 100 ms after its own first call (the first loop
// of the run that checks); from then on a cancelled run ends here with the
// user break (255), and otherwise one message is dispatched.
void pumpWithBreakCheck();

}  // namespace qbx
