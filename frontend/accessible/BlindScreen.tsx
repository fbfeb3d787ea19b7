import { useNavigate } from "react-router";

import { loadSettings, saveSettings } from "./settings";
import { useFirstPaint } from "../app/ready";

// The accessible screen's place until voice navigation exists: the way back to the standard
// display is already here, so nobody is stranded.
export default function BlindScreen() {
  useFirstPaint();
  const navigate = useNavigate();
  return (
    <main style={{ padding: 24 }}>
      <h1>Brivel</h1>
      <button
        type="button"
        onClick={() => {
          saveSettings({ ...loadSettings(), accessibilityProfile: 0 });
          navigate("/");
        }}
      >
        Mode standard
      </button>
    </main>
  );
}
