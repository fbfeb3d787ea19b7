import { describe, expect, it, vi } from "vitest";

import { deferred } from "./deferred";
import { ListsCache } from "./listsCache";
import { pickSelection, readSelection, writeSelection } from "./selectionMemory";

describe("lists cache", () => {
  it("shares one request between readers and keeps its answer", async () => {
    const answer = deferred<{ id: string; name: string; kind: number }[]>();
    const load = vi.fn(() => answer.promise);
    const cache = new ListsCache(load, async () => []);
    cache.use("profile-a", "t");
    const first = cache.readClasses();
    const second = cache.readClasses();
    answer.resolve([{ id: "1", name: "4A", kind: 1 }]);
    expect(await first).toEqual(await second);
    await cache.readClasses();
    expect(load).toHaveBeenCalledTimes(1);
    expect(cache.cached().classes).toHaveLength(1);
  });

  it("caches no failure and lets the next reader try again", async () => {
    const load = vi.fn().mockRejectedValueOnce({ name: "Error", message: "x" }).mockResolvedValueOnce([]);
    const cache = new ListsCache(load, async () => []);
    cache.use("a");
    await expect(cache.readClasses()).rejects.toMatchObject({ message: "x" });
    await expect(cache.readClasses()).resolves.toEqual([]);
  });

  it("forgets one account's lists when another becomes active, even mid-request", async () => {
    const schoolA = deferred<{ id: string; name: string; kind: number }[]>();
    const load = vi
      .fn()
      .mockReturnValueOnce(schoolA.promise)
      .mockResolvedValueOnce([{ id: "b", name: "B1", kind: 1 }]);
    const cache = new ListsCache(load, async () => []);
    cache.use("profile-a");
    const late = cache.readClasses();
    cache.use("profile-b");
    schoolA.resolve([{ id: "a", name: "A1", kind: 1 }]);
    await late;
    expect(cache.cached().classes).toBeNull();
    expect(await cache.readClasses()).toEqual([{ id: "b", name: "B1", kind: 1 }]);
  });

  it("drops the lists when the session token changes, not when it is left out", async () => {
    const load = vi.fn(async () => []);
    const cache = new ListsCache(load, async () => []);
    cache.use("a", "t1");
    await cache.readClasses();
    cache.use("a");
    await cache.readClasses();
    cache.use("a", "t2");
    await cache.readClasses();
    expect(load).toHaveBeenCalledTimes(2);
  });
});

describe("selection memory", () => {
  it("merges writes per account and reads an unreadable record as empty", () => {
    localStorage.clear();
    writeSelection("p1", { classId: "c1", className: "4A" });
    writeSelection("p1", { period: "Trimestre 2" });
    writeSelection("p2", { classId: "z" });
    expect(readSelection("p1")).toEqual({ classId: "c1", className: "4A", period: "Trimestre 2" });
    expect(readSelection("p2")).toEqual({ classId: "z" });
    localStorage.setItem("quorvane_selection_p3", "{pas du json");
    expect(readSelection("p3")).toEqual({});
    expect(readSelection(null)).toEqual({});
  });

  it.each([
    ["classId=c9", { classId: "c9", period: "T1" }],
    ["class=3B&period=T2", { className: "3B", period: "T2" }],
    ["", { classId: "c1", className: "4A", period: "T1" }],
    ["period=T3", { classId: "c1", className: "4A", period: "T3" }],
  ])("the address %j wins over what was remembered", (query, expected) => {
    expect(pickSelection(new URLSearchParams(query), { classId: "c1", className: "4A", period: "T1" })).toEqual(expected);
  });
});
