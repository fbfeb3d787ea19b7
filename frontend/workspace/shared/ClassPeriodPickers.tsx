import type { TeacherClass } from "../../host/commands";
import styles from "./shared.module.css";

// The class selector (grouped when the list has groups) and the period selector of a top bar.
export function ClassPeriodPickers(props: {
  classes: TeacherClass[];
  classId: string | null;
  onClass(id: string): void;
  periods: string[];
  period: string;
  onPeriod(name: string): void;
  loading: boolean;
}) {
  const { classes, periods, loading } = props;
  const groups = classes.some((c) => c.kind === 2);
  const option = (c: TeacherClass) => (
    <option key={c.id} value={c.id}>
      {c.name}
    </option>
  );
  return (
    <>
      <select
        aria-label="Classe"
        className={styles.select}
        value={props.classId ?? ""}
        disabled={loading || classes.length === 0}
        onChange={(e) => props.onClass(e.target.value)}
      >
        {!props.classId && <option value="">Classe...</option>}
        {groups ? (
          <>
            <optgroup label="Classes">{classes.filter((c) => c.kind === 1).map(option)}</optgroup>
            <optgroup label="Groupes">{classes.filter((c) => c.kind === 2).map(option)}</optgroup>
          </>
        ) : (
          classes.map(option)
        )}
      </select>
      {periods.length > 0 && (
        <select
          aria-label="Période"
          className={styles.select}
          value={props.period}
          disabled={loading}
          onChange={(e) => props.onPeriod(e.target.value)}
        >
          {periods.map((p) => (
            <option key={p} value={p}>
              {p}
            </option>
          ))}
        </select>
      )}
    </>
  );
}
