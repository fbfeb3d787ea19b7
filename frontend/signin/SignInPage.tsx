import { useState, type FormEvent } from "react";
import { Link, useNavigate } from "react-router";

import { useAuth } from "../app/auth";
import { describeError } from "../assistant/wording";
import { signinCredentials, signinDemo } from "../host/commands";
import { Logo } from "../workspace/shell/Logo";
import styles from "./signin.module.css";
import { useFirstPaint } from "../app/ready";

// A plain sign-in: the demonstration account, or an address with a user name and password.
export default function SignInPage() {
  useFirstPaint();
  const { adopt } = useAuth();
  const navigate = useNavigate();
  const [url, setUrl] = useState(() => localStorage.getItem("quorvane_pronote_url") ?? "");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [demoBusy, setDemoBusy] = useState(false);

  const signedIn = (state: Awaited<ReturnType<typeof signinDemo>>) => {
    adopt(state);
    navigate("/apercu");
  };

  const demo = async () => {
    setDemoBusy(true);
    setError("");
    try {
      signedIn(await signinDemo());
    } catch (failure) {
      setError(describeError(failure).message || "Erreur de connexion au demo");
    } finally {
      setDemoBusy(false);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!url.trim()) return setError("Entrez l'URL de votre Pronote");
    if (!username || !password) return setError("Identifiant et mot de passe requis");
    setBusy(true);
    setError("");
    localStorage.setItem("quorvane_pronote_url", url.trim());
    try {
      signedIn(await signinCredentials(url.trim(), username, password));
    } catch (failure) {
      setError(describeError(failure).message || "Erreur de connexion");
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className={styles.backdrop}>
      <div className={styles.corner}>
        <button type="button" className={styles.demo} title="Connexion au compte demo" onClick={demo} disabled={demoBusy}>
          {demoBusy ? "Connexion..." : "Demo"}
        </button>
        <Link to="/accessibility" className={styles.demo} title="Accessibilité">
          Accessibilité
        </Link>
      </div>
      <main className={styles.card}>
        <Logo />
        <h1 className={styles.title}>Brivel</h1>
        <p className={styles.subtitle}>Client Pronote léger pour les enseignants</p>
        <form onSubmit={submit} className={styles.form}>
          <label>
            URL Pronote
            <input value={url} onChange={(e) => setUrl(e.target.value)} placeholder="UAI ou URL complète" />
          </label>
          <label>
            Identifiant
            <input value={username} onChange={(e) => setUsername(e.target.value)} autoComplete="username" />
          </label>
          <label>
            Mot de passe
            <input
              type="password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
              autoComplete="current-password"
            />
          </label>
          {error && (
            <p role="alert" className={styles.error}>
              {error}
            </p>
          )}
          <button type="submit" className="button-primary" disabled={busy}>
            {busy ? "Connexion au serveur..." : "Se connecter"}
          </button>
        </form>
      </main>
    </div>
  );
}
