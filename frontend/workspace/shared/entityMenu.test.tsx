import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, describe, expect, it } from "vitest";

import { ShellHostsProvider } from "../shell/hosts";
import { ClassChip } from "./EntityLink";
import { menuItems, placeMenu, type Entity } from "./entityMenu";

const labelsAndTargets = (entity: Entity, route: string) =>
  menuItems(entity, route).map((i) => (i.action.type === "navigate" ? `${i.label} -> ${i.action.to}` : i.label));

describe("entity menu items", () => {
  it.each<[string, Entity, string, string[]]>([
    [
      "a student with a class id, on the overview",
      { kind: "student", name: "MARTIN Léa", className: "4 B", classId: "c/1" },
      "/apercu",
      [
        "Voir le bulletin -> /bulletin?student=MARTIN%20L%C3%A9a&classId=c%2F1",
        "Voir les notes -> /grades?classId=c%2F1",
        "Voir l'évolution",
        "Envoyer un message",
      ],
    ],
    [
      "a student known by class name only, on the grades page",
      { kind: "student", name: "Léo", className: "4 B" },
      "/grades",
      ["Voir le bulletin -> /bulletin?student=L%C3%A9o&class=4%20B", "Voir l'évolution", "Envoyer un message"],
    ],
    [
      "a student without a class, on the report card",
      { kind: "student", name: "Léo" },
      "/bulletin",
      ["Voir l'évolution", "Envoyer un message"],
    ],
    ["a teacher", { kind: "teacher", name: "DUCLOS B." }, "/bulletin", ["Envoyer un message"]],
    ["a class by id", { kind: "class", name: "4 B", classId: "c1" }, "/bulletin", ["Voir les notes -> /grades?classId=c1"]],
    ["a class by name", { kind: "class", name: "4 B&C" }, "/emploi-du-temps", ["Voir les notes -> /grades?class=4%20B%26C"]],
    ["a class on the grades page", { kind: "class", name: "4 B", classId: "c1" }, "/grades", []],
  ])("%s", (_, entity, route, expected) => {
    expect(labelsAndTargets(entity, route)).toEqual(expected);
  });
});

describe("entity menu placement", () => {
  const view = { width: 1000, height: 800 };
  const size = { width: 220, height: 120 };
  it.each([
    ["below when it fits", { left: 100, top: 100, bottom: 120 }, { left: 100, top: 124 }],
    ["above when the room below is short and smaller", { left: 100, top: 700, bottom: 720 }, { left: 100, top: 576 }],
    ["kept inside the right edge", { left: 900, top: 100, bottom: 120 }, { left: 772, top: 124 }],
    ["kept inside the left edge", { left: 2, top: 100, bottom: 120 }, { left: 8, top: 124 }],
  ])("%s", (_, box, expected) => {
    expect(placeMenu(box, size, view)).toEqual(expected);
  });
});

describe("class chip", () => {
  afterEach(cleanup);

  function Where() {
    const l = useLocation();
    return <p>{`at ${l.pathname}${l.search}`}</p>;
  }

  const chipAt = (path: string) =>
    render(
      <MemoryRouter initialEntries={[path]}>
        <ShellHostsProvider>
          <Routes>
            <Route path="*" element={<><ClassChip name="4 B" classId="c1" /><Where /></>} />
          </Routes>
        </ShellHostsProvider>
      </MemoryRouter>,
    );

  it("opens the class's menu and leads to its grade book", () => {
    chipAt("/apercu");
    fireEvent.click(screen.getByRole("button", { name: "4 B" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Voir les notes" }));
    expect(screen.queryByRole("menu")).toBeNull();
    screen.getByText("at /grades?classId=c1");
  });

  it("is a plain pill on the grades page, where its menu would offer nothing", () => {
    chipAt("/grades");
    expect(screen.queryByRole("button", { name: "4 B" })).toBeNull();
    screen.getByText("4 B");
  });
});
