import { useEffect, useState } from "react";

import { invoke } from "../host/ipc";

// What the host reports about itself (command host_info).
export interface HostInfo {
  productName: string;
  version: string;
  platform: string;
}

const PLATFORM_NAMES: Record<string, string> = { linux: "Linux", windows: "Windows", macos: "macOS" };

type State = { kind: "loading" } | { kind: "ready"; info: HostInfo } | { kind: "failed"; message: string };

export function Welcome() {
  const [state, setState] = useState<State>({ kind: "loading" });

  useEffect(() => {
    let live = true;
    invoke<HostInfo>("host_info")
      .then((info) => live && setState({ kind: "ready", info }))
      .catch((error) => live && setState({ kind: "failed", message: String(error) }));
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="welcome">
      <h1>Brivel</h1>
      <p className="tagline">L'assistant des enseignants</p>
      {state.kind === "ready" && (
        <dl aria-label="Informations sur l'application">
          <dt>Application</dt>
          <dd data-testid="product">{state.info.productName}</dd>
          <dt>Version</dt>
          <dd data-testid="version">{state.info.version}</dd>
          <dt>Plateforme</dt>
          <dd data-testid="platform">{PLATFORM_NAMES[state.info.platform] ?? state.info.platform}</dd>
        </dl>
      )}
      {state.kind === "loading" && <p className="status">Chargement...</p>}
      {state.kind === "failed" && (
        <p className="status" role="alert">
          {state.message}
        </p>
      )}
    </main>
  );
}
