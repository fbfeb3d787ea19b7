import { useCallback, useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";

import { useAuth } from "../app/auth";
import { isHostFailure } from "../assistant/wording";
import * as host from "../host/commands";
import type { AuthSnapshot, ProfileSummary, SecurityDemand } from "../host/commands";
import { normalizePronoteUrl } from "./address";
import { holdSignIn, takeSessionEndedReason } from "./hold";
import { useProgress } from "./useProgress";
import { failureText, LOCKED_NOW, wrongCodeText } from "./texts";

export type View =
  | "profiles"
  | "url"
  | "credentials"
  | "automation-choice"
  | "set-secret-code"
  | "cas-loading"
  | "security-pin";

export const URL_KEY = "quorvane_pronote_url";

const isAutomated = (p: ProfileSummary | undefined) => Boolean(p?.hasAutomation);

function securityDemand(failure: unknown): SecurityDemand | null {
  return isHostFailure(failure) && failure.name === "NativeSecurityError" && "pendingId" in failure
    ? (failure as unknown as SecurityDemand)
    : null;
}

// The sign-in screen's state and its flows. Secrets the screen sees (the typed password, PIN and
// code digits) are dropped as soon as the step that needed them has been sent; recorded ENT steps
// and decrypted records never reach this side at all.
export function useSignInFlow() {
  const auth = useAuth();
  const navigate = useNavigate();
  const addMode0 = new URLSearchParams(useLocation().search).has("add");
  const profiles = auth.profiles;
  const hasProfiles = profiles.length > 0;

  const [addMode, setAddMode] = useState(addMode0);
  const [view, setView] = useState<View>(() => (hasProfiles && !addMode0 ? "profiles" : "url"));
  const [pronoteUrl, setPronoteUrl] = useState(() => (addMode0 ? "" : (localStorage.getItem(URL_KEY) ?? "")));
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [dateOfBirth, setDateOfBirth] = useState("");
  const [securityPin, setSecurityPin] = useState("");
  const [pending, setPending] = useState<{ id: string; ent: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  // When the workspace ended on its own (an expired session), the screen opens saying why.
  const [error, setError] = useState(takeSessionEndedReason);
  const [selectedProfileId, setSelectedProfileId] = useState<string | null>(null);
  const [codeDigits, setCodeDigits] = useState("");
  const [codeError, setCodeError] = useState("");
  const [lockRemainingMs, setLockRemainingMs] = useState(0);
  const [showCodeEntry, setShowCodeEntry] = useState(false);
  const [renamingProfileId, setRenamingProfileId] = useState<string | null>(null);
  const [renameText, setRenameText] = useState("");
  const [menuProfileId, setMenuProfileId] = useState<string | null>(null);
  const [connectingProfileId, setConnectingProfileId] = useState<string | null>(null);
  const [demoBusy, setDemoBusy] = useState(false);
  const [helpShown, setHelpShown] = useState(false);
  const automation = useRef<{ requested: boolean; code?: string }>({ requested: false });
  const entRunning = useRef(false);
  const [progress, milestone] = useProgress(busy);

  // The route keeps this screen while a PIN or a secret code is still to come, and while an ENT
  // sign-in finishes: its session opens before its recorded steps are sealed and stored, and the
  // overview must not show (nor the program be left) before they are.
  useEffect(() => {
    holdSignIn(view === "security-pin" || view === "set-secret-code" || view === "cas-loading");
  }, [view]);
  useEffect(() => () => holdSignIn(false), []);

  // The account list comes first when there is one; the active account is selected first.
  useEffect(() => {
    if (hasProfiles && view === "url" && !addMode) setView("profiles");
  }, [hasProfiles, view, addMode]);
  useEffect(() => {
    if (!hasProfiles) return;
    if (selectedProfileId && profiles.some((p) => p.id === selectedProfileId)) return;
    const active = profiles.find((p) => p.id === auth.activeProfileId);
    setSelectedProfileId((active ?? profiles[0]).id);
  }, [profiles, hasProfiles, selectedProfileId, auth.activeProfileId]);

  const selected = profiles.find((p) => p.id === selectedProfileId);
  const selectedAutomated = isAutomated(selected);

  // The lock of the selected automated account, counted down while it lasts.
  useEffect(() => {
    if (!selectedProfileId || !selectedAutomated) {
      setLockRemainingMs(0);
      return;
    }
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const check = async () => {
      let remaining = 0;
      try {
        const lock = await host.codeLock(selectedProfileId);
        remaining = lock.locked ? lock.remainingMs : 0;
      } catch (failure) {
        console.error("[SignIn] lock state unavailable", failure);
      }
      if (!live) return;
      setLockRemainingMs(remaining);
      if (remaining > 0) timer = setTimeout(check, 1000);
    };
    void check();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [selectedProfileId, selectedAutomated, codeError]);

  // ENT progress reported by the host while an ENT sign-in runs.
  useEffect(
    () =>
      host.onSigninProgress((p) => {
        if (entRunning.current) milestone(p.percent, p.text);
      }),
    [milestone],
  );

  const home = useCallback(() => (profiles.length > 0 ? "profiles" : "url") as View, [profiles.length]);

  const goOn = (state: AuthSnapshot) => {
    holdSignIn(false);
    auth.adopt(state);
    navigate("/apercu");
  };

  // Back to the start ("Retour", "Passer", "Annuler"). A running ENT sign-in is not stopped: its
  // outcome still applies when it arrives.
  const reset = () => {
    setError("");
    setUsername("");
    setPassword("");
    setDateOfBirth("");
    setSecurityPin("");
    setCodeDigits("");
    setCodeError("");
    setPending(null);
    setAddMode(false);
    setMenuProfileId(null);
    setShowCodeEntry(false);
    automation.current = { requested: false };
    setView(home());
  };

  // A sign-in held for the device-security step: completed at once when no PIN is asked,
  // else the PIN view.
  const securityStep = async (demand: SecurityDemand, ent: boolean) => {
    if (!demand.shouldEnterPIN) {
      await afterSignIn(await host.signinCompleteSecurity(demand.pendingId), ent, false, true);
      return;
    }
    setPending({ id: demand.pendingId, ent });
    setSecurityPin("");
    setView("security-pin");
    setBusy(false);
  };

  // Signed in, the screen stays on the code view (the route holds it) until a code or "Passer".
  const stayForCode = (state: AuthSnapshot, message = "") => {
    holdSignIn(true);
    auth.adopt(state);
    setError(message);
    setCodeDigits("");
    setBusy(false);
    setView("set-secret-code");
  };

  // After any successful sign-in. An ENT sign-in that recorded steps for automation waits for
  // the secret code; one that came through the security step saves with the code chosen before
  // (the host keeps the recorded steps until then).
  const afterSignIn = async (state: AuthSnapshot, ent: boolean, needsCode: boolean, viaSecurity = false) => {
    const wanted = automation.current;
    if (ent && wanted.requested && (needsCode || viaSecurity)) {
      if (wanted.code && !needsCode) {
        try {
          state = await host.automationSave(wanted.code);
        } catch (failure) {
          stayForCode(state, failureText(failure, "Erreur lors du chiffrement"));
          return;
        }
      } else {
        stayForCode(state);
        return;
      }
    }
    automation.current = { requested: false };
    goOn(state);
  };

  // One ENT sign-in in the host's sign-in window (replayed when a code is given).
  const runEnt = async (args: Parameters<typeof host.signinEnt>[0], fallback: string) => {
    setView("cas-loading");
    setBusy(true);
    entRunning.current = true;
    milestone(5, "Ouverture de l'ENT...");
    try {
      const result = await host.signinEnt(args);
      milestone(100, "Finalisation...");
      if (automation.current.requested && result.stepsCaptured === 0) {
        // The ENT let the teacher through without a step to record: nothing can be automated,
        // which the teacher learns here before going on ("Passer").
        automation.current = { requested: false };
        stayForCode(result.state, "Aucune étape ENT capturée");
        return;
      }
      await afterSignIn(result.state, true, result.needsCode);
    } catch (failure) {
      const demand = securityDemand(failure);
      if (demand) {
        try {
          await securityStep(demand, true);
        } catch (again) {
          setError(failureText(again, fallback));
          setView(home());
          setBusy(false);
        }
        return;
      }
      // The code chosen for this sign-in is not kept past it.
      automation.current = { requested: false };
      setError(failureText(failure, fallback));
      setView(home());
      setBusy(false);
    } finally {
      entRunning.current = false;
    }
  };

  // An account without automation: its session, else its stored token, else its ENT.
  const reconnect = async (profile: ProfileSummary) => {
    if (auth.profileStatuses[profile.id] === "connecting") return;
    setError("");
    setConnectingProfileId(profile.id);
    try {
      try {
        await auth.switchProfile(profile.id);
      } catch (failure) {
        if (!profile.hasToken) throw failure;
        await auth.reconnectProfile(profile.id);
        await auth.switchProfile(profile.id);
      }
      navigate("/apercu");
    } catch {
      setPronoteUrl(normalizePronoteUrl(profile.pronoteUrl ?? ""));
      setView("automation-choice");
    } finally {
      setConnectingProfileId(null);
    }
  };

  // A row pressed: an automated account only gets selected (its code pad shows).
  const pressRow = (profile: ProfileSummary) => {
    if (renamingProfileId === profile.id || connectingProfileId === profile.id) return;
    setSelectedProfileId(profile.id);
    setCodeDigits("");
    setCodeError("");
    if (!isAutomated(profile)) void reconnect(profile);
  };

  // The secret code of an automated account, on its fourth digit: proved (and counted against
  // the lock) on the host, then the recorded sign-in is replayed.
  const unlockWithCode = async (profile: ProfileSummary, code: string) => {
    setCodeDigits("");
    if (lockRemainingMs > 0) return setCodeError("Trop de tentatives");
    try {
      await host.signinCheckCode(profile.id, code);
    } catch (failure) {
      const f = failure as { name?: string; attemptsLeft?: number; locked?: boolean; message?: string };
      if (f.name === "CodeLockedError" || f.locked) setCodeError(f.locked ? LOCKED_NOW : "Trop de tentatives");
      else if (f.name === "CodeError" && typeof f.attemptsLeft === "number") setCodeError(wrongCodeText(f.attemptsLeft));
      else setCodeError(failureText(failure, "Code incorrect"));
      return;
    }
    setCodeError("");
    setError("");
    const url = normalizePronoteUrl(profile.pronoteUrl ?? "");
    setPronoteUrl(url);
    automation.current = { requested: false };
    await runEnt({ url, profileId: profile.id, code }, "Impossible de se reconnecter");
  };

  const typeDigit = (digit: string, complete: (code: string) => void) => {
    const next = (codeDigits + digit).slice(0, 4);
    setCodeDigits(next);
    if (next.length === 4) complete(next);
  };
  const eraseDigit = () => setCodeDigits((d) => d.slice(0, -1));

  // The address: normalised, remembered, and asked whether it signs in through an ENT.
  const submitUrl = async () => {
    if (!pronoteUrl.trim()) return setError("Entrez l'URL de votre Pronote");
    const url = normalizePronoteUrl(pronoteUrl);
    setPronoteUrl(url);
    localStorage.setItem(URL_KEY, url);
    setError("");
    setBusy(true);
    let ent = false;
    try {
      ent = (await host.detectEnt(url)).casActif;
    } catch {
      ent = false;
    }
    setBusy(false);
    setView(ent ? "automation-choice" : "credentials");
  };

  // User name and password.
  const submitCredentials = async () => {
    if (!username || !password) return setError("Identifiant et mot de passe requis");
    setBusy(true);
    setError("");
    try {
      const state = await host.signinCredentials(normalizePronoteUrl(pronoteUrl), username, password);
      setPassword("");
      goOn(state);
    } catch (failure) {
      const demand = securityDemand(failure);
      if (demand) setPassword("");
      try {
        if (demand) return await securityStep(demand, false);
      } catch (again) {
        failure = again;
      }
      setError(failureText(failure, "Erreur de connexion", true));
      setBusy(false);
    }
  };

  // The device-security PIN.
  const submitPin = async (pin = securityPin) => {
    if (pin.length !== 4) return setError("Entrez un PIN de 4 chiffres");
    if (!pending) return setError("Erreur interne: pas de session en attente");
    setBusy(true);
    setError("");
    try {
      const state = await host.signinCompleteSecurity(pending.id, pin);
      setSecurityPin("");
      setPending(null);
      await afterSignIn(state, pending.ent, false, true);
    } catch (failure) {
      setSecurityPin("");
      setError(failureText(failure, "Erreur de validation du PIN"));
      setBusy(false);
    }
  };

  // A new ENT sign-in, recorded for automation or not.
  const startEnt = async (withAutomation: boolean, code?: string) => {
    automation.current = { requested: withAutomation, code };
    setShowCodeEntry(false);
    setCodeDigits("");
    setError("");
    await runEnt(
      { url: normalizePronoteUrl(pronoteUrl), automation: withAutomation, ...(code ? { code } : {}) },
      "Impossible de se connecter",
    );
  };

  // The secret code chosen after a recorded ENT sign-in.
  const chooseCodeAfter = async (code: string) => {
    setCodeDigits("");
    try {
      const state = await host.automationSave(code);
      automation.current = { requested: false };
      goOn(state);
    } catch (failure) {
      setError(failureText(failure, "Erreur lors du chiffrement"));
    }
  };

  const skipCode = async () => {
    try {
      await host.automationSkip();
    } catch (failure) {
      console.error("[SignIn] skipping the recorded steps failed", failure);
    }
    reset();
  };

  // The account menu's ENT sign-ins.
  const entForProfile = async (profile: ProfileSummary, withAutomation: boolean) => {
    setMenuProfileId(null);
    setError("");
    automation.current = { requested: withAutomation };
    const url = normalizePronoteUrl(profile.pronoteUrl ?? "");
    setPronoteUrl(url);
    await runEnt({ url, profileId: profile.id, automation: withAutomation }, "Erreur de connexion");
  };

  const profileChange = async (change: () => Promise<AuthSnapshot>) => {
    try {
      auth.adopt(await change());
    } catch (failure) {
      setError(failureText(failure, "Erreur de connexion"));
    }
  };

  const removeAutomation = (profile: ProfileSummary) => {
    setMenuProfileId(null);
    return profileChange(() => host.automationRemove(profile.id));
  };

  const removeAccount = async (profile: ProfileSummary) => {
    setMenuProfileId(null);
    setBusy(false);
    setError("");
    await profileChange(() => host.removeProfile(profile.id));
    if (profiles.length === 1 && profiles[0].id === profile.id) setView("url");
  };

  const startRename = (profile: ProfileSummary) => {
    setMenuProfileId(null);
    setRenamingProfileId(profile.id);
    setRenameText(profile.name ?? "");
  };
  const applyRename = async () => {
    const id = renamingProfileId;
    const name = renameText.trim();
    if (!id || !name) return;
    setRenamingProfileId(null);
    await profileChange(() => host.renameProfile(id, name));
  };

  // The demonstration account.
  const demo = async () => {
    setDemoBusy(true);
    setError("");
    try {
      goOn(await host.signinDemo());
    } catch (failure) {
      setError(failureText(failure, "Erreur de connexion au demo"));
    } finally {
      setDemoBusy(false);
    }
  };

  const addAccount = () => {
    setAddMode(true);
    setView("url");
    setError("");
    setPronoteUrl("");
  };
  const myAccounts = () => {
    setError("");
    setAddMode(false);
    setView("profiles");
  };

  const resetProfiles = () => profileChange(host.resetProfiles);

  return {
    auth,
    view,
    addMode,
    pronoteUrl,
    setPronoteUrl,
    username,
    setUsername,
    password,
    setPassword,
    dateOfBirth,
    setDateOfBirth,
    securityPin,
    setSecurityPin,
    busy,
    error,
    progress,
    selected,
    selectedAutomated,
    codeDigits,
    codeError,
    lockRemainingMs,
    showCodeEntry,
    setShowCodeEntry,
    renamingProfileId,
    setRenamingProfileId,
    renameText,
    setRenameText,
    menuProfileId,
    setMenuProfileId,
    connectingProfileId,
    demoBusy,
    helpShown,
    setHelpShown,
    reset,
    pressRow,
    unlockWithCode,
    typeDigit,
    eraseDigit,
    clearDigits: () => setCodeDigits(""),
    submitUrl,
    submitCredentials,
    submitPin,
    startEnt,
    chooseCodeAfter,
    skipCode,
    entForProfile,
    removeAutomation,
    removeAccount,
    startRename,
    applyRename,
    demo,
    addAccount,
    myAccounts,
    resetProfiles,
  };
}

export type SignInFlow = ReturnType<typeof useSignInFlow>;
