import { ArrowLeft, Mail, MailOpen, MessageSquare, Plus, Send, User } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";

import { useUnread } from "../../app/unread";
import { describeError } from "../../assistant/wording";
import { fetchDiscussionMessages, fetchDiscussionsList, sendDiscussionMessage, type DiscussionItem } from "../../host/commands";
import { ErrorBox, Loading } from "../shared/feedback";
import { RichText } from "../shared/RichText";
import { readSchoolNow } from "../shared/schoolClock";
import shared from "../shared/shared.module.css";
import { useToasts } from "../shared/toasts";
import { useShellHosts } from "../shell/hosts";
import { countText, discussionId, discussionItems, listDate, messageDate, schoolDateTime, threadMessages, type ThreadMessage } from "./messages";
import styles from "./messages.module.css";

export default function MessagesPage() {
  const [items, setItems] = useState<DiscussionItem[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [open, setOpen] = useState<DiscussionItem | null>(null);
  const { decrementUnread } = useUnread();
  const { openCompose } = useShellHosts();

  useEffect(() => {
    let live = true;
    setLoadError(null);
    fetchDiscussionsList().then(
      (list) => live && setItems(discussionItems(list)),
      (failure) => live && setLoadError(describeError(failure).message || "Erreur de chargement"),
    );
    return () => {
      live = false;
    };
  }, [attempt]);

  const openDiscussion = (item: DiscussionItem) => {
    const unread = item.numberOfMessagesUnread ?? 0;
    if (unread > 0) {
      decrementUnread(unread);
      setItems((list) => list?.map((d) => (d === item ? { ...d, numberOfMessagesUnread: 0 } : d)) ?? list);
    }
    setOpen({ ...item, numberOfMessagesUnread: 0 });
  };

  if (open) return <Thread discussion={open} onBack={() => setOpen(null)} />;

  let body;
  if (!items && loadError) body = <ErrorBox message={loadError} onRetry={() => setAttempt((n) => n + 1)} />;
  else if (!items) body = <Loading text="Chargement des messages..." />;
  else if (items.length === 0)
    body = (
      <div className={styles.nothing}>
        <MessageSquare aria-hidden size={48} />
        <p>Aucune discussion</p>
      </div>
    );
  else
    body = (
      <ul className={styles.list}>
        {items.map((d, i) => (
          <li key={discussionId(d) || i}>
            <DiscussionCard item={d} onOpen={() => openDiscussion(d)} />
          </li>
        ))}
      </ul>
    );

  return (
    <div className={shared.screen}>
      <div className={styles.head}>
        <h1>Messages</h1>
        <button type="button" className={shared.primaryButton} onClick={() => openCompose()}>
          <Plus aria-hidden size={16} />
          Nouveau
        </button>
      </div>
      {body}
    </div>
  );
}

function Byline({ item }: { item: DiscussionItem }) {
  const date = listDate(item.date);
  return (
    <span className={styles.byline}>
      {item.creator ? (
        <span className={styles.person}>
          <User aria-hidden size={14} />
          {item.creator}
        </span>
      ) : item.recipientName ? (
        <span className={styles.to}>À {item.recipientName}</span>
      ) : null}
      {date && <span> · {date}</span>}
    </span>
  );
}

function DiscussionCard({ item, onOpen }: { item: DiscussionItem; onOpen(): void }) {
  const unread = (item.numberOfMessagesUnread ?? 0) > 0;
  const Icon = unread ? Mail : MailOpen;
  const count = countText(item.numberOfMessages);
  return (
    <button type="button" className={`${styles.card} ${unread ? styles.unread : ""}`} onClick={onOpen}>
      {/* The envelope's body is drawn over its flap: a solid fill would hide the flap, a tint keeps it. */}
      <Icon aria-hidden size={20} className={styles.cardIcon} fill={unread ? "currentColor" : "none"} fillOpacity={0.25} />
      <span className={styles.cardBody}>
        <span className={styles.subject}>{item.subject || "(Sans objet)"}</span>
        <span className={styles.meta}>
          {count && <span>{count}</span>}
          <Byline item={item} />
        </span>
      </span>
      {unread && (
        <span className={styles.pill}>
          {item.numberOfMessagesUnread}
          <span className="visually-hidden"> non lus</span>
        </span>
      )}
    </button>
  );
}

function Thread({ discussion, onBack }: { discussion: DiscussionItem; onBack(): void }) {
  const id = discussionId(discussion);
  const [messages, setMessages] = useState<ThreadMessage[] | null>(null);
  const [reply, setReply] = useState("");
  const [sending, setSending] = useState(false);
  const { showError } = useToasts();
  const end = useRef<HTMLDivElement>(null);
  const backRef = useRef<HTMLButtonElement>(null);

  const load = useCallback(
    () => fetchDiscussionMessages(id).then((thread) => setMessages(threadMessages(thread.sents))),
    [id],
  );

  useEffect(() => {
    backRef.current?.focus();
    load().catch(showError);
  }, [load, showError]);

  useLayoutEffect(() => {
    end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [messages]);

  const sendingRef = useRef(false);
  const send = async () => {
    const text = reply.trim();
    if (!text || sendingRef.current || !messages) return;
    sendingRef.current = true;
    setSending(true);
    const before = messages;
    setReply("");
    setMessages([...before, { author: "Moi", date: schoolDateTime(await readSchoolNow()), content: text }]);
    try {
      await sendDiscussionMessage(id, text);
      await load();
    } catch (failure) {
      setMessages(before);
      setReply(text);
      showError(failure);
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void send();
    }
  };

  return (
    <div className={`${shared.screen} ${styles.thread}`}>
      <div className={styles.threadHead}>
        <button ref={backRef} type="button" className={shared.iconButton} aria-label="Retour aux discussions" onClick={onBack}>
          <ArrowLeft aria-hidden size={18} />
        </button>
        <div>
          <h1>{discussion.subject || "(Sans objet)"}</h1>
          <Byline item={discussion} />
        </div>
      </div>
      {!messages ? (
        <Loading />
      ) : (
        <ol className={styles.messages} aria-label="Messages de la discussion">
          {messages.map((m, i) => (
            <li key={i} className={`${styles.message} ${m.author === "Moi" || !m.author ? styles.mine : ""}`}>
              <p className={styles.messageHead}>
                <strong>{m.author || "Moi"}</strong>
                <span>{messageDate(m.date)}</span>
              </p>
              {m.content.includes("<") ? (
                <RichText html={m.content} className={styles.content} />
              ) : (
                <p className={`${styles.content} ${styles.plain}`}>{m.content}</p>
              )}
            </li>
          ))}
        </ol>
      )}
      <div ref={end} />
      {messages && !discussion.closed && (
        <div className={styles.replyBox}>
          <textarea
            rows={1}
            aria-label="Répondre"
            placeholder="Répondre..."
            value={reply}
            onChange={(e) => setReply(e.target.value)}
            onKeyDown={onKey}
          />
          <button
            type="button"
            className={shared.primaryButton}
            aria-label="Envoyer la réponse"
            disabled={!reply.trim() || sending}
            onClick={() => void send()}
          >
            <Send aria-hidden size={16} />
          </button>
        </div>
      )}
    </div>
  );
}
