import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { useLocation, useNavigate, useSearchParams } from "react-router";

import { useShellHosts } from "../shell/hosts";
import { subjectColour } from "./colours";
import { menuItems, placeMenu, type EntityKind } from "./entityMenu";
import styles from "./shared.module.css";

interface EntityLinkProps {
  kind: EntityKind;
  name: string;
  className?: string;
  classId?: string;
  label?: string;
  // Drawn as a class chip: a pill in the subject colour of the key (the name by default).
  chip?: { colourKey?: string; small?: boolean };
}

// A person's or class's name that opens a menu of what can be done with it.
export function EntityLink({ kind, name, className, classId, label, chip }: EntityLinkProps) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const hosts = useShellHosts();
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState({ left: 0, top: 0 });
  const nameRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const items = menuItems({ kind, name, className, classId }, pathname);

  const place = (width: number, height: number) => {
    const box = nameRef.current?.getBoundingClientRect();
    if (box) setPosition(placeMenu(box, { width, height }, { width: window.innerWidth, height: window.innerHeight }));
  };

  useLayoutEffect(() => {
    if (!open || !menuRef.current) return;
    place(menuRef.current.offsetWidth, menuRef.current.offsetHeight);
    menuRef.current.querySelector<HTMLElement>("button")?.focus();
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const onPress = (event: globalThis.MouseEvent) => {
      const target = event.target as Node;
      if (!menuRef.current?.contains(target) && !nameRef.current?.contains(target)) close();
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") {
        event.stopPropagation();
        close();
        nameRef.current?.focus();
      }
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey, true);
    window.addEventListener("scroll", close, true);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey, true);
      window.removeEventListener("scroll", close, true);
    };
  }, [open]);

  const chipColour = chip ? subjectColour(chip.colourKey ?? name) : null;
  const look = chip
    ? { className: `${styles.chip} ${chip.small ? styles.chipSmall : ""}`, style: { background: chipColour!.background, color: chipColour!.text } }
    : kind === "class"
      ? { className: styles.entityClass, style: { color: subjectColour(name).text } }
      : { className: styles.entityLink, style: undefined };

  if (items.length === 0)
    return chip ? (
      <span className={look.className} style={look.style}>
        {label ?? name}
      </span>
    ) : (
      <span>{label ?? name}</span>
    );

  const toggle = (event: MouseEvent | KeyboardEvent) => {
    event.stopPropagation();
    if (!open) place(220, 120);
    setOpen(!open);
  };
  const choose = (action: (typeof items)[number]["action"]) => {
    setOpen(false);
    if (action.type === "navigate") navigate(action.to);
    else if (action.type === "evolution")
      hosts.openStudentStats({
        student: name,
        className: className ?? "",
        classId: classId ?? "",
        ...(pathname === "/grades" && params.get("service") ? { service: params.get("service")! } : {}),
      });
    else hosts.openCompose({ directRecipient: { name, kind: action.recipientKind, ...(className ? { className } : {}) } });
  };

  return (
    <>
      <button
        ref={nameRef}
        type="button"
        className={`${look.className} ${chip ? styles.chipButton : ""}`}
        style={look.style}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        {label ?? name}
      </button>
      {open &&
        createPortal(
          <div
            ref={menuRef}
            role="menu"
            aria-label={name}
            data-entity-popup=""
            className={styles.entityMenu}
            style={{ left: position.left, top: position.top }}
            onMouseDown={(e) => e.stopPropagation()}
            onKeyDown={(e) => {
              if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
              e.preventDefault();
              const buttons = [...(menuRef.current?.querySelectorAll<HTMLElement>("button") ?? [])];
              const at = buttons.indexOf(document.activeElement as HTMLElement);
              buttons[(at + (e.key === "ArrowDown" ? 1 : buttons.length - 1)) % buttons.length]?.focus();
            }}
          >
            {items.map((item) => (
              <button key={item.label} type="button" role="menuitem" onClick={() => choose(item.action)}>
                {item.label}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}

// A class or group name as a pill in its subject colour, opening the class's menu. Inside a link
// (a row that already leads somewhere) it stays a plain pill: a control cannot sit in a link.
export function ClassChip({
  name,
  colourKey,
  classId,
  small,
  plain,
}: {
  name: string;
  colourKey?: string;
  classId?: string;
  small?: boolean;
  plain?: boolean;
}) {
  if (plain) {
    const colour = subjectColour(colourKey ?? name);
    return (
      <span className={`${styles.chip} ${small ? styles.chipSmall : ""}`} style={{ background: colour.background, color: colour.text }}>
        {name}
      </span>
    );
  }
  return <EntityLink kind="class" name={name} classId={classId} chip={{ colourKey, small }} />;
}
