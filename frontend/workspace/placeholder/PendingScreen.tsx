import { useLocation } from "react-router";

import { pageTitle } from "../shell/navigation";

// The place of a screen that is not built yet: its title and nothing to act on.
export default function PendingScreen() {
  const { pathname } = useLocation();
  return (
    <div style={{ padding: "24px 16px", maxWidth: 1024, margin: "0 auto" }}>
      <h1 style={{ fontSize: "1.4rem", margin: "0 0 8px" }}>{pageTitle(pathname).title}</h1>
      <p style={{ color: "var(--text-muted)" }}>Bientôt disponible</p>
    </div>
  );
}
