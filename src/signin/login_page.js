// The login-page script of the ENT sign-in window. It runs in every page of that window, in a
// script world of its own: the page's scripts see neither this code, nor its data, nor its channel
// to the program. It records what the teacher submits or clicks, replays recorded steps (which the
// program hands out one at a time, only to a page of the origin they were recorded on), submits
// SAML relay forms that got stuck, and says when the hidden window must be shown.
//
// The text is a function expression; the program calls it with the parameters
//   { pronoteUrl, pronoteDomain, replay }   (replay: whether recorded steps exist)
// and a host object whose call(command, args) returns a promise of the command's answer.
(function (params, host) {
  "use strict";

  const SHOW_DELAY_MS = 1500;
  const FALLBACK_SHOW_MS = 8000;
  const SUBMIT_DELAY_MS = 100;
  const CLICK_GAP_MS = 150;
  const RELAY_FALLBACK_MS = 3000;
  const LATE_RELAY_WATCH_MS = 15000;
  const RECHECK_EVERY_MS = 2000;
  const RECHECKS = 5;
  const SKIPPED_TYPES = ["submit", "reset", "hidden", "image"];

  function call(command, args) {
    try {
      return Promise.resolve(host.call(command, args || {})).catch(function () {
        return null;
      });
    } catch (e) {
      return Promise.resolve(null);
    }
  }

  // Addresses are logged without their query and fragment: a ticket or a token rides there.
  function bare(address) {
    try {
      const u = new URL(address, location.href);
      return u.origin + u.pathname;
    } catch (e) {
      return "(invalid)";
    }
  }

  function log(message) {
    try {
      console.log("[CAS init] " + message);
    } catch (e) {
      /* no console */
    }
    call("cas_webview_log", { message: message });
  }

  function showWindow() {
    log("Showing CAS WebView for user interaction.");
    call("show_cas_webview", {});
  }

  function typeOf(el) {
    return (el.getAttribute("type") || "").toLowerCase();
  }

  function controls(form) {
    return Array.prototype.slice.call(form.querySelectorAll("input, select, textarea"));
  }

  function visibleFieldCount(form) {
    return controls(form).filter(function (el) {
      return SKIPPED_TYPES.indexOf(typeOf(el)) < 0;
    }).length;
  }

  function isLoginForm(form) {
    return visibleFieldCount(form) > 0;
  }

  function captureFields(form) {
    const fields = [];
    controls(form).forEach(function (el, index) {
      const type = typeOf(el);
      const name = el.getAttribute("name");
      if (SKIPPED_TYPES.indexOf(type) >= 0 || !name) return;
      const tag = el.tagName.toUpperCase();
      const field = { name: name, tagName: tag, index: index };
      if (tag === "INPUT" && type === "radio") {
        if (!el.checked) return;
        field.type = "radio";
        field.value = el.value;
        field.checked = true;
      } else if (tag === "INPUT" && type === "checkbox") {
        field.type = "checkbox";
        field.value = el.checked ? "true" : "false";
        field.checked = el.checked;
      } else if (tag === "SELECT") {
        field.type = "select";
        field.value = el.value;
      } else {
        field.type = tag === "TEXTAREA" ? "text" : type || "text";
        field.value = el.value;
      }
      fields.push(field);
    });
    return fields;
  }

  function signatureOf(fields) {
    const names = [];
    fields.forEach(function (f) {
      if (names.indexOf(f.name) < 0) names.push(f.name);
    });
    names.sort(function (a, b) {
      return a < b ? -1 : a > b ? 1 : 0;
    });
    return names.join("|");
  }

  function formSignature(form) {
    return signatureOf(captureFields(form));
  }

  function fire(el, name) {
    el.dispatchEvent(new Event(name, { bubbles: true }));
  }

  // Through the element class's own value setter, so that page scripts that track the value on
  // the element itself (React does) notice the change.
  function setValue(el, value) {
    const proto =
      el.tagName === "SELECT"
        ? HTMLSelectElement.prototype
        : el.tagName === "TEXTAREA"
          ? HTMLTextAreaElement.prototype
          : HTMLInputElement.prototype;
    const descriptor = Object.getOwnPropertyDescriptor(proto, "value");
    if (descriptor && descriptor.set) descriptor.set.call(el, value);
    else el.value = value;
    fire(el, "input");
    fire(el, "change");
  }

  function fill(el, field) {
    const type = typeOf(el);
    if (el.tagName === "INPUT" && type === "checkbox") {
      const wanted = field.value === "true";
      if (el.checked !== wanted) {
        el.checked = wanted;
        fire(el, "change");
      }
    } else if (el.tagName === "INPUT" && type === "radio") {
      el.checked = true;
      fire(el, "change");
    } else {
      setValue(el, field.value == null ? "" : String(field.value));
    }
  }

  function findElement(form, field) {
    const named = controls(form).filter(function (el) {
      return el.getAttribute("name") === field.name;
    });
    if (field.type === "radio") {
      return (
        named.find(function (el) {
          return typeOf(el) === "radio" && el.value === field.value;
        }) || null
      );
    }
    return named[0] || null;
  }

  function submitButton(form, withUntyped) {
    const buttons = Array.prototype.slice.call(form.querySelectorAll("button, input"));
    return (
      buttons.find(function (el) {
        const type = typeOf(el);
        if (el.tagName === "BUTTON") return type === "submit" || (withUntyped && !el.hasAttribute("type"));
        return type === "submit";
      }) || null
    );
  }

  const nativeSubmit = HTMLFormElement.prototype.submit;

  // ---- Form replay ----------------------------------------------------------------------------

  // Asks the program, form by form, for the recorded step of this page; fills and schedules the
  // submission of the first one it gets. Resolves to true when a submission was scheduled.
  async function tryFormReplay(forms) {
    if (!params.replay || forms.length === 0) return false;
    for (const form of forms) {
      const signature = formSignature(form);
      if (!signature) continue;
      const answer = await call("cas_replay_step", { url: location.href, signature: signature });
      if (!answer) continue;
      if (answer.repeated) {
        log("Replay already done for sig=" + signature + " — the ENT showed the form again");
        return false;
      }
      const step = answer.step;
      if (!step || !Array.isArray(step.fields)) continue;
      log("Replaying form: sig=" + signature + ", fields=" + step.fields.length);
      let missing = false;
      step.fields.forEach(function (field) {
        const el = findElement(form, field);
        if (!el) {
          log("Field not found: " + field.name);
          missing = true;
          return;
        }
        fill(el, field);
      });
      if (missing) {
        call("cas_replay_failed", { reason: "Missing fields for sig: " + signature });
        return false;
      }
      setTimeout(function () {
        const button = submitButton(form, false);
        if (button) {
          log("Auto-submitting form via click");
          button.click();
        } else {
          log("Auto-submitting via form.submit()");
          nativeSubmit.call(form);
        }
      }, SUBMIT_DELAY_MS);
      return true;
    }
    return false;
  }

  // ---- Click replay ---------------------------------------------------------------------------

  function rendered(el) {
    return el.offsetParent !== null || el.getClientRects().length > 0;
  }

  function clickTarget(text) {
    const all = Array.prototype.slice
      .call(
        document.querySelectorAll(
          'a, button, [role="button"], input[type="button"], input[type="submit"]',
        ),
      )
      .filter(rendered);
    const label = function (el) {
      return ((el.tagName === "INPUT" ? el.value : el.textContent) || "").trim();
    };
    return (
      all.find(function (el) {
        return label(el) === text;
      }) ||
      all.find(function (el) {
        const t = label(el);
        return t !== "" && t.indexOf(text) >= 0;
      }) ||
      null
    );
  }

  async function tryClickReplay() {
    if (!params.replay) return false;
    const clicks = await call("cas_replay_clicks", { url: location.href });
    if (!Array.isArray(clicks) || clicks.length === 0) return false;
    if (
      !clicks.some(function (step) {
        return clickTarget(step.clickText);
      })
    )
      return false;
    let i = 0;
    (function next() {
      while (i < clicks.length) {
        const step = clicks[i++];
        const target = clickTarget(step.clickText);
        if (!target) continue;
        log('Replaying click: "' + step.clickText + '"');
        target.click();
        setTimeout(next, CLICK_GAP_MS);
        return;
      }
    })();
    return true;
  }

  // ---- Recording ------------------------------------------------------------------------------

  function attachFormRecording(forms) {
    log("Attaching recording to " + forms.length + " form(s)");
    forms.forEach(function (form) {
      form.addEventListener("submit", function () {
        const fields = captureFields(form);
        const signature = signatureOf(fields);
        if (!signature || fields.length === 0) return;
        call("cas_form_captured", {
          step: {
            type: "form",
            url: location.href,
            fields: fields,
            formAction: form.getAttribute("action") || "",
            signature: signature,
          },
        });
      });
    });
  }

  function attachClickRecording() {
    log("Attaching click recording");
    document.addEventListener(
      "click",
      function (event) {
        const start = event.target instanceof Element ? event.target : null;
        const el = start && start.closest('a, button, [role="button"], input[type="button"]');
        if (!el) return;
        const form = el.closest("form");
        if (form && isLoginForm(form)) return;
        const text = ((el.tagName === "INPUT" ? el.value : el.textContent) || "").trim();
        if (!text || text.length > 100) return;
        call("cas_form_captured", {
          step: {
            type: "click",
            url: location.href,
            signature: "click:" + text.slice(0, 50),
            clickText: text,
            clickTag: el.tagName.toUpperCase(),
            clickHref: el.getAttribute("href") || "",
          },
        });
      },
      true,
    );
  }

  // ---- SAML relay -----------------------------------------------------------------------------

  function relayForms() {
    return Array.prototype.slice.call(document.forms).filter(function (form) {
      return form.querySelector('input[type="hidden" i]') && visibleFieldCount(form) === 0;
    });
  }

  function trySamlRelay() {
    const forms = relayForms();
    if (forms.length === 0) return false;
    if (forms.length > 1) {
      log(
        "Multiple hidden-only forms (" +
          forms.length +
          ") — likely a choice page (wayf), skipping auto-submit",
      );
      return false;
    }
    const form = forms[0];
    const inline = Array.prototype.slice.call(document.querySelectorAll("script:not([src])"));
    if (
      inline.some(function (s) {
        return (s.textContent || "").indexOf(".submit(") >= 0;
      })
    ) {
      log("SAML form: inline script contains .submit() — page already auto-submitted, skipping");
      return true;
    }
    let leaving = false;
    let submitted = false;
    const onLeave = function () {
      leaving = true;
    };
    window.addEventListener("beforeunload", onLeave);
    window.addEventListener("pagehide", onLeave);
    // Only this world's view of the form is wrapped; the page's own call of submit() is seen
    // through the submit event it does not fire, so the address check below covers it.
    form.submit = function () {
      log("Detected programmatic form.submit() — marking as already submitted");
      submitted = true;
      return nativeSubmit.call(form);
    };
    form.addEventListener("submit", function () {
      submitted = true;
    });
    const address = location.href;
    log("SAML form: no prior submit detected, will fallback-submit in 3s if needed");
    setTimeout(function () {
      window.removeEventListener("beforeunload", onLeave);
      window.removeEventListener("pagehide", onLeave);
      const moved = location.href !== address;
      if (leaving || submitted || moved) {
        log(
          "SAML fallback: already handled (navigating=" +
            leaving +
            ", submitted=" +
            submitted +
            ", urlChanged=" +
            moved +
            ") — skipping",
        );
        return;
      }
      log("SAML fallback: submitting form (no prior submission after 3s)");
      const button = submitButton(form, true);
      if (button) button.click();
      else nativeSubmit.call(form);
    }, RELAY_FALLBACK_MS);
    return true;
  }

  function watchLateRelays() {
    log("Watching for late SAML forms (MutationObserver + 2s re-checks)");
    let done = false;
    const observer = new MutationObserver(function () {
      if (done) return;
      if (trySamlRelay()) {
        log("Late SAML form detected via MutationObserver — submitted");
        done = true;
        observer.disconnect();
      }
    });
    observer.observe(document.body || document.documentElement, { childList: true, subtree: true });
    setTimeout(function () {
      observer.disconnect();
    }, LATE_RELAY_WATCH_MS);
    let n = 0;
    const timer = setInterval(function () {
      n += 1;
      if (done || n > RECHECKS) {
        clearInterval(timer);
        return;
      }
      log("Re-check #" + n + ": scanning for SAML forms...");
      if (trySamlRelay()) {
        log("Late SAML form found on re-check #" + n + " — submitted");
        done = true;
        observer.disconnect();
        clearInterval(timer);
        return;
      }
      log(
        "Re-check #" +
          n +
          ": forms=" +
          document.forms.length +
          " buttons=" +
          document.querySelectorAll('button, input[type="submit" i]').length +
          " url=" +
          bare(location.href),
      );
    }, RECHECK_EVERY_MS);
  }

  // ---- Diagnostics ----------------------------------------------------------------------------

  function diagnostic() {
    const forms = Array.prototype.slice.call(document.forms);
    const buttons = Array.prototype.slice.call(
      document.querySelectorAll(
        'button, input[type="submit" i], input[type="button" i], [role="button"]',
      ),
    );
    let line =
      "DIAG url=" +
      bare(location.href) +
      " | forms=" +
      forms.length +
      " | buttons=" +
      buttons.length +
      " | links=" +
      document.querySelectorAll("a[href]").length +
      " | iframes=" +
      document.querySelectorAll("iframe").length +
      " | metaRefresh=" +
      document.querySelectorAll('meta[http-equiv="refresh" i]').length;
    forms.forEach(function (form, i) {
      const action = form.getAttribute("action");
      line +=
        " | form[" +
        i +
        "]: method=" +
        (form.getAttribute("method") || "GET").toUpperCase() +
        " action=" +
        (action ? bare(action).slice(0, 80) : "(none)") +
        " hiddens=" +
        form.querySelectorAll('input[type="hidden" i]').length +
        " visible=" +
        visibleFieldCount(form);
    });
    const texts = buttons
      .slice(0, 5)
      .map(function (b) {
        return ((b.tagName === "INPUT" ? b.value : b.textContent) || "").trim().slice(0, 30);
      })
      .filter(function (t) {
        return t !== "";
      });
    if (texts.length > 0) line += " | btnTexts=[" + texts.join(", ") + "]";
    line += " | title=" + (document.title ? document.title.slice(0, 50) : "(empty)");
    const body = document.body ? document.body.innerText || document.body.textContent || "" : "";
    line += " | bodyPreview=" + body.replace(/\s+/g, " ").slice(0, 200);
    return line;
  }

  // ---- Pages ----------------------------------------------------------------------------------

  function isPronotePage() {
    if (location.pathname.indexOf("professeur.html") < 0) return false;
    const domain = (params.pronoteDomain || "").replace(/^\*\./, "").toLowerCase();
    const host = location.hostname.toLowerCase();
    if (domain && (host === domain || host.endsWith("." + domain))) return true;
    try {
      const base = new URL(params.pronoteUrl);
      return base.origin === location.origin && location.pathname.startsWith(base.pathname);
    } catch (e) {
      return false;
    }
  }

  function pronotePage() {
    const query = new URLSearchParams(location.search);
    log("Pronote page. identifiant:" + query.has("identifiant") + " ticket:" + query.has("ticket"));
    // The page's start function is trapped by a small hook in the page's own world, which holds
    // nothing secret: it tells this script what the start data looked like.
    document.addEventListener("brivel-start", function (event) {
      let data = null;
      try {
        data = JSON.parse(event.detail);
      } catch (e) {
        return;
      }
      if (!data || typeof data !== "object") return;
      log("Start() called: " + JSON.stringify(data.summary));
      if (data.cas) {
        log("CAS session captured!");
        call("cas_session_captured", {});
      } else {
        log("Non-CAS Start(), passing through");
      }
    });
  }

  async function entPage() {
    const forms = Array.prototype.slice.call(document.forms);
    const hasLogin = forms.some(isLoginForm);
    log("ENT page: forms=" + forms.length + ", hasLoginFields=" + hasLogin);
    log(diagnostic());
    if (hasLogin) {
      if (await tryFormReplay(forms)) {
        setTimeout(function () {
          log("Form replay timeout — showing WebView as fallback.");
          showWindow();
        }, FALLBACK_SHOW_MS);
        return;
      }
      attachFormRecording(forms);
      attachClickRecording();
      setTimeout(showWindow, SHOW_DELAY_MS);
      return;
    }
    if (trySamlRelay()) {
      log("SAML form auto-submitted.");
      setTimeout(showWindow, FALLBACK_SHOW_MS);
      return;
    }
    if (await tryClickReplay()) {
      log("Click replay in progress — keeping hidden.");
      setTimeout(function () {
        log("Click replay timeout — showing WebView as fallback.");
        showWindow();
      }, FALLBACK_SHOW_MS);
      return;
    }
    watchLateRelays();
    attachClickRecording();
    setTimeout(showWindow, SHOW_DELAY_MS);
  }

  log("Page loaded: " + bare(location.href));
  if (isPronotePage()) {
    pronotePage();
  } else if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", entPage);
  } else {
    entPage();
  }
})
