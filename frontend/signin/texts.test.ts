import { describe, expect, it } from "vitest";

import { eraseRepeatDelay, failureText, remainingText, wrongCodeText } from "./texts";

describe("sign-in wordings", () => {
  it.each([
    [3, "Code incorrect (3 essais restants)"],
    [2, "Code incorrect (2 essais restants)"],
    [1, "Code incorrect (1 essai restant)"],
  ])("%s attempts left: %s", (left, text) => {
    expect(wrongCodeText(left)).toBe(text);
  });

  it.each([
    [600000, "10 min 00 s"],
    [599001, "10 min 00 s"],
    [65000, "1 min 05 s"],
    [60000, "1 min 00 s"],
    [59001, "1 min 00 s"],
    [59000, "59 s"],
    [1, "1 s"],
    [0, "0 s"],
  ])("%s ms remaining reads %s", (ms, text) => {
    expect(remainingText(ms)).toBe(text);
  });

  it("repeats erase after 400, 200, 100 ms, then every 60 ms", () => {
    expect([0, 1, 2, 3, 4, 10].map(eraseRepeatDelay)).toEqual([400, 200, 100, 60, 60, 60]);
  });
});

describe("failureText", () => {
  it.each([
    [{ name: "BadCredentialsError", message: "Unable to resolve the challenge" }, "Identifiant ou mot de passe incorrect"],
    [{ name: "RateLimitedError", message: "You've been rate-limited" }, "Trop de tentatives de connexion : Pronote demande de patienter avant de réessayer"],
    [{ name: "AuthenticateError", message: "Connexion impossible L'etablissement a ferme l'acces." }, "Connexion impossible L'etablissement a ferme l'acces."],
    [{ name: "Error", message: "" }, "Erreur de connexion"],
    [{ name: "Error", message: "Connexion refusée", details: "HTTP 500" }, "Connexion refusée — HTTP 500"],
    [new TypeError("Failed to fetch"), "Impossible de joindre le serveur. Vérifiez votre connexion internet."],
  ])("%o reads %s", (failure, text) => {
    expect(failureText(failure, "Erreur de connexion", true)).toBe(text);
  });
});
