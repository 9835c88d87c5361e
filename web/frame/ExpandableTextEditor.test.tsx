import { act, useState } from "react";
import { expect, test, vi } from "vitest";
import { button, click, flush } from "../testing/testDom";
import { freshRootPerTest } from "../testing/testRoot";
import { ExpandableTextEditor } from "./ExpandableTextEditor";

const view = freshRootPerTest();
const dialog = () => document.querySelector('[role="dialog"]');

test("the enlarged editor edits the same text and stays open when the save answers that nothing was saved", async () => {
  const answers = [false, true];
  const onSave = vi.fn(async () => answers.shift()!);
  function Editor() {
    const [value, setValue] = useState("# 规则");
    return (
      <>
        <ExpandableTextEditor value={value} onChange={setValue} onSave={onSave} dialogTitle="编辑AGENTS.md" />
        <output>{value}</output>
      </>
    );
  }
  act(() => view.root.render(<Editor />));
  act(() => document.querySelector<HTMLButtonElement>('button[title="编辑"]')!.click());
  const area = dialog()!.querySelector("textarea")!;
  expect(area.value).toBe("# 规则");
  act(() => {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    setter.call(area, "# 新规则");
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
  expect(view.container.querySelector("output")?.textContent).toBe("# 新规则");
  click("保存");
  await flush();
  expect(dialog()).not.toBeNull();
  click("保存");
  await flush();
  expect(onSave).toHaveBeenCalledTimes(2);
  expect(dialog()).toBeNull();
});

test("a read-only editor offers the dialog for viewing but never its save; a saving one holds its close", () => {
  const render = (saving: boolean) =>
    act(() =>
      view.root.render(
        <ExpandableTextEditor
          value="x"
          onChange={() => {}}
          onSave={() => true}
          readOnly
          saving={saving}
          expandButtonTitle="查看"
        />,
      ),
    );
  render(false);
  act(() => document.querySelector<HTMLButtonElement>('button[title="查看"]')!.click());
  expect(button("保存").disabled).toBe(true);
  expect(dialog()!.querySelector("textarea")!.readOnly).toBe(true);
  render(true);
  expect(button("关闭").disabled).toBe(true);
  expect(button("保存中...").disabled).toBe(true);
});
