// How a failure reads to the teacher. Every screen and mode words its failures through here, so the
// same kind of failure always reads the same way.

// A failure as it crosses the bridge from a domain command.
export interface HostFailure {
  name: string;
  message: string;
  details?: string;
  status?: number;
}

export interface ErrorDescription {
  message: string;
  details?: string;
}

const GENERIC = "Une erreur s'est produite. Veuillez reessayer.";
const SESSION = "Votre session a expire. Veuillez vous reconnecter.";
const UNREACHABLE = "Impossible de joindre le serveur. Vérifiez votre connexion internet.";

const RULES: Array<[string[], string]> = [
  [["session expir", "token invalide", "token manquant", "401"], SESSION],
  [
    ["micro", "permission", "getusermedia"],
    "Impossible d'acceder au microphone. Verifiez les permissions de votre navigateur.",
  ],
  [["transcription", "stt", "502"], "La transcription de votre message a echoue. Veuillez reessayer."],
  [
    ["mistral", "fetch", "network", "connexion"],
    "Probleme de connexion au serveur. Verifiez votre connexion internet et reessayez.",
  ],
  [["cannot read propert", "undefined", "null"], "Une erreur technique s'est produite. Veuillez reessayer."],
];

// A text that reads as a sentence for people: it starts with a letter (Latin-1 and Latin
// Extended-A included) and names no error class.
const STARTS_WITH_LETTER = /^[A-Za-z\u00C0-\u0178]/;

export function friendlyErrorMessage(text: string): string {
  if (!text) return GENERIC;
  const lower = text.toLowerCase();
  for (const [needles, sentence] of RULES) {
    if (needles.some((n) => lower.includes(n))) return sentence;
  }
  if (STARTS_WITH_LETTER.test(text) && !text.includes("Error") && !text.includes("error")) return text;
  return GENERIC;
}

export function isHostFailure(value: unknown): value is HostFailure {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as HostFailure).name === "string" &&
    typeof (value as HostFailure).message === "string"
  );
}

// The failure's class decides first: an expired Pronote session always reads as one, whatever
// its message says, and an assistant ApiError keeps its own message rules. A class whose message
// merely contains "401" is not taken for an expired session.
export function describeError(failure: unknown): ErrorDescription {
  if (isHostFailure(failure)) {
    const details = failure.details ? { details: failure.details } : {};
    if (failure.name === "SessionExpiredError") return { message: SESSION };
    if (failure.name === "ApiError") return { message: friendlyErrorMessage(failure.message), ...details };
    if (unreachable(failure.message)) return { message: UNREACHABLE };
    return { message: friendlyDomainMessage(failure.message) };
  }
  const text =
    failure instanceof Error ? failure.message : typeof failure === "string" ? failure : String(failure ?? "");
  if (unreachable(text)) return { message: UNREACHABLE };
  return { message: friendlyErrorMessage(text) };
}

// Whether a failure means the Pronote session is refused. Assistant failures never sign the
// teacher out.
export function isAuthError(text: string, status?: number): boolean {
  if (status === 401) return true;
  const lower = text.toLowerCase();
  return ["token invalide", "token manquant", "session expir"].some((n) => lower.includes(n));
}

export function signsOut(failure: unknown): boolean {
  return isHostFailure(failure) && failure.name === "SessionExpiredError";
}

function unreachable(text: string): boolean {
  return ["Failed to fetch", "NetworkError", "Load failed"].some((n) => text.includes(n));
}

// Outside the assistant, a number in a message is data (a class "401", a room 502), not an HTTP
// status: only the failure's own class may say that. A message kept as it is stays whole.
function friendlyDomainMessage(text: string): string {
  const stripped = text.replace(/\b(401|502)\b/g, "#");
  const worded = friendlyErrorMessage(stripped);
  return worded === stripped ? text : worded;
}
