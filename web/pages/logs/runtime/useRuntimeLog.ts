// The aggregated view's state for one visit: the log store's entries, the
// level and module filters, and how many of the filtered entries are shown.

import { useMemo, useState, useSyncExternalStore } from "react";
import { type LogEntry, logStore } from "../../../lib/logStore";
import { filterEntries, isFiltered, type LevelFilter, moduleOptions } from "./runtimeLog";

export const WINDOW_STEP = 100;

export interface RuntimeLog {
  entries: LogEntry[];
  filtered: LogEntry[];
  /** The last `windowSize` filtered entries, the ones rendered. */
  shown: LogEntry[];
  modules: string[];
  level: LevelFilter;
  setLevel: (level: LevelFilter) => void;
  module: string;
  setModule: (module: string) => void;
  filtering: boolean;
  showMore: () => boolean;
  clear: () => void;
}

export function useRuntimeLog(keyword: string): RuntimeLog {
  const version = useSyncExternalStore(
    (listener) => logStore.subscribe(listener),
    () => logStore.version,
  );
  // A copy per change of the store, so that the filters below see a new list.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the version stands for the store's entries
  const entries = useMemo(() => logStore.getAll(), [version]);
  const [level, setLevel] = useState<LevelFilter>("all");
  const [module, setModule] = useState("all");
  const [windowSize, setWindowSize] = useState(WINDOW_STEP);

  const modules = useMemo(() => moduleOptions(entries), [entries]);
  const filter = useMemo(() => ({ level, module, keyword }), [level, module, keyword]);
  const filtered = useMemo(() => filterEntries(entries, filter), [entries, filter]);
  const shown = useMemo(() => filtered.slice(-windowSize), [filtered, windowSize]);

  return {
    entries,
    filtered,
    shown,
    modules,
    level,
    setLevel,
    module,
    setModule,
    filtering: isFiltered(filter),
    showMore: () => {
      if (shown.length >= filtered.length) return false;
      setWindowSize((size) => size + WINDOW_STEP);
      return true;
    },
    clear: () => logStore.clear(),
  };
}
