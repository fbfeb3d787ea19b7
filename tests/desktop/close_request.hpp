// The close request a window manager sends when its close button is pressed, sent by hand on a
// display where no window manager runs.
#pragma once

namespace brivel::testing {

// Sends WM_DELETE_WINDOW to the X window `window` of the current DISPLAY; false when the display
// cannot be opened.
bool request_close(unsigned long window);

}  // namespace brivel::testing
