// Kept apart from the tests: Xlib's macros (None, Status, True...) clash with other headers.
#include "desktop/close_request.hpp"

#include <X11/Xlib.h>

namespace brivel::testing {

bool request_close(unsigned long window, const char* display) {
  Display* x = XOpenDisplay(display);
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &event);
  XSync(x, False);
  XCloseDisplay(x);
  return true;
}

}  // namespace brivel::testing
