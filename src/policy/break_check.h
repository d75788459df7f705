// The user-break check of the long loops: a Cancel pressed in the dialog
// becomes the end of the run here.
#pragma once

namespace qbx {

// After the first 100 ms of the process: a cancelled run ends here with the
// user break (255); otherwise one message is dispatched.
void pumpWithBreakCheck();

}  // namespace qbx
