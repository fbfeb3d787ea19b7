// The class and period last chosen, remembered per account in local storage. Values in the
// address win over these: pages read them only when the address names no selection.

export interface Selection {
  classId?: string;
  className?: string;
  period?: string;
}

const PREFIX = "quorvane_selection_";

function keyFor(account: string | null | undefined): string {
  return PREFIX + (account || "default");
}

export function readSelection(account: string | null | undefined, storage: Storage = localStorage): Selection {
  try {
    const value = JSON.parse(storage.getItem(keyFor(account)) ?? "{}");
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Selection) : {};
  } catch {
    return {};
  }
}

export function writeSelection(
  account: string | null | undefined,
  fields: Selection,
  storage: Storage = localStorage,
): void {
  storage.setItem(keyFor(account), JSON.stringify({ ...readSelection(account, storage), ...fields }));
}

// Address parameters first, remembered values for what the address leaves out.
export function pickSelection(params: URLSearchParams, remembered: Selection): Selection {
  const fromUrl: Selection = {};
  const classId = params.get("classId");
  const className = params.get("class");
  const period = params.get("period");
  if (classId || className) {
    if (classId) fromUrl.classId = classId;
    if (className) fromUrl.className = className;
    return { ...fromUrl, ...(period ? { period } : remembered.period ? { period: remembered.period } : {}) };
  }
  return { ...remembered, ...(period ? { period } : {}) };
}
