// Draws the grade book of a large class again and again and publishes how long each drawing took:
// React's render and commit, then the browser's style and layout, forced before the clock stops.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router";

import "../../frontend/styles/global.css";
import type { GradesPage } from "../../frontend/host/commands";
import { GradeTable } from "../../frontend/workspace/grades/GradeTable";
import { ShellHostsProvider } from "../../frontend/workspace/shell/hosts";

const params = new URLSearchParams(location.search);
const STUDENTS = Number(params.get("students") ?? 40);
const ASSIGNMENTS = Number(params.get("assignments") ?? 60);
const RUNS = Number(params.get("runs") ?? 20);

const SPECIALS = ["Abs", "N.Not", "|1", "N.Rdu", "Absent"];

// A deterministic class: decimal commas, special codes, students out of class, empty cells.
function book(): GradesPage {
  const students = Array.from({ length: STUDENTS }, (_, i) => ({ id: `s${i}`, name: `ÉLÈVE${i} Prénom${(i * 7) % STUDENTS}` }));
  const assignments = Array.from({ length: ASSIGNMENTS }, (_, a) => ({
    id: `a${a}`,
    name: `Devoir numéro ${a + 1} sur le chapitre`,
    date: `${String((a % 28) + 1).padStart(2, "0")}/${String((a % 9) + 1).padStart(2, "0")}/2026`,
    scale: a % 3 === 0 ? "10" : "20",
    coefficient: a % 4 === 0 ? "1,5" : "1",
    grades: students.map((s, i) => {
      const k = (i * 31 + a * 17) % 97;
      if (k === 0) return { studentId: s.id, studentName: s.name, notInClass: true };
      if (k < 5) return { studentId: s.id, studentName: s.name, value: SPECIALS[k] };
      if (k < 8) return { studentId: s.id, studentName: s.name };
      return { studentId: s.id, studentName: s.name, value: `${k % 20},${k % 2 ? 5 : 0}` };
    }),
  }));
  return { students, assignments };
}

const root = createRoot(document.getElementById("root")!);
const timings: number[] = [];
const renders: number[] = [];
const pause = () => new Promise((r) => setTimeout(r, 20));
for (let run = 0; run < RUNS; run++) {
  // A fresh object each time, as a newly read grade book is: nothing is reused from the last one.
  const page = book();
  flushSync(() => root.render(<></>));
  // Each drawing runs alone in its own task, so that the runner can read its processor time.
  await pause();
  performance.mark(`draw-${run}`);
  const start = performance.now();
  flushSync(() =>
    root.render(
      <MemoryRouter>
        <ShellHostsProvider>
          <GradeTable book={page} className="4B" classId="c1" />
        </ShellHostsProvider>
      </MemoryRouter>,
    ),
  );
  renders.push(performance.now() - start);
  void document.body.offsetHeight;
  timings.push(performance.now() - start);
  await pause();
}
const cells = document.querySelectorAll("tbody td").length;
(window as unknown as { benchResult: unknown }).benchResult = { timings, renders, cells };
