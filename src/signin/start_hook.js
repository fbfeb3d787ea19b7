// Runs in the page's own world of the ENT sign-in window, on the Pronote teacher page only. It
// holds nothing secret: it keeps the page's start function from opening, in this window, a
// session that came from the ENT (the program opens its own from the page), and tells the
// sign-in script what the start data looked like.
(function () {
  "use strict";
  if (location.pathname.indexOf("professeur.html") < 0) return;
  let pageStart = null;
  function wrapper(data) {
    const d = data && typeof data === "object" ? data : {};
    const e = d.e;
    const cas = typeof e === "string" && e !== "" && d.g === 3;
    const summary = {
      h: d.h,
      a: d.a,
      e: typeof e === "string" ? e.slice(0, 10) + "..." : e,
      f: d.f ? "(yes)" : "(no)",
      g: d.g,
    };
    document.dispatchEvent(
      new CustomEvent("brivel-start", { detail: JSON.stringify({ summary: summary, cas: cas }) }),
    );
    if (cas) return undefined;
    return typeof pageStart === "function" ? pageStart.apply(this, arguments) : undefined;
  }
  Object.defineProperty(window, "Start", {
    configurable: false,
    get: function () {
      return wrapper;
    },
    set: function (fn) {
      pageStart = fn;
    },
  });
})();
