import { act, useState } from "react";
import { expect, test, vi } from "vitest";
import { button, click } from "../../lib/testDom";
import { freshRootPerTest } from "../../lib/testRoot";
import { ChipGroup } from "./ChipGroup";
import { ConfirmDialog } from "./ConfirmDialog";
import { DataTable } from "./DataTable";
import { Field } from "./Field";
import { Switch } from "./Switch";

const view = freshRootPerTest();
const text = () => view.container.textContent ?? "";

test.each([
  [{ rows: undefined, loading: true, error: null }, "正在加载..."],
  [{ rows: [], loading: false, error: null }, "还没有任务"],
  [{ rows: [{ id: "a" }], loading: true, error: "读取失败" }, "读取失败"],
  [{ rows: [{ id: "a" }], loading: true, error: null }, "row a"],
])("a table in state %o shows %s in its body", (state, shown) => {
  act(() =>
    view.root.render(
      <DataTable
        columns={[{ key: "id", header: "名称", cell: (row: { id: string }) => `row ${row.id}` }]}
        rowKey={(row) => row.id}
        emptyText="还没有任务"
        {...state}
      />,
    ),
  );
  expect(view.container.querySelector("tbody")?.textContent).toContain(shown);
});

test("a failed table offers to try again", () => {
  const retry = vi.fn();
  act(() =>
    view.root.render(
      <DataTable columns={[]} rows={undefined} rowKey={String} emptyText="" error="读取失败" onRetry={retry} />,
    ),
  );
  click("重试");
  expect(retry).toHaveBeenCalledOnce();
});

test("a confirm dialog closes only through its buttons and holds them while its step runs", () => {
  const cancel = vi.fn();
  const confirm = vi.fn();
  const render = (busy: boolean) =>
    act(() =>
      view.root.render(
        <ConfirmDialog isOpen title="删除代理" busy={busy} error="删除失败" onConfirm={confirm} onCancel={cancel}>
          删除后不可恢复
        </ConfirmDialog>,
      ),
    );
  render(false);
  expect(document.querySelector('button[aria-label="关闭"]')).toBeNull();
  act(() => document.querySelector<HTMLElement>('[role="dialog"]')!.parentElement!.click());
  act(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
  expect(cancel).not.toHaveBeenCalled();
  expect(document.body.textContent).toContain("删除失败");
  click("确定");
  expect(confirm).toHaveBeenCalledOnce();
  render(true);
  expect(button("确定").disabled).toBe(true);
  expect(button("取消").disabled).toBe(true);
});

test("a field points its label at the control and shows the error in place of the hint", () => {
  const show = (error: string | null) =>
    act(() =>
      view.root.render(
        <Field label="名称" hint="只用小写字母" error={error}>
          {({ id, describedBy, invalid }) => <input id={id} aria-describedby={describedBy} aria-invalid={invalid} />}
        </Field>,
      ),
    );
  show(null);
  const input = view.container.querySelector("input")!;
  expect(view.container.querySelector("label")?.htmlFor).toBe(input.id);
  expect(document.getElementById(input.getAttribute("aria-describedby")!)?.textContent).toBe("只用小写字母");
  show("名称不能为空");
  expect(text()).not.toContain("只用小写字母");
  expect(input.getAttribute("aria-invalid")).toBe("true");
  expect(document.getElementById(input.getAttribute("aria-describedby")!)?.textContent).toBe("名称不能为空");
});

test("a switch and a chip group hand back the toggled value", () => {
  function Form() {
    const [on, setOn] = useState(false);
    const [chosen, setChosen] = useState<string[]>(["a"]);
    return (
      <>
        <Switch checked={on} onChange={setOn} label="启用" />
        <ChipGroup
          label="渠道"
          options={[
            { id: "a", label: "甲" },
            { id: "b", label: "乙" },
          ]}
          value={chosen}
          onChange={setChosen}
        />
        <output>{`${on} ${chosen.join(",")}`}</output>
      </>
    );
  }
  act(() => view.root.render(<Form />));
  click("启用");
  click("乙");
  click("甲");
  expect(view.container.querySelector("output")?.textContent).toBe("true b");
  expect(button("启用").getAttribute("aria-checked")).toBe("true");
});
