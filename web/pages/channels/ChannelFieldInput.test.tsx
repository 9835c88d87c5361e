import { act } from "react";
import { expect, test, vi } from "vitest";
import { freshRootPerTest } from "../../testing/testRoot";
import { channelCatalogue, type ChannelFieldDef, type FormValues } from "./catalogue";
import { ChannelFieldInput } from "./ChannelFieldInput";

const view = freshRootPerTest();
const fieldOf = (channelType: string, key: string): ChannelFieldDef => {
  const type = channelCatalogue[channelType];
  return [...(type.accountFields ?? []), ...type.fields].find((f) => f.key === key)!;
};

function show(channelType: string, key: string, values: FormValues, visible: string[] = []) {
  const onChange = vi.fn();
  const onTogglePassword = vi.fn();
  act(() =>
    view.root.render(
      <ChannelFieldInput
        channelType={channelType}
        field={fieldOf(channelType, key)}
        values={values}
        onChange={onChange}
        visiblePasswords={new Set(visible)}
        onTogglePassword={onTogglePassword}
        passwordKey={`account:default:${key}`}
      />,
    ),
  );
  return { onChange, onTogglePassword };
}

const control = () => view.container.querySelector<HTMLElement>("input, select, textarea")!;

test.each([
  ["feishu", "requireMention", { requireMention: "false" }, "否"],
  ["feishu", "requireMention", {}, "是"],
  ["telegram", "dmPolicy", { dmPolicy: "custom-policy" }, "custom-policy"],
  ["feishu", "domain", { domain: "lark" }, "海外 (open.larksuite.com)"],
])("%s %s with %j shows %s", (channelType, key, values, shown) => {
  show(channelType, key, values);
  expect((control() as HTMLSelectElement).selectedOptions[0].textContent).toBe(shown);
});

test("a choice stores the option's value under the field's key", () => {
  const { onChange } = show("slack", "mode", {});
  act(() => {
    const select = control() as HTMLSelectElement;
    select.value = "http";
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  expect(onChange).toHaveBeenCalledWith("mode", "http");
});

test("a required password is starred, masked until its key is shown, and toggled by its key", () => {
  const { onTogglePassword } = show("telegram", "botToken", { botToken: "123:abc" });
  expect(view.container.querySelector("label")?.textContent).toBe("Bot Token*");
  expect(control().getAttribute("type")).toBe("password");
  act(() => view.container.querySelector<HTMLButtonElement>("button")!.click());
  expect(onTogglePassword).toHaveBeenCalledWith("account:default:botToken");
  show("telegram", "botToken", { botToken: "123:abc" }, ["account:default:botToken"]);
  expect(control().getAttribute("type")).toBe("text");
});

test.each([
  ["feishu", "allowFrom", "TEXTAREA", "多个值用逗号或换行分隔。"],
  ["telegram", "defaultTo", "INPUT", "主动发送时的默认目标。"],
])("%s %s is a %s with its description", (channelType, key, tag, description) => {
  show(channelType, key, {});
  expect(control().tagName).toBe(tag);
  expect(control().getAttribute("placeholder")).toBe(fieldOf(channelType, key).placeholder);
  expect(view.container.textContent).toContain(description);
});

test("a JSON field is its rule editor, whose edits become the field's text", () => {
  const { onChange } = show("feishu", "groups", { groups: "" });
  expect(view.container.querySelector("textarea")).toBeNull();
  act(() => [...view.container.querySelectorAll("button")].find((b) => b.textContent === "新增群聊")!.click());
  expect(onChange).toHaveBeenCalledWith("groups", '{\n  "new-group-1": {}\n}');
  // Its description comes under the editor and describes the group.
  const group = view.container.querySelector('[role="group"]')!;
  const description = document.getElementById(group.getAttribute("aria-describedby") ?? "")!;
  expect(description.textContent).toContain("channels.feishu.groups");
  expect(group.lastElementChild).toBe(description);
});
