import { expect, it } from "vitest";

import { initials } from "./initials";

it.each([
  ["Mme Claire Dupont", "CD"],
  ["M. jean-luc Martin", "JM"],
  ["Dr. Anne Marie Leroy", "AM"],
  ["MLLE Zoé", "Z"],
  ["  Paul   Durand  ", "PD"],
  ["Mme M. Dr", "??"],
  ["", "??"],
  [undefined, "??"],
])("%j → %s", (name, expected) => expect(initials(name)).toBe(expected));
