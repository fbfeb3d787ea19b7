import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { Dialog } from "../shared/Dialog";
import { useShellHosts, type AssignmentStatsOptions } from "../shell/hosts";
import { frenchDecimal } from "./gradeValues";
import styles from "./dialogs.module.css";
import { assignmentStatistics, averageRating, BINS, frenchCompare, type StatsGrade } from "./statistics";

export function AssignmentStatsHost() {
  const { assignmentStats, closeAssignmentStats } = useShellHosts();
  return (
    <Dialog open={!!assignmentStats} onClose={closeAssignmentStats} title="Statistiques" size="xlarge">
      {assignmentStats && <AssignmentStats options={assignmentStats} />}
    </Dialog>
  );
}

function AssignmentStats({ options }: { options: AssignmentStatsOptions }) {
  const stats = assignmentStatistics(options.grades, options.scale);
  const [openBin, setOpenBin] = useState<number | null>(null);
  const bars = useRef<Array<HTMLButtonElement | null>>([]);
  return (
    <div className={styles.stack}>
      <p className={styles.subtitle}>
        {options.assignmentName} — {options.assignmentDate} — /{options.scale} (×{options.coefficient})
      </p>
      {!stats ? (
        <p>Aucune note numérique pour ce devoir.</p>
      ) : (
        <>
          <div className={styles.badges}>
            <span className={styles.badge}>{stats.counts.graded} notés</span>
            {stats.counts.absent > 0 && <span className={styles.badge}>{stats.counts.absent} abs.</span>}
            {stats.counts.notReturned > 0 && <span className={styles.badge}>{stats.counts.notReturned} n.rdu</span>}
            {stats.counts.notGraded > 0 && <span className={styles.badge}>{stats.counts.notGraded} n.not</span>}
          </div>
          <div className={styles.histogram} role="group" aria-label="Répartition sur 20">
            {BINS.map((bin, i) => {
              const count = stats.bins[i].length;
              const highest = Math.max(...stats.bins.map((b) => b.length));
              const height = count ? Math.max(4, (count / highest) * 72) : 2;
              return (
                <div key={bin.label} className={styles.binColumn}>
                  <span className={styles.binCount}>{count || ""}</span>
                  <button
                    ref={(el) => {
                      bars.current[i] = el;
                    }}
                    type="button"
                    className={styles.bar}
                    style={{ height, background: bin.colour, opacity: count ? 1 : 0.15 }}
                    disabled={!count}
                    aria-label={`${bin.label}/20 : ${count}`}
                    aria-expanded={count ? openBin === i : undefined}
                    onClick={() => setOpenBin(openBin === i ? null : i)}
                  />
                  <span className={styles.binLabel}>{bin.label}</span>
                </div>
              );
            })}
          </div>
          {openBin !== null && (
            <BinList
              label={BINS[openBin].label}
              grades={stats.bins[openBin]}
              anchor={bars.current[openBin]}
              onClose={() => setOpenBin(null)}
            />
          )}
          <div className={`${styles.averageBox} ${styles[averageRating(stats.average, stats.scale)]}`}>
            <span className={styles.tileLabel}>Moyenne</span>
            <strong>
              {frenchDecimal(stats.average)}/{options.scale}
            </strong>
          </div>
          <div className={styles.tiles}>
            <Tile label="Min" value={frenchDecimal(stats.min)} />
            <Tile label="Max" value={frenchDecimal(stats.max)} />
            <Tile label="Médiane" value={frenchDecimal(stats.median)} />
            <Tile label="Écart-type" value={stats.deviation.toFixed(2)} />
          </div>
        </>
      )}
    </div>
  );
}

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <div className={styles.tile}>
      <span className={styles.tileLabel}>{label}</span>
      <strong>{value}</strong>
    </div>
  );
}

// The students of one bar, floating above it (below when it would leave the window's top).
function BinList({ label, grades, anchor, onClose }: { label: string; grades: StatsGrade[]; anchor: HTMLElement | null; onClose(): void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const sorted = [...grades].sort((a, b) => frenchCompare(a.studentName || a.studentId, b.studentName || b.studentId));

  useLayoutEffect(() => {
    if (!anchor || !ref.current) return;
    const bar = anchor.getBoundingClientRect();
    const { offsetWidth: w, offsetHeight: h } = ref.current;
    const left = Math.max(8, Math.min(bar.left + bar.width / 2 - w / 2, window.innerWidth - w - 8));
    let top = bar.top - 20 - h;
    if (top < 0) top = bar.bottom + 20;
    setPosition({ left, top });
  }, [anchor]);

  useEffect(() => {
    const onPress = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node) && e.target !== anchor) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        onClose();
      }
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [anchor, onClose]);

  const n = grades.length;
  return (
    <div
      ref={ref}
      className={styles.binList}
      style={position ? { left: position.left, top: position.top } : { visibility: "hidden" }}
      role="region"
      aria-label={`${label}/20`}
    >
      <p className={styles.binListHead}>
        {label}/20 — {n} {n > 1 ? "élèves" : "élève"}
      </p>
      <ul>
        {sorted.map((g) => (
          <li key={g.studentId}>
            <span>{g.studentName || g.studentId}</span>
            <strong>{g.value}</strong>
          </li>
        ))}
      </ul>
    </div>
  );
}
