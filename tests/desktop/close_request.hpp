// The close request a window manager sends when its close button is pressed, sent by hand on a
// display where no window manager runs.
#pragma once

namespace brivel::testing {

// Sends WM_DELETE_WINDOW to the X window `window` of `display` (the current DISPLAY when null);
// false when the display cannot be opened.
bool request_close(unsigned long window, const char* display = nullptr);

}  // namespace brivel::testing
