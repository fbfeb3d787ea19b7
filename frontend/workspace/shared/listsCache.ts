import { fetchClasses, fetchPeriods, type PeriodSummary, type TeacherClass } from "../../host/commands";

// Classes and periods of the signed-in account, fetched once and shared by every page. A change
// of account (profile id) or session drops both lists, so one school's classes never show in
// another's pages.

type Loader<T> = () => Promise<T[]>;

class SharedList<T> {
  value: T[] | null = null;
  private inFlight: Promise<T[]> | null = null;
  private generation = 0;

  constructor(private load: Loader<T>) {}

  read(): Promise<T[]> {
    if (this.value) return Promise.resolve(this.value);
    if (this.inFlight) return this.inFlight;
    const generation = this.generation;
    const request = this.load().then(
      (list) => {
        if (generation === this.generation) {
          this.value = list;
          this.inFlight = null;
        }
        return list;
      },
      (failure) => {
        if (generation === this.generation) this.inFlight = null;
        throw failure;
      },
    );
    this.inFlight = request;
    return request;
  }

  drop(): void {
    this.generation++;
    this.value = null;
    this.inFlight = null;
  }
}

export class ListsCache {
  private key: string | null = null;
  private token: string | null = null;
  readonly classes: SharedList<TeacherClass>;
  readonly periods: SharedList<PeriodSummary>;

  constructor(loadClasses: Loader<TeacherClass>, loadPeriods: Loader<PeriodSummary>) {
    this.classes = new SharedList(loadClasses);
    this.periods = new SharedList(loadPeriods);
  }

  // Called by each page before reading, with the active profile id and the session token.
  use(key: string, token?: string | null): void {
    if (key !== this.key || (token != null && token !== this.token)) {
      this.classes.drop();
      this.periods.drop();
      this.key = key;
      if (token != null) this.token = token;
    }
  }

  readClasses(): Promise<TeacherClass[]> {
    return this.classes.read();
  }

  readPeriods(): Promise<PeriodSummary[]> {
    return this.periods.read();
  }

  // What is cached right now, so a second visit shows its selectors at once.
  cached(): { classes: TeacherClass[] | null; periods: PeriodSummary[] | null } {
    return { classes: this.classes.value, periods: this.periods.value };
  }
}

// The window's one cache, shared by every page.
export const workspaceLists = new ListsCache(() => fetchClasses(), () => fetchPeriods());
