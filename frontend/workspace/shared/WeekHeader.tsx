import { CalendarDays, ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import type { PeriodSummary } from "../../host/commands";
import { addDays, monthTitle, mondayOf, sameDay, shortDate } from "./dates";
import { bandCorners, chipOf, highlightedChip, inWeek, monthGrid, periodChips } from "./weekPicker";
import styles from "./week.module.css";

interface WeekHeaderProps {
  monday: Date;
  today: Date;
  periods: PeriodSummary[];
  onPrevious(): void;
  onNext(): void;
  onToday(): void;
  onPick(monday: Date): void;
}

// Previous and next week, the week picker, the week's title and the way back to this week.
export function WeekHeader({ monday, today, periods, onPrevious, onNext, onToday, onPick }: WeekHeaderProps) {
  const [open, setOpen] = useState(false);
  const closedAt = useRef(0);
  const current = mondayOf(today).getTime() === monday.getTime();
  const close = () => {
    closedAt.current = Date.now();
    setOpen(false);
  };
  return (
    <div className={styles.header}>
      <button type="button" className={styles.navButton} aria-label="Semaine précédente" onClick={onPrevious}>
        <ChevronLeft aria-hidden size={18} />
      </button>
      <div className={styles.pickerAnchor}>
        <button
          type="button"
          className={`${styles.navButton} ${open ? styles.navActive : ""}`}
          aria-label="Choisir une semaine"
          title="Choisir une semaine"
          aria-expanded={open}
          onClick={() => {
            if (!open && Date.now() - closedAt.current < 200) return;
            if (open) close();
            else setOpen(true);
          }}
        >
          <CalendarDays aria-hidden size={18} />
        </button>
        {open && (
          <WeekPicker
            monday={monday}
            today={today}
            periods={periods}
            onClose={close}
            onPick={(m) => {
              close();
              onPick(m);
            }}
          />
        )}
      </div>
      <h1 className={styles.title}>
        Semaine du {shortDate(monday)} au {shortDate(addDays(monday, 4))}
      </h1>
      {!current && (
        <button type="button" className={styles.todayButton} onClick={onToday}>
          Aujourd'hui
        </button>
      )}
      <button type="button" className={styles.navButton} aria-label="Semaine suivante" onClick={onNext}>
        <ChevronRight aria-hidden size={18} />
      </button>
    </div>
  );
}

const INITIALS = ["L", "M", "M", "J", "V", "S", "D"];
const DAY_NAMES = ["lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"];

function WeekPicker(props: {
  monday: Date;
  today: Date;
  periods: PeriodSummary[];
  onClose(): void;
  onPick(monday: Date): void;
}) {
  const { monday, today, periods, onClose, onPick } = props;
  const [month, setMonth] = useState(new Date(monday.getFullYear(), monday.getMonth(), 1));
  const [hoverRow, setHoverRow] = useState<number | null>(null);
  const card = useRef<HTMLDivElement>(null);
  const chips = useMemo(() => periodChips(periods), [periods]);
  const grid = monthGrid(month);
  const lit = highlightedChip(chips, month);

  useEffect(() => {
    const onPress = (e: MouseEvent) => {
      if (!card.current?.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    card.current?.querySelector<HTMLElement>("[data-selected='true']")?.focus();
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [onClose]);

  // Under a button near the edge of the page, the card moves sideways to stay whole.
  const [shift, setShift] = useState(0);
  useLayoutEffect(() => {
    const box = card.current?.getBoundingClientRect();
    const area = card.current?.closest("main")?.getBoundingClientRect() ?? { left: 0, right: window.innerWidth };
    if (!box) return;
    if (box.left < area.left + 8) setShift(area.left + 8 - box.left);
    else if (box.right > area.right - 8) setShift(area.right - 8 - box.right);
  }, []);

  const moveMonth = (by: number) => setMonth(new Date(month.getFullYear(), month.getMonth() + by, 1));
  return (
    <div
      ref={card}
      className={styles.picker}
      style={{ transform: `translateX(${shift}px)` }}
      role="group"
      aria-label="Choisir une semaine"
    >
      <div className={styles.monthRow}>
        <button type="button" className={styles.navButton} aria-label="Mois précédent" onClick={() => moveMonth(-1)}>
          <ChevronLeft aria-hidden size={16} />
        </button>
        <span className={styles.monthTitle} aria-live="polite">
          {monthTitle(month)}
        </span>
        <button type="button" className={styles.navButton} aria-label="Mois suivant" onClick={() => moveMonth(1)}>
          <ChevronRight aria-hidden size={16} />
        </button>
      </div>
      {chips.length > 0 && (
        <div className={styles.chips}>
          {chips.map((c) => (
            <button
              key={c.label}
              type="button"
              className={`${styles.periodChip} ${styles[c.colour]} ${c === lit ? styles.chipLit : ""}`}
              aria-pressed={c === lit}
              onClick={() => setMonth(new Date(c.start.getFullYear(), c.start.getMonth(), 1))}
            >
              {c.label}
            </button>
          ))}
        </div>
      )}
      <table className={styles.grid}>
        <thead>
          <tr>
            {INITIALS.map((l, i) => (
              <th key={i} scope="col" abbr={DAY_NAMES[i]}>
                {l}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {grid.map((week, row) => (
            <tr key={row} onMouseEnter={() => setHoverRow(row)} onMouseLeave={() => setHoverRow(null)}>
              {week.map((day, col) => {
                if (!day) return <td key={col} />;
                const selected = inWeek(day, monday);
                const chip = selected ? null : chipOf(chips, day);
                const corners = chip ? bandCorners(grid, row, col, chips, monday) : null;
                const radius = corners
                  ? `${corners.tl ? 8 : 0}px ${corners.tr ? 8 : 0}px ${corners.br ? 8 : 0}px ${corners.bl ? 8 : 0}px`
                  : undefined;
                const classes = [
                  styles.day,
                  selected ? styles.selected : "",
                  selected && (col === 0 || !week[col - 1]) ? styles.rowStart : "",
                  selected && (col === 6 || !week[col + 1]) ? styles.rowEnd : "",
                  chip ? `${styles.band} ${styles[chip.colour]} ${hoverRow === row ? styles.bandHover : ""}` : "",
                  !chip && !selected && hoverRow === row ? styles.rowHover : "",
                ].join(" ");
                return (
                  <td key={col} className={classes} style={{ borderRadius: radius }}>
                    <button
                      type="button"
                      data-selected={selected && sameDay(day, monday)}
                      className={`${styles.dayButton} ${sameDay(day, today) ? styles.today : ""}`}
                      aria-label={`${DAY_NAMES[col]} ${day.getDate()} ${monthTitle(day).split(" ")[0].toLowerCase()}`}
                      aria-current={sameDay(day, today) ? "date" : undefined}
                      onClick={() => onPick(mondayOf(day))}
                    >
                      {day.getDate()}
                    </button>
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
