import { act, useRef, useState } from "react";
import { expect, test } from "vitest";
import { button, click } from "../testing/testDom";
import { freshRootPerTest } from "../testing/testRoot";
import { ToolPicker, useCloseOnOutsidePress } from "./ToolPicker";

const view = freshRootPerTest();

function Picker() {
  const [values, setValues] = useState(["my_plugin_tool"]);
  const [open, setOpen] = useState(false);
  const container = useRef<HTMLDivElement>(null);
  useCloseOnOutsidePress(container, open, () => setOpen(false));
  return (
    <>
      <ToolPicker
        title="允许的工具"
        values={values}
        onToggle={(id) => setValues((list) => (list.includes(id) ? list.filter((v) => v !== id) : [...list, id]))}
        onClear={() => setValues([])}
        isOpen={open}
        onToggleOpen={() => setOpen((was) => !was)}
        containerRef={container}
      />
      <p id="outside">外面</p>
    </>
  );
}

const panel = () => document.querySelector('[role="listbox"]');
const summary = () => document.querySelector<HTMLButtonElement>("button[aria-expanded]")!;
const option = (id: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('[role="option"]')].find((node) => node.textContent?.includes(id))!;

test("options toggle with the panel kept open, an unknown id shows as itself, and a press outside closes the panel", () => {
  act(() => view.root.render(<Picker />));
  expect(summary().textContent).toBe("my_plugin_tool");
  act(() => summary().click());
  act(() => option("exec").click());
  act(() => option("read").click());
  expect(panel()).not.toBeNull();
  expect(summary().textContent).toBe("my_plugin_tool、执行命令 等 3 项");
  expect(option("exec").getAttribute("aria-selected")).toBe("true");
  act(() => option("group:fs").dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
  expect(panel()).not.toBeNull();
  act(() => document.getElementById("outside")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
  expect(panel()).toBeNull();
  click("清空");
  expect(summary().textContent).toBe("请选择");
  expect(() => button("清空")).toThrow();
});
