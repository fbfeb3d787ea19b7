import { Check, LoaderCircle } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { describeError } from "../../assistant/wording";
import { createDiscussion, fetchRecipients, type DiscussionRecipient } from "../../host/commands";
import { Dialog } from "../shared/Dialog";
import shared from "../shared/shared.module.css";
import { useShellHosts, type ComposeOptions } from "../shell/hosts";
import { classNames, filterRecipients, matchRecipient, RECIPIENT_TABS, recipientTabs, sameRecipient } from "./messages";
import styles from "./composer.module.css";

// One opening of the composer: a fresh instance every time, so nothing carries over.
export function ComposerHost() {
  const { compose, closeCompose } = useShellHosts();
  const [opening, setOpening] = useState(0);
  const last = useRef(compose);
  if (compose !== last.current) {
    last.current = compose;
    if (compose) setOpening((n) => n + 1);
  }
  return (
    <Dialog open={!!compose} onClose={closeCompose} title="Nouvelle discussion" size="large">
      {compose && <Composer key={opening} options={compose} onClose={closeCompose} />}
    </Dialog>
  );
}

const tabLabel = (kind: number) => RECIPIENT_TABS.find((t) => t.kind === kind)?.label ?? "";

function Composer({ options, onClose }: { options: ComposeOptions; onClose(): void }) {
  const direct = options.directRecipient;
  const [step, setStep] = useState<1 | 2>(direct ? 2 : 1);
  const [selected, setSelected] = useState<DiscussionRecipient[]>([]);
  const [lists, setLists] = useState<Record<number, DiscussionRecipient[]>>({});
  const [tabs, setTabs] = useState<number[]>([]);
  const [tab, setTab] = useState(direct?.kind ?? 3);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState("");
  const [classFilter, setClassFilter] = useState("");
  const [details, setDetails] = useState<string | null>(null);
  const [subject, setSubject] = useState("");
  const [text, setText] = useState("");
  const [error, setError] = useState("");
  const [sending, setSending] = useState(false);
  // Whether the direct recipient could be named by id; until then "Envoyer" waits.
  const [resolving, setResolving] = useState(!!direct);
  const listRef = useRef<HTMLUListElement>(null);

  useEffect(() => {
    let live = true;
    const safe = (kind: number) => fetchRecipients(kind).catch(() => [] as DiscussionRecipient[]);
    if (direct) {
      safe(direct.kind).then((list) => {
        if (!live) return;
        setLists({ [direct.kind]: list });
        setTabs([direct.kind]);
        setLoading(false);
        setResolving(false);
        const found = matchRecipient(list, direct.name, direct.className);
        if (found.length === 1) setSelected(found);
        else {
          // Several people (or nobody) go by that name: the teacher chooses.
          setStep(1);
          setSearch(direct.name);
        }
      });
    } else {
      Promise.all(RECIPIENT_TABS.map((t) => safe(t.kind))).then((results) => {
        if (!live) return;
        const all = Object.fromEntries(RECIPIENT_TABS.map((t, i) => [t.kind, results[i]]));
        const choice = recipientTabs(all);
        setLists(all);
        setTabs(choice.tabs);
        setTab(choice.active);
        setLoading(false);
      });
    }
    return () => {
      live = false;
    };
  }, [direct]);

  const changeTab = (kind: number) => {
    setTab(kind);
    setDetails(null);
    setClassFilter("");
    if (lists[kind]) return;
    setLoading(true);
    fetchRecipients(kind)
      .catch(() => [] as DiscussionRecipient[])
      .then((list) => {
        setLists((all) => ({ ...all, [kind]: list }));
        setLoading(false);
      });
  };

  const toggle = (r: DiscussionRecipient) =>
    setSelected((list) => (list.some((s) => sameRecipient(s, r)) ? list.filter((s) => !sameRecipient(s, r)) : [...list, r]));

  const send = async () => {
    if (!subject.trim() || !text.trim() || selected.length === 0) return;
    setSending(true);
    setError("");
    try {
      await createDiscussion(
        subject.trim(),
        text.trim(),
        selected.map((r) => ({ id: r.id, kind: r.kind, name: r.name })),
      );
      onClose();
    } catch (failure) {
      setError(describeError(failure).message || "Erreur lors de l'envoi");
      setSending(false);
    }
  };

  const current = lists[tab] ?? [];
  const shown = filterRecipients(current, tab, search, classFilter);
  const classes = tab === 4 ? classNames(current) : [];

  return (
    <div className={styles.composer}>
      {!direct && (
        <ol className={styles.steps}>
          <li className={styles.stepOn} aria-current={step === 1 ? "step" : undefined}>
            <span className={styles.mark}>{step === 2 ? <Check aria-label="fait" size={14} /> : "1"}</span>
            Destinataires
          </li>
          <li className={step === 2 ? styles.stepOn : ""} aria-current={step === 2 ? "step" : undefined}>
            <span className={styles.mark}>2</span>
            Message
          </li>
        </ol>
      )}
      {step === 1 ? (
        <>
          {selected.length > 0 && (
            <ul className={styles.chips} aria-label="Destinataires choisis">
              {selected.map((r) => (
                <li key={`${r.kind}-${r.id}`}>
                  {r.name}
                  <button type="button" aria-label={`Retirer ${r.name}`} onClick={() => toggle(r)}>
                    ×
                  </button>
                </li>
              ))}
            </ul>
          )}
          {tabs.length >= 2 && (
            <div className={styles.tabs} role="group" aria-label="Type de destinataire">
              {tabs.map((k) => (
                <button key={k} type="button" aria-pressed={k === tab} className={k === tab ? styles.tabOn : ""} onClick={() => changeTab(k)}>
                  {tabLabel(k)}
                </button>
              ))}
            </div>
          )}
          <div className={styles.filters}>
            {classes.length > 0 && (
              <select
                aria-label="Classe"
                className={shared.select}
                value={classFilter}
                onChange={(e) => {
                  setClassFilter(e.target.value);
                  listRef.current?.scrollTo?.({ top: 0 });
                }}
              >
                <option value="">Toutes les classes</option>
                {classes.map((c) => (
                  <option key={c}>{c}</option>
                ))}
              </select>
            )}
            <input
              type="search"
              className={shared.select}
              aria-label="Rechercher un destinataire"
              placeholder="Rechercher..."
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          {loading ? (
            <p className={styles.center} data-loading="">
              <LoaderCircle aria-label="Chargement..." className="spin" size={20} />
            </p>
          ) : shown.length === 0 ? (
            <p className={styles.center}>Aucun destinataire trouvé</p>
          ) : (
            <ul ref={listRef} className={styles.people} aria-label={tabLabel(tab)}>
              {shown.map((r) => {
                const on = selected.some((s) => sameRecipient(s, r));
                const key = `${r.kind}-${r.id}`;
                const more = [(r.subjects ?? []).map((s) => s.name).filter(Boolean).join(", "), r.function?.name ?? ""].filter(Boolean);
                return (
                  <li key={key}>
                    <div className={styles.person}>
                      <label className={on ? styles.personOn : ""}>
                        <input type="checkbox" checked={on} onChange={() => toggle(r)} />
                        <span>{r.name}</span>
                        {r.className && <span className={styles.muted}>{r.className}</span>}
                      </label>
                      {more.length > 0 && (
                        <button
                          type="button"
                          className={shared.linkButton}
                          aria-expanded={details === key}
                          aria-label={`Détails ${r.name}`}
                          onClick={() => setDetails(details === key ? null : key)}
                        >
                          Détails
                        </button>
                      )}
                    </div>
                    {details === key && <p className={styles.details}>{more.join(" · ")}</p>}
                  </li>
                );
              })}
            </ul>
          )}
          <footer className={styles.footer}>
            <button type="button" className={shared.secondaryButton} onClick={onClose}>
              Annuler
            </button>
            <button type="button" className={shared.primaryButton} disabled={selected.length === 0} onClick={() => setStep(2)}>
              Suivant
            </button>
          </footer>
        </>
      ) : (
        <>
          <p className={styles.to}>
            <strong>À :</strong> {selected.map((r) => r.name).join(", ") || direct?.name}
          </p>
          <input
            className={shared.select}
            aria-label="Objet"
            placeholder="Objet"
            value={subject}
            autoFocus
            onChange={(e) => setSubject(e.target.value)}
          />
          <textarea
            className={`${shared.select} ${styles.text}`}
            aria-label="Votre message"
            placeholder="Votre message..."
            rows={8}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          {error && (
            <p className={styles.error} role="alert">
              {error}
            </p>
          )}
          <footer className={styles.footer}>
            {direct ? (
              <button type="button" className={shared.secondaryButton} onClick={onClose}>
                Annuler
              </button>
            ) : (
              <button type="button" className={shared.secondaryButton} onClick={() => setStep(1)}>
                Retour
              </button>
            )}
            <button
              type="button"
              className={shared.primaryButton}
              disabled={!subject.trim() || !text.trim() || sending || resolving || selected.length === 0}
              onClick={() => void send()}
            >
              {sending && <LoaderCircle aria-hidden className="spin" size={16} />}
              Envoyer
            </button>
          </footer>
        </>
      )}
    </div>
  );
}
