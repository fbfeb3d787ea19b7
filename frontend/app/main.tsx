import "../styles/global.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";

import { followAccessibilityProfile } from "../accessible/settings";
import { ConversationProvider } from "../assistant/conversation";
import { ShellHostsProvider } from "../workspace/shell/hosts";
import { followWindowCloseRequests } from "../workspace/shell/windowClose";
import { AuthProvider } from "./auth";
import { AppRoutes } from "./routes";
import { UnreadProvider } from "./unread";

// In the desktop window the page talks to the host through the web view's message handler.
const desktop = !!(window as { webkit?: { messageHandlers?: { brivel?: unknown } } }).webkit?.messageHandlers?.brivel;
if (desktop) document.documentElement.setAttribute("data-desktop", "");
followAccessibilityProfile();
followWindowCloseRequests();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BrowserRouter>
      <AuthProvider>
        <ConversationProvider>
          <UnreadProvider>
            <ShellHostsProvider>
              <AppRoutes />
            </ShellHostsProvider>
          </UnreadProvider>
        </ConversationProvider>
      </AuthProvider>
    </BrowserRouter>
  </StrictMode>,
);
