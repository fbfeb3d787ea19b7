import { expect, it } from "vitest";

import { announcement, badgeText, pageTitle, unreadTotal } from "./navigation";

it.each([
  ["/grades", "Page Notes", "Notes"],
  ["/apercu", "Page Aperçu", "Aperçu"],
  ["/accessibility", "Page Accessibilité", "Accessibilité"],
  ["/settings", null, "Paramètres"],
  ["/inconnu", null, "Quorvane"],
])("%s announces %j under the title %j", (path, spoken, title) => {
  expect(announcement(path)).toBe(spoken);
  expect(pageTitle(path).title).toBe(title);
});

it.each([
  [0, null],
  [-3, null],
  [1, "1"],
  [99, "99"],
  [100, "99+"],
  [120, "99+"],
])("badge of %i", (count, text) => expect(badgeText(count)).toBe(text));

it.each([
  [{ items: [{ numberOfMessagesUnread: 2 }, {}, { numberOfMessagesUnread: 5 }] }, 7],
  [[{ numberOfMessagesUnread: 1 }, { numberOfMessagesUnread: 119 }], 120],
  [{ folders: [] }, 0],
  [null, 0],
])("unread total of %j", (list, total) => expect(unreadTotal(list)).toBe(total));
