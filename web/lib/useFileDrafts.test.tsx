import { act } from "react";
import { expect, test } from "vitest";
import { flush } from "../testing/testDom";
import { freshRootPerTest } from "../testing/testRoot";
import { type FileDrafts, isDirty, useFileDrafts } from "./useFileDrafts";

const view = freshRootPerTest();

// Reads and writes held until the test settles them, in the order asked.
function heldFiles() {
  const reads: { file: string; resolve: (content: string) => void }[] = [];
  const writes: { file: string; content: string; resolve: () => void; reject: (e: unknown) => void }[] = [];
  return {
    reads,
    writes,
    read: (file: string) =>
      new Promise<{ content: string; exists: boolean }>((resolve) =>
        reads.push({ file, resolve: (content) => resolve({ content, exists: true }) }),
      ),
    write: (file: string, content: string) =>
      new Promise<void>((resolve, reject) => writes.push({ file, content, resolve, reject })),
  };
}

function mountDrafts(files: ReturnType<typeof heldFiles>, owner = "main") {
  let drafts!: FileDrafts;
  function Editor({ agent }: { agent: string }) {
    drafts = useFileDrafts({
      read: files.read,
      write: files.write,
      saved: (file) => `${file} 已自动保存`,
      failed: (file) => `${file} 保存失败`,
      deps: [agent],
    });
    return null;
  }
  const render = (agent: string) => act(() => view.root.render(<Editor agent={agent} />));
  render(owner);
  return { current: () => drafts, render };
}

test("the newest read of a file wins, and keystrokes typed while a save runs stay unsaved", async () => {
  const files = heldFiles();
  const editor = mountDrafts(files);
  act(() => {
    void editor.current().read("AGENTS.md");
    void editor.current().read("AGENTS.md");
  });
  await act(async () => files.reads[1].resolve("newer"));
  await act(async () => files.reads[0].resolve("older"));
  expect(editor.current().get("AGENTS.md")).toMatchObject({ content: "newer", saved: "newer", loading: false });

  act(() => editor.current().edit("AGENTS.md", "typed"));
  let saved: Promise<boolean> = Promise.resolve(false);
  act(() => {
    saved = editor.current().save("AGENTS.md");
  });
  expect(editor.current().get("AGENTS.md").saving).toBe(true);
  act(() => editor.current().edit("AGENTS.md", "typed more"));
  await act(async () => files.writes[0].resolve());
  expect(await saved).toBe(true);
  const draft = editor.current().get("AGENTS.md");
  expect(draft).toMatchObject({ content: "typed more", saved: "typed", saving: false });
  expect(isDirty(draft)).toBe(true);
  expect(editor.current().outcome).toEqual({ tone: "success", text: "AGENTS.md 已自动保存" });

  // An unchanged draft is not written again.
  act(() => editor.current().edit("AGENTS.md", "typed"));
  let again: Promise<boolean> = Promise.resolve(true);
  act(() => {
    again = editor.current().save("AGENTS.md");
  });
  expect(await again).toBe(false);
  expect(files.writes).toHaveLength(1);
});

test("a failed save keeps the draft with its error, and drafts of another owner start afresh", async () => {
  const files = heldFiles();
  const editor = mountDrafts(files);
  act(() => editor.current().edit("SOUL.md", "mine"));
  act(() => {
    void editor.current().save("SOUL.md");
  });
  await act(async () => files.writes[0].reject("磁盘已满"));
  await flush();
  expect(editor.current().get("SOUL.md")).toMatchObject({ content: "mine", saved: "", error: "磁盘已满" });
  expect(editor.current().outcome).toEqual({ tone: "error", text: "SOUL.md 保存失败" });

  act(() => {
    void editor.current().read("SOUL.md");
  });
  editor.render("other");
  await act(async () => files.reads[0].resolve("the first agent's file"));
  expect(editor.current().drafts).toEqual({});
  expect(editor.current().outcome).toBeNull();
});
