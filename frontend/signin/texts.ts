// Wordings of the sign-in screen that depend on a number or on a failure.
import { describeError, isHostFailure } from "../assistant/wording";

export function wrongCodeText(attemptsLeft: number): string {
  const s = attemptsLeft > 1 ? "s" : "";
  return `Code incorrect (${attemptsLeft} essai${s} restant${s})`;
}

export const LOCKED_NOW = "Trop de tentatives. Réessayez dans 10 min.";

// "4 min 05 s" from one minute up, else "42 s"; seconds rounded up.
export function remainingText(ms: number): string {
  const seconds = Math.ceil(Math.max(0, ms) / 1000);
  if (seconds < 60) return `${seconds} s`;
  return `${Math.floor(seconds / 60)} min ${String(seconds % 60).padStart(2, "0")} s`;
}

// Holding the erase key repeats it: first after 400 ms, then 200, 100, then every 60 ms.
const ERASE_DELAYS = [400, 200, 100];
export const eraseRepeatDelay = (repeatsDone: number) => ERASE_DELAYS[repeatsDone] ?? 60;

// The Pronote client's refusals carry fixed English texts; the teacher reads them in French,
// chosen by the failure's class. Server texts (AuthenticateError, ServerSideError) and the access
// layer's own French texts are shown as they come.
const PRONOTE_REFUSALS: Record<string, string> = {
  BadCredentialsError: "Identifiant ou mot de passe incorrect",
  AccessDeniedError: "Ce compte n'a pas accès à l'espace professeurs de Pronote",
  AccountDisabledError: "Ce compte Pronote est désactivé",
  RateLimitedError: "Trop de tentatives de connexion : Pronote demande de patienter avant de réessayer",
  SuspendedIPError: "Pronote a suspendu provisoirement l'accès depuis cette adresse IP",
  SessionExpiredError: "La page Pronote a expiré. Veuillez réessayer.",
  PageUnavailableError: "Cette page Pronote n'existe pas : vérifiez l'adresse",
  BusyPageError: "Pronote est momentanément indisponible. Réessayez plus tard.",
};

// A failed sign-in step reads as its own message, with the given text when it has none; details
// follow after a dash when asked for.
export function failureText(failure: unknown, fallback: string, withDetails = false): string {
  if (failure instanceof Error || !isHostFailure(failure)) {
    const text = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
    return text ? describeError(text).message : fallback;
  }
  const message = PRONOTE_REFUSALS[failure.name] ?? (failure.message || fallback);
  return withDetails && failure.details ? `${message} — ${failure.details}` : message;
}
