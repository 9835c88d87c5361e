// Text files the page edits in place (an agent's bootstrap files, the memory
// files): per file its text, the text last read or saved, and whether a read
// or a save runs. The newest read of a file wins; keystrokes typed while a
// save runs stay in the draft, unsaved. A save leaves an outcome line (the
// `saved` or `failed` text of the file) like an action does.
//
// The drafts start afresh when the dependencies change (another agent): reads
// and saves of the files left behind answer into nothing.

import { type DependencyList, useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "./errorText";
import type { Outcome } from "./useAction";
import { sameDeps } from "./useLoad";

export interface FileDraft {
  content: string;
  /** The text as last read or saved. */
  saved: string;
  exists: boolean;
  /** Where the last read found the file, when it said. */
  path: string | null;
  loaded: boolean;
  loading: boolean;
  saving: boolean;
  error: string | null;
}

export const emptyDraft: FileDraft = {
  content: "",
  saved: "",
  exists: false,
  path: null,
  loaded: false,
  loading: false,
  saving: false,
  error: null,
};

export const isDirty = (draft: FileDraft | undefined) => draft !== undefined && draft.content !== draft.saved;

export interface FileRead {
  content: string;
  exists: boolean;
  path?: string | null;
}

export interface FileDraftsOptions {
  read: (file: string) => Promise<FileRead>;
  /** Writes the text; may answer the text as stored, when the back end says. */
  write: (file: string, content: string) => Promise<string | void>;
  saved: (file: string) => string;
  failed: (file: string) => string;
  /** After a successful save, inside it (a list read again). */
  then?: (file: string) => unknown;
  deps: DependencyList;
}

export interface FileDrafts {
  drafts: Record<string, FileDraft | undefined>;
  get: (file: string) => FileDraft;
  /** Reads the file again; an older read still running is dropped. */
  read: (file: string) => Promise<void>;
  edit: (file: string, content: string) => void;
  /** Saves the draft when it differs from the saved text, or always when forced; answers whether it was written. */
  save: (file: string, force?: boolean) => Promise<boolean>;
  /** Drops the drafts of the files not named (a new list of files). */
  keepOnly: (files: readonly string[]) => void;
  outcome: Outcome | null;
  clearOutcome: () => void;
}

export function useFileDrafts(options: FileDraftsOptions): FileDrafts {
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });
  const [generation, setGeneration] = useState(() => ({ deps: options.deps, id: {} as object }));
  const [drafts, setDrafts] = useState<Record<string, FileDraft | undefined>>({});
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  if (!sameDeps(generation.deps, options.deps)) {
    setGeneration({ deps: options.deps, id: {} });
    setDrafts({});
    setOutcome(null);
  }
  // The handlers' view of the drafts: a blur right after a keystroke, or two
  // saves in one tick, see what the last change left, not the last render.
  const current = useRef({ generation: generation.id, drafts });
  const reads = useRef(new Map<string, object>());
  useEffect(() => {
    if (current.current.generation === generation.id) return;
    current.current = { generation: generation.id, drafts: {} };
    reads.current = new Map();
  }, [generation]);

  const update = useCallback((owner: object, file: string, change: (draft: FileDraft) => FileDraft) => {
    if (current.current.generation !== owner) return;
    const drafts = current.current.drafts;
    current.current.drafts = { ...drafts, [file]: change(drafts[file] ?? emptyDraft) };
    setDrafts(current.current.drafts);
  }, []);

  const read = useCallback(
    async (file: string) => {
      const owner = current.current.generation;
      const mine = {};
      reads.current.set(file, mine);
      const newest = () => reads.current.get(file) === mine;
      update(owner, file, (draft) => ({ ...draft, loading: true, error: null }));
      try {
        const answer = await latest.current.read(file);
        if (!newest()) return;
        update(owner, file, (draft) => ({
          ...draft,
          content: answer.content,
          saved: answer.content,
          exists: answer.exists,
          path: answer.path ?? draft.path,
          loaded: true,
          loading: false,
          error: null,
        }));
      } catch (failure) {
        if (!newest()) return;
        update(owner, file, (draft) => ({ ...draft, loaded: true, loading: false, error: errorText(failure) }));
      }
    },
    [update],
  );

  const edit = useCallback(
    (file: string, content: string) => {
      setOutcome(null);
      update(current.current.generation, file, (draft) => ({ ...draft, content }));
    },
    [update],
  );

  const save = useCallback(
    async (file: string, force = false): Promise<boolean> => {
      const owner = current.current.generation;
      const draft = current.current.drafts[file] ?? emptyDraft;
      if (draft.saving || (!force && draft.content === draft.saved)) return false;
      const content = draft.content;
      update(owner, file, (d) => ({ ...d, saving: true, error: null }));
      const mine = () => current.current.generation === owner;
      try {
        const stored = await latest.current.write(file, content);
        const kept = typeof stored === "string" ? stored : content;
        update(owner, file, (d) => ({
          ...d,
          // Keystrokes typed while the write ran stay in the draft, pending.
          content: d.content === content ? kept : d.content,
          saved: kept,
          exists: true,
          loaded: true,
          saving: false,
          error: null,
        }));
        if (!mine()) return true;
        setOutcome({ tone: "success", text: latest.current.saved(file) });
        try {
          await latest.current.then?.(file);
        } catch {
          // The follow-up read shows its own failure.
        }
        return true;
      } catch (failure) {
        update(owner, file, (d) => ({ ...d, saving: false, error: errorText(failure) }));
        if (mine()) setOutcome({ tone: "error", text: latest.current.failed(file) });
        return false;
      }
    },
    [update],
  );

  const keepOnly = useCallback((files: readonly string[]) => {
    const kept = new Set(files);
    const drafts = current.current.drafts;
    current.current.drafts = Object.fromEntries(Object.entries(drafts).filter(([file]) => kept.has(file)));
    setDrafts(current.current.drafts);
  }, []);

  const get = useCallback((file: string) => drafts[file] ?? emptyDraft, [drafts]);
  const clearOutcome = useCallback(() => setOutcome(null), []);
  return { drafts, get, read, edit, save, keepOnly, outcome, clearOutcome };
}
