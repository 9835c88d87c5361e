import { act, useState } from "react";
import { expect, test, vi } from "vitest";
import { button, click } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import { ChipGroup } from "./ChipGroup";
import { CodeText } from "./CodeText";
import { ConfirmDialog } from "./ConfirmDialog";
import { Field } from "./Field";
import { Outcome } from "./Outcome";
import { StateMessage } from "./StateMessage";
import { Switch } from "./Switch";
import { type Confirm, useConfirm } from "./useConfirm";

const view = freshRootPerTest();
const text = () => view.container.textContent ?? "";

test.each([
  ["对应 `tools.web.fetch.enabled`。", ["tools.web.fetch.enabled"], "对应 tools.web.fetch.enabled。"],
  ["`default` 账号与 `-100...` 群", ["default", "-100..."], "default 账号与 -100... 群"],
  ["例如 `0 9 * * *`", ["0 9 * * *"], "例如 0 9 * * *"],
  ["没有代码名的文字", [], "没有代码名的文字"],
  ["只有一个 ` 反引号", [], "只有一个 ` 反引号"],
  ["`a` 与 `b 未配对", [], "`a` 与 `b 未配对"],
  ["空的 `` 一对", [], "空的 `` 一对"],
])("the text %j shows %j as code and reads %j", (quoted, codes, read) => {
  act(() => view.root.render(<CodeText text={quoted} />));
  expect([...view.container.querySelectorAll("code")].map((node) => node.textContent)).toEqual(codes);
  expect(text()).toBe(read);
});

test("a failed read offers to try again", () => {
  const retry = vi.fn();
  act(() => view.root.render(<StateMessage state="error" text="读取失败" onRetry={retry} />));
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

test("a required field left empty says so in Chinese instead of the browser's bubble, until it is typed in", () => {
  const submitted = vi.fn();
  act(() =>
    view.root.render(
      <form
        onSubmit={(event) => {
          event.preventDefault();
          submitted();
        }}
      >
        <Field label="任务名称" hint="例如：早报总结">
          {({ id, describedBy }) => <input id={id} aria-describedby={describedBy} required />}
        </Field>
        <button type="submit">创建</button>
      </form>,
    ),
  );
  const input = view.container.querySelector("input")!;
  let shownByBrowser = true;
  act(() => {
    shownByBrowser = view.container.querySelector("form")!.reportValidity();
  });
  expect(shownByBrowser).toBe(false);
  expect(document.getElementById(input.getAttribute("aria-describedby")!)?.textContent).toBe("请填写此字段");
  expect(submitted).not.toHaveBeenCalled();
  act(() => {
    input.value = "早报";
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  expect(text()).toContain("例如：早报总结");
  expect(text()).not.toContain("请填写此字段");
});

test("an outcome shows beside the control whose run it was, and nowhere else", () => {
  const of = { outcome: { tone: "error" as const, text: "删除任务失败: 未找到" }, outcomeArgs: ["job-2"] as [string] };
  act(() =>
    view.root.render(
      <>
        {["job-1", "job-2"].map((id) => (
          <div key={id} data-testid={id}>
            <Outcome of={of} when={(job) => job === id} compact />
          </div>
        ))}
      </>,
    ),
  );
  expect(view.container.querySelector('[data-testid="job-1"]')?.textContent).toBe("");
  expect(view.container.querySelector('[data-testid="job-2"] [role="alert"]')?.textContent).toBe(
    "删除任务失败: 未找到",
  );
});

test("the in-page confirm answers the button the user pressed, and a second question answers the first with no", async () => {
  let confirm!: Confirm;
  function Page() {
    confirm = useConfirm();
    return <>{confirm.dialog}</>;
  }
  act(() => view.root.render(<Page />));
  let first: Promise<boolean> = Promise.resolve(true);
  act(() => {
    first = confirm.ask({ title: "确认清理", body: "确定要清理“日志”吗？\n\n将处理路径：/tmp" });
  });
  expect(document.body.textContent).toContain("将处理路径：/tmp");
  let second: Promise<boolean> = Promise.resolve(false);
  act(() => {
    second = confirm.ask({ title: "确认删除", confirmLabel: "删除" });
  });
  expect(await first).toBe(false);
  click("删除");
  expect(await second).toBe(true);
  expect(document.querySelector('[role="dialog"]')).toBeNull();
});
