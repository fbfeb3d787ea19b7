import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter, Route, Routes } from "react-router";

import { signalReady } from "../host/ipc";
import { Welcome } from "./Welcome";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BrowserRouter>
      <Routes>
        <Route path="*" element={<Welcome />} />
      </Routes>
    </BrowserRouter>
  </StrictMode>,
);

// Lets the host know the interface is up (the desktop's --exit-after-load waits for this).
requestAnimationFrame(() => {
  signalReady().catch((error) => console.error("[ipc] ready notice failed", error));
});
