import { useEffect, useRef, useState, type RefObject } from "react";

import { describeError } from "../../assistant/wording";
import { fetchGrades, fetchServices } from "../../host/commands";
import { Dialog } from "../shared/Dialog";
import { workspaceLists } from "../shared/listsCache";
import { useShellHosts, type StudentStatsOptions } from "../shell/hosts";
import styles from "./dialogs.module.css";
import { frenchDecimal } from "./gradeValues";
import { evolutionPoints, type EvolutionPoint } from "./statistics";

const TERM = /^(trimestre|semestre)\s*\d/i;
const CHIP_COLOURS = ["teal", "violet", "amber"] as const;

interface Loaded {
  points: EvolutionPoint[];
  subject: string;
}

export function EvolutionHost() {
  const { studentStats, closeStudentStats } = useShellHosts();
  return (
    <Dialog open={!!studentStats} onClose={closeStudentStats} title="Évolution des notes" size="xlarge">
      {studentStats && <Evolution options={studentStats} />}
    </Dialog>
  );
}

// Everything loaded here lives as long as this opening of the dialog.
function Evolution({ options }: { options: StudentStatsOptions }) {
  const [periods, setPeriods] = useState<string[]>([]);
  const [period, setPeriod] = useState<string | null>(null);
  const [withClass, setWithClass] = useState(false);
  const [loaded, setLoaded] = useState<Record<string, Loaded | { error: string }>>({});
  const requested = useRef(new Set<string>());

  useEffect(() => {
    let live = true;
    workspaceLists.readPeriods().then(
      (list) => {
        if (!live) return;
        setPeriods(list.map((p) => p.name));
        setPeriod(list[0]?.name ?? "");
      },
      () => live && setPeriod(""),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (period === null || requested.current.has(period)) return;
    requested.current.add(period);
    const cls = options.className || options.classId;
    const store = (value: Loaded | { error: string }) => setLoaded((all) => ({ ...all, [period]: value }));
    (async () => {
      const services = await fetchServices(cls, period || undefined);
      if (services.length === 0) return store({ error: "Aucun service trouvé pour cette classe." });
      const chosen = services.find((s) => s.name === options.service) ?? services[0];
      const page = await fetchGrades(cls, chosen.name, period || undefined);
      const student = page.students.find((s) => s.name === options.student);
      if (!student) return store({ error: `Élève "${options.student}" introuvable dans les notes.` });
      store({
        points: evolutionPoints(page, student.id),
        subject: page.service?.subject?.name || page.service?.name || chosen.name,
      });
    })().catch((failure) => store({ error: describeError(failure).message || "Erreur lors du chargement des notes." }));
  }, [period, options]);

  const chips = periods.filter((p) => TERM.test(p));
  const shown = period === null ? undefined : loaded[period];
  return (
    <div className={styles.stack}>
      <p className={styles.subtitle}>
        <strong>{options.student}</strong>
        {options.className && <span className={styles.classPill}>{options.className}</span>}
      </p>
      <div className={styles.chipRow}>
        {chips.map((p, i) => (
          <button
            key={p}
            type="button"
            aria-pressed={p === period}
            className={`${styles.periodChip} ${styles[CHIP_COLOURS[i % 3]]} ${p === period ? styles.chipOn : ""}`}
            onClick={() => setPeriod(p)}
          >
            {p}
          </button>
        ))}
        <label className={styles.check}>
          <input type="checkbox" checked={withClass} onChange={(e) => setWithClass(e.target.checked)} />
          Moy. classe
        </label>
      </div>
      {!shown ? (
        <p role="status">Chargement des notes...</p>
      ) : "error" in shown ? (
        <p className={styles.error}>{shown.error}</p>
      ) : shown.points.length === 0 ? (
        <p>Aucune note numérique pour cet élève sur cette période.</p>
      ) : (
        <>
          <Chart points={shown.points} withClass={withClass} />
          <p className={styles.muted}>
            {shown.subject} — {shown.points.length} {shown.points.length > 1 ? "notes" : "note"} sur la période
          </p>
        </>
      )}
    </div>
  );
}

const HEIGHT = 192;
const PAD = { left: 28, right: 12, top: 8, bottom: 8 };

// The chart is drawn at the width it is given, so its dots stay round on a narrow window.
function useWidth(ref: RefObject<HTMLElement | null>, fallback: number) {
  const [width, setWidth] = useState(fallback);
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const observer = new ResizeObserver(() => setWidth(element.clientWidth || fallback));
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, fallback]);
  return width;
}

function Chart({ points, withClass }: { points: EvolutionPoint[]; withClass: boolean }) {
  const [hover, setHover] = useState<number | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const WIDTH = useWidth(box, 520);
  const inner = WIDTH - PAD.left - PAD.right;
  const x = (i: number) => PAD.left + (points.length === 1 ? inner / 2 : (inner * i) / (points.length - 1));
  const y = (v: number) => PAD.top + (HEIGHT - PAD.top - PAD.bottom) * (1 - v / 20);
  const line = (values: Array<number | null>) =>
    values.map((v, i) => (v === null ? "" : `${i === 0 ? "M" : "L"}${x(i)},${y(v)}`)).join(" ");
  const focused = hover === null ? null : points[hover];
  return (
    <div className={styles.chart} ref={box}>
      {withClass && (
        <div className={styles.legend}>
          <span className={styles.legendStudent}>Élève</span>
          <span className={styles.legendClass}>Moy. classe</span>
        </div>
      )}
      <svg viewBox={`0 0 ${WIDTH} ${HEIGHT}`} width={WIDTH} height={HEIGHT} role="img" aria-label="Courbe des notes sur 20">
        {[20, 15, 10, 5, 0].map((g) => (
          <g key={g}>
            <line x1={PAD.left} x2={WIDTH - PAD.right} y1={y(g)} y2={y(g)} stroke="#e2e8f0" />
            <text x={4} y={y(g) + 4} fontSize="10" fill="#475569">
              {g}
            </text>
          </g>
        ))}
        {withClass && (
          <>
            <path d={line(points.map((p) => p.classAverage))} fill="none" stroke="#9ca3af" strokeWidth={1.5} strokeDasharray="4 2" />
            {points.map((p, i) =>
              p.classAverage === null ? null : <circle key={i} cx={x(i)} cy={y(p.classAverage)} r={3} fill="#9ca3af" />,
            )}
          </>
        )}
        <path d={line(points.map((p) => p.value))} fill="none" stroke="#6366f1" strokeWidth={2} />
        {points.map((p, i) => (
          <circle
            key={i}
            cx={x(i)}
            cy={y(p.value)}
            r={hover === i ? 6 : 4}
            fill="#6366f1"
            onMouseEnter={() => setHover(i)}
            onMouseLeave={() => setHover(null)}
            onTouchStart={() => setHover(i)}
          />
        ))}
      </svg>
      <ol className="visually-hidden">
        {points.map((p, i) => (
          <li key={i}>
            {p.label} : {p.raw}, {p.date}
          </li>
        ))}
      </ol>
      {focused && (
        <div className={styles.tooltip} style={{ left: `${(x(hover!) / WIDTH) * 100}%` }}>
          <strong>{focused.label}</strong>
          <span>{focused.raw}</span>
          <span>{focused.date}</span>
          {withClass && focused.classAverage !== null && <span>Moy. classe : {frenchDecimal(focused.classAverage)}/20</span>}
        </div>
      )}
    </div>
  );
}
