import { describe, expect, it } from "vitest";

import { milestoneTick, timeProgress, type MilestoneState } from "./progress";

describe("timeProgress", () => {
  it.each([
    [0, 0, "Connexion au serveur..."],
    [1.9, (1.9 / 7) * 85, "Connexion au serveur..."],
    [2, (2 / 7) * 85, "Détection de l'ENT..."],
    [4, (4 / 7) * 85, "Authentification..."],
    [7, 85, "Authentification..."],
    [8, 85 + 11 * (1 - Math.exp(-1 / 15)), "Validation en cours..."],
    [14, 85 + 11 * (1 - Math.exp(-7 / 15)), "Récupération de la session..."],
    [22, 85 + 11 * (1 - Math.exp(-1)), "Finalisation..."],
    [600, 96, "Finalisation..."],
  ])("at %s s: %s %% and %s", (seconds, percent, text) => {
    const p = timeProgress(seconds);
    expect(p.percent).toBeCloseTo(percent, 6);
    expect(p.text).toBe(text);
  });

  it("never goes above 96", () => {
    let highest = 0;
    for (let t = 0; t < 3600; t += 0.1) highest = Math.max(highest, timeProgress(t).percent);
    expect(highest).toBe(96);
  });
});

function run(state: MilestoneState, ticks: number): MilestoneState {
  for (let i = 0; i < ticks; i += 1) state = milestoneTick(state);
  return state;
}

describe("milestoneTick", () => {
  it("moves 15 % of the gap per tick toward the milestone", () => {
    const next = milestoneTick({ target: 40, shown: 0, text: "Authentification..." });
    expect(next.shown).toBeCloseTo(6, 6);
    expect(next.text).toBe("Authentification...");
  });

  it("snaps to the milestone once the gap is under 0.5", () => {
    expect(milestoneTick({ target: 40, shown: 39.6, text: "" }).shown).toBe(40);
  });

  it.each([
    [40, 48],
    [85, 93],
    [92, 96],
  ])("after reaching %s it creeps by 0.15 a tick up to %s", (target, limit) => {
    const reached = run({ target, shown: 0, text: "" }, 200);
    expect(reached.shown).toBeGreaterThanOrEqual(target);
    const later = run(reached, 1000);
    expect(later.shown).toBeCloseTo(limit, 6);
    const one = milestoneTick({ target, shown: target, text: "" });
    expect(one.shown).toBeCloseTo(target + 0.15, 6);
  });

  it("shows 100 for a completed sign-in", () => {
    expect(milestoneTick({ target: 100, shown: 12, text: "" }).shown).toBe(100);
  });

  it("does not move back when a lower milestone arrives after creeping", () => {
    expect(milestoneTick({ target: 40, shown: 46, text: "" }).shown).toBeCloseTo(46.15, 6);
  });
});
