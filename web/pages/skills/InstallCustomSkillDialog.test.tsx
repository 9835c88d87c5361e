import { act } from "react";
import { describe, expect, test, vi } from "vitest";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { button, click, flush } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import { InstallCustomSkillDialog } from "./InstallCustomSkillDialog";

const backend = fakeBackendPerTest({
  defaults: () => ({ install_custom_skill: ({ source }) => `本地技能安装成功: ${source}` }),
  plugins: () => ({ "plugin:dialog|open": () => "/home/u/Tool.zip" }),
  fakeTimers: [],
  quiet: [],
});
const view = freshRootPerTest();

function source(): HTMLInputElement {
  return document.querySelector<HTMLInputElement>("#custom-skill-source")!;
}

function type(text: string) {
  act(() => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(source(), text);
    source().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function open() {
  const onClose = vi.fn();
  const onInstalled = vi.fn();
  act(() => view.root.render(<InstallCustomSkillDialog onClose={onClose} onInstalled={onInstalled} />));
  return { onClose, onInstalled };
}

describe("custom skill installation dialog", () => {
  test("a picked zip is installed as a local source, then the list reloads and the dialog closes", async () => {
    const { onClose, onInstalled } = open();
    click("本地路径");
    act(() => document.querySelector<HTMLButtonElement>('[title="选择 zip 技能包"]')!.click());
    await flush();
    expect(source().value).toBe("/home/u/Tool.zip");
    click("安装");
    await flush();
    expect(backend.argsOf("install_custom_skill")).toEqual([{ source: "/home/u/Tool.zip", sourceType: "local" }]);
    expect(onInstalled).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
  });

  test("a refusal stays in the dialog with the source kept; a new kind empties both", async () => {
    backend.handlers.install_custom_skill = () => {
      throw "安装失败: 未在本地包中发现可识别的 SKILL.md";
    };
    const { onClose, onInstalled } = open();
    click("本地路径");
    type("  /tmp/empty  ");
    act(() => source().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await flush();
    expect(backend.argsOf("install_custom_skill")).toEqual([{ source: "/tmp/empty", sourceType: "local" }]);
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("安装失败: 未在本地包中发现可识别的 SKILL.md");
    expect(source().value).toBe("  /tmp/empty  ");
    expect(onInstalled).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();

    click("npm 包");
    expect(source().value).toBe("");
    expect(document.querySelector('[role="alert"]')).toBeNull();
    expect(source().placeholder).toBe("@scope/package-name");
    expect(button("安装").disabled).toBe(true);
  });

  test("a blank source installs nothing, by button or Enter", async () => {
    open();
    type("   ");
    act(() => source().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await flush();
    expect(button("安装").disabled).toBe(true);
    expect(backend.count("install_custom_skill")).toBe(0);
  });
});
