import { describe, expect, it } from "vitest";

import { describeError, friendlyErrorMessage, isAuthError } from "./wording";

const GENERIC = "Une erreur s'est produite. Veuillez reessayer.";
const SESSION = "Votre session a expire. Veuillez vous reconnecter.";
const TECHNICAL = "Une erreur technique s'est produite. Veuillez reessayer.";
const TRANSCRIPTION = "La transcription de votre message a echoue. Veuillez reessayer.";
const CONNECTION = "Probleme de connexion au serveur. Verifiez votre connexion internet et reessayez.";
const MICROPHONE = "Impossible d'acceder au microphone. Verifiez les permissions de votre navigateur.";
const UNREACHABLE = "Impossible de joindre le serveur. Vérifiez votre connexion internet.";

describe("friendlyErrorMessage", () => {
  it.each([
    ["", GENERIC],
    ["La session expiree", SESSION],
    ["Token manquant", SESSION],
    ["HTTP 401", SESSION],
    ["NotAllowedError: Permission denied", MICROPHONE],
    ["Bad gateway 502", TRANSCRIPTION],
    ["Echec STT", TRANSCRIPTION],
    ["TypeError: fetch failed", CONNECTION],
    ["Erreur de connexion", CONNECTION],
    ["TypeError: Cannot read properties of undefined (reading 'x')", TECHNICAL],
    ['Classe "4C" introuvable', 'Classe "4C" introuvable'],
    ["Élève introuvable", "Élève introuvable"],
    ["SomeError happened", GENERIC],
    ["an error here", GENERIC],
    ["404 introuvable", GENERIC],
    ["[x] broken", GENERIC],
  ])("%j → %j", (text, sentence) => expect(friendlyErrorMessage(text)).toBe(sentence));
});

describe("describeError", () => {
  it.each([
    // By class first.
    [{ name: "SessionExpiredError", message: "The page has expired" }, { message: SESSION }],
    [{ name: "ApiError", message: "token manquant", details: "d", status: 401 }, { message: SESSION, details: "d" }],
    [{ name: "ApiError", message: "Quota atteint", details: "" , status: 429 }, { message: "Quota atteint" }],
    // A class named "401" is data, not an expired session.
    [{ name: "Error", message: 'Classe "401" introuvable' }, { message: 'Classe "401" introuvable' }],
    [{ name: "Error", message: "Salle 502 indisponible" }, { message: "Salle 502 indisponible" }],
    [{ name: "Error", message: "Pas de session Pronote active" }, { message: "Pas de session Pronote active" }],
    [{ name: "Error", message: "Failed to fetch" }, { message: UNREACHABLE }],
    [{ name: "BadCredentialsError", message: "Bad credentials" }, { message: "Bad credentials" }],
    [{ name: "UnreachableError", message: "Error: unreachable" }, { message: GENERIC }],
    // Other failures by their text.
    [new TypeError("NetworkError when attempting to fetch resource."), { message: UNREACHABLE }],
    [new Error("Cannot read properties of null"), { message: TECHNICAL }],
    ["Brivel n'est pas joignable depuis cette page", { message: "Brivel n'est pas joignable depuis cette page" }],
    [undefined, { message: GENERIC }],
  ])("%o", (failure, description) => expect(describeError(failure)).toEqual(description));
});

describe("isAuthError", () => {
  it.each([
    ["x", 401, true],
    ["token manquant", 200, true],
    ["Session expirée", undefined, true],
    ["Erreur 500", 500, false],
    ["401", undefined, false],
  ])("%j with %j → %j", (text, status, auth) => expect(isAuthError(text, status)).toBe(auth));
});
