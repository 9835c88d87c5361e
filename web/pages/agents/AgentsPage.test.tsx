import { act } from "react";
import { beforeEach, expect, test } from "vitest";
import { type Navigation, NavigationContext } from "../../frame/frameState";
import { aiOverview } from "../../testing/testAiConfig";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { button, click, flush } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import type { AgentConfig, BootstrapFileContent } from "../../lib/types";
import { newAgentRecord } from "./agentDraft";
import AgentsPage from "./index";

const agent = (id: string, fields: Partial<AgentConfig> = {}): AgentConfig => ({
  ...newAgentRecord({ id, name: `${id} 名`, emoji: "🤖", theme: "" }),
  workspace: `/ws/${id}`,
  ...fields,
});

let agents: AgentConfig[] = [];
let files: Record<string, string> = {};
const lockOn = { meta: { manager: { fileLocks: { enabled: true, protectedPaths: [] } } } };
const fileAnswer = (agentId: string, fileName: string): BootstrapFileContent => {
  const path = `/ws/${agentId}/${fileName}`;
  return { name: fileName, path, exists: path in files, content: files[path] ?? "" };
};

const backend = fakeBackendPerTest({
  defaults: () => ({
    get_agents_list: () => structuredClone(agents),
    get_ai_config: () => aiOverview([]),
    get_channels_config: () => [],
    get_config: () => ({}),
    save_agent: ({ agent: saved }) => {
      // The back end puts a blank workspace where OpenClaw would: under agents.defaults.workspace.
      const workspace = saved.workspace === "" ? `/home/u/clawd/${saved.id}` : saved.workspace.replace("~", "/home/u");
      const stored = { ...saved, workspace };
      agents = [...agents.filter((a) => a.id !== saved.id), stored];
      return `Agent ${saved.id} 已保存`;
    },
    list_agent_bootstrap_files: ({ agentId }) =>
      ["AGENTS.md", "SOUL.md", "USER.md", "MEMORY.md"].map((name) => {
        const { path, exists } = fileAnswer(agentId, name);
        return { name, path, exists };
      }),
    read_agent_bootstrap_file: ({ agentId, fileName }) => fileAnswer(agentId, fileName),
    write_agent_bootstrap_file: ({ agentId, fileName, content }) => {
      files[`/ws/${agentId}/${fileName}`] = content;
      return `${fileName} 已保存`;
    },
  }),
  fakeTimers: ["setTimeout", "clearTimeout"],
  quiet: ["log", "error", "warn"],
});
const view = freshRootPerTest();

let navShown: boolean[] = [];
const navigation: Navigation = {
  inMainWindow: true,
  currentPage: "agents",
  navigateTo: () => undefined,
  registerBeforeLeave: () => () => undefined,
  showAgentsNav: true,
  setShowAgentsNav: (show) => navShown.push(show),
};

beforeEach(() => {
  agents = [agent("main", { name: "主智能体", isDefault: true, workspace: "/ws/main" }), agent("coder")];
  files = { "/ws/main/AGENTS.md": "# main rules", "/ws/main/SOUL.md": "main soul", "/ws/coder/SOUL.md": "coder soul" };
  navShown = [];
});

async function open(): Promise<void> {
  act(() =>
    view.root.render(
      <NavigationContext.Provider value={navigation}>
        <AgentsPage />
      </NavigationContext.Provider>,
    ),
  );
  await flush();
}

const text = () => document.body.textContent ?? "";
const editorArea = () => view.container.querySelector<HTMLTextAreaElement>("textarea.font-mono");
const rowOf = (name: string) =>
  [...view.container.querySelectorAll<HTMLButtonElement>('ul[aria-label="代理列表"] button')].find((b) =>
    b.textContent?.includes(name),
  )!;

function setValue(element: HTMLInputElement | HTMLTextAreaElement, value: string): void {
  const proto = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(element, value);
    element.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function inputOf(label: string, root: ParentNode = document): HTMLInputElement {
  const found = [...root.querySelectorAll("label")].find((node) => node.textContent?.trim().startsWith(label));
  return document.getElementById(found!.htmlFor) as HTMLInputElement;
}

function chooseFile(name: string): void {
  const select = document.getElementById("agent-bootstrap-file") as HTMLSelectElement;
  act(() => {
    select.value = name;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

async function openBootstrap(): Promise<void> {
  click("Bootstrap 文件这组文件与当前代理的工作空间强关联，会作为上游定义的 bootstrap 上下文参与注入。");
  await flush();
}

/** A command answer the test lets through by hand. */
function held<T>() {
  let release!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (release = resolve));
  return { promise, release };
}

test("a configuration without agents shows main as default without delete; the new-agent dialog creates and selects the agent", async () => {
  agents = [agent("main", { name: "主智能体", isDefault: true, workspace: "/ws/main" })];
  await open();
  expect(text()).toContain("当前默认");
  expect(() => button("删除代理")).toThrow();

  // The web view's own tooltip would stay over the dialog's first field; the page's hint lies under the dialog.
  const plus = document.querySelector<HTMLButtonElement>('button[aria-label="新建代理"]')!;
  expect(plus.hasAttribute("title")).toBe(false);
  expect(plus.querySelector("[data-hint]")?.textContent).toBe("新建代理");
  act(() => plus.click());
  const dialog = document.querySelector('[role="dialog"]')!;
  setValue(inputOf("代理 ID", dialog), "Main");
  setValue(inputOf("名称", dialog), "研究员");
  click("创建");
  expect(text()).toContain("该代理 ID 已存在");
  setValue(inputOf("代理 ID", dialog), " Research Bot ");
  expect(text()).not.toContain("该代理 ID 已存在");
  click("创建");
  await flush();

  expect(backend.argsOf("save_agent")[0].agent).toMatchObject({
    id: "research-bot",
    name: "研究员",
    workspace: "",
    mentionPatterns: ["@research-bot"],
  });
  expect(navShown).toEqual([true]);
  expect(text()).toContain("研究员 已创建");
  expect(inputOf("工作空间").value).toBe("/home/u/clawd/research-bot");
  expect(rowOf("研究员").getAttribute("aria-current")).toBe("true");
  expect(button("删除代理")).toBeTruthy();
});

test("the page shows its spinner from the first frame until all four reads have answered", async () => {
  const channels = held<[]>();
  backend.handlers.get_channels_config = () => channels.promise;
  act(() =>
    view.root.render(
      <NavigationContext.Provider value={navigation}>
        <AgentsPage />
      </NavigationContext.Provider>,
    ),
  );
  expect(view.container.querySelector('[role="status"]')?.textContent).toBe("正在加载代理配置...");
  await flush();
  expect(backend.count("get_agents_list")).toBe(1);
  expect(text()).toContain("正在加载代理配置...");
  channels.release([]);
  await flush();
  expect(text()).not.toContain("正在加载代理配置...");
  expect(rowOf("主智能体").getAttribute("aria-current")).toBe("true");
});

test("a new agent is listed and selected as soon as it is stored, marked until the reload brings its stored form; a refusal keeps the dialog", async () => {
  await open();
  act(() => document.querySelector<HTMLButtonElement>('button[aria-label="新建代理"]')!.click());
  const dialog = document.querySelector('[role="dialog"]')!;
  setValue(inputOf("代理 ID", dialog), "writer");
  setValue(inputOf("名称", dialog), "写手");
  const store = backend.handlers.save_agent!;
  backend.handlers.save_agent = () => {
    throw "写入配置失败: 磁盘已满";
  };
  click("创建");
  await flush();
  expect(dialog.isConnected).toBe(true);
  expect(dialog.textContent).toContain("写入配置失败: 磁盘已满");
  expect(rowOf("写手")).toBeUndefined();

  // A check the back end makes for no run of this page's says nothing here.
  act(() => backend.emit("config:checking", {}));
  const saving = held<void>();
  backend.handlers.save_agent = async (args) => {
    // The new agent waits for OpenClaw's own validation.
    backend.emit("config:checking", {});
    await saving.promise;
    return store(args);
  };
  const listing = held<void>();
  backend.handlers.get_agents_list = async () => {
    await listing.promise;
    return structuredClone(agents);
  };
  expect(dialog.textContent).not.toContain("正在让 OpenClaw 校验配置…");
  click("创建");
  await flush();
  expect(button("创建中...").disabled).toBe(true);
  expect(button("取消").disabled).toBe(true);
  expect(dialog.textContent).not.toContain("磁盘已满");
  expect(dialog.textContent).toContain("正在让 OpenClaw 校验配置…");

  saving.release();
  await flush();
  expect(document.querySelector('[role="dialog"]')).toBeNull();
  expect(rowOf("写手").getAttribute("aria-current")).toBe("true");
  expect(rowOf("写手").getAttribute("aria-busy")).toBe("true");
  expect(inputOf("名称").value).toBe("写手");
  expect(inputOf("工作空间").value).toBe("");
  expect(inputOf("工作空间").placeholder).toBe("保存后按 OpenClaw 默认规则创建");
  expect(backend.count("get_agents_list")).toBe(2);

  listing.release();
  await flush();
  expect(rowOf("写手").getAttribute("aria-busy")).toBe("false");
  expect(inputOf("工作空间").value).toBe("/home/u/clawd/writer");
  expect(view.container.querySelector('[data-testid="agent-result"]')?.textContent).toBe("操作成功写手 已创建");
});

test("a refused save shows the back end's text and keeps the edits, which selecting another agent drops", async () => {
  await open();
  act(() => rowOf("coder 名").click());
  setValue(inputOf("名称"), "改过的名字");
  setValue(inputOf("@ 提及模式"), "@a, ");
  expect(inputOf("@ 提及模式").value).toBe("@a, ");
  act(() => document.querySelector<HTMLButtonElement>('button[title="恢复默认工作空间"]')!.click());
  expect(inputOf("工作空间").value).toBe("");
  backend.handlers.save_agent = () => {
    throw "Agent id 不合法";
  };
  click("保存配置");
  await flush();
  // The heading above the back end's text, as it said it.
  const result = view.container.querySelector('[data-testid="agent-result"]');
  expect(result?.querySelector(".font-semibold")?.textContent).toBe("操作失败");
  expect(result?.textContent).toBe("操作失败Agent id 不合法");
  expect(backend.argsOf("save_agent")[0].agent).toMatchObject({
    name: "改过的名字",
    mentionPatterns: ["@a"],
    workspace: "",
  });
  expect(inputOf("名称").value).toBe("改过的名字");
  act(() => rowOf("主智能体").click());
  act(() => rowOf("coder 名").click());
  expect(inputOf("名称").value).toBe("coder 名");
});

test("a save that answers after another agent was chosen leaves that agent in the editor", async () => {
  await open();
  act(() => rowOf("coder 名").click());
  setValue(inputOf("名称"), "新名字");
  const saving = held<void>();
  const store = backend.handlers.save_agent!;
  backend.handlers.save_agent = async (args) => {
    await saving.promise;
    return store(args);
  };
  click("保存配置");
  act(() => rowOf("主智能体").click());
  saving.release();
  await flush();
  expect(text()).toContain("新名字 已保存");
  expect(rowOf("主智能体").getAttribute("aria-current")).toBe("true");
  expect(inputOf("名称").value).toBe("主智能体");
  expect(rowOf("新名字")).toBeTruthy();
});

test("every read that answered is kept when one fails: the failure shows and the lock still makes AGENTS.md read-only", async () => {
  backend.handlers.get_channels_config = () => {
    throw "Command get_channels_config not found";
  };
  backend.handlers.get_config = () => lockOn;
  await open();
  expect(text()).toContain("Command get_channels_config not found");
  await openBootstrap();
  expect(editorArea()!.value).toBe("# main rules");
  expect(editorArea()!.readOnly).toBe(true);
  expect(text()).toContain("统一文件锁");
  setValue(editorArea()!, "changed");
  act(() => editorArea()!.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
  await flush();
  expect(backend.count("write_agent_bootstrap_file")).toBe(0);

  chooseFile("MEMORY.md");
  await flush();
  expect(text()).toContain("当前工作空间中还没有 MEMORY.md");
  expect(button("创建 MEMORY.md").disabled).toBe(false);
});

test("an edited file is saved once on leaving the text area, and a write answering after an agent switch stays with its agent", async () => {
  await open();
  await openBootstrap();
  chooseFile("SOUL.md");
  await flush();
  setValue(editorArea()!, "main soul v2");
  act(() => editorArea()!.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
  await flush();
  act(() => editorArea()!.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
  await flush();
  expect(backend.argsOf("write_agent_bootstrap_file")).toEqual([
    { agentId: "main", fileName: "SOUL.md", content: "main soul v2" },
  ]);
  expect(text()).toContain("SOUL.md 已自动保存");

  // The second write is held until coder is shown; coder opens on AGENTS.md, then SOUL.md.
  const write = held<string>();
  backend.handlers.write_agent_bootstrap_file = () => write.promise;
  setValue(editorArea()!, "main soul v3");
  act(() => editorArea()!.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
  act(() => rowOf("coder 名").click());
  await flush();
  chooseFile("SOUL.md");
  await flush();
  expect(editorArea()!.value).toBe("coder soul");
  write.release("SOUL.md 已保存");
  await flush();
  expect(editorArea()!.value).toBe("coder soul");
  expect(text()).not.toContain("SOUL.md 已自动保存");
  expect(view.container.querySelector('[data-testid="bootstrap-file-status"]')?.textContent).toBe("已同步");
});

test("text typed while a write runs stays in the editor, pending its own save", async () => {
  await open();
  await openBootstrap();
  chooseFile("SOUL.md");
  await flush();
  const write = held<string>();
  backend.handlers.write_agent_bootstrap_file = () => write.promise;
  setValue(editorArea()!, "main soul v2");
  act(() => editorArea()!.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
  setValue(editorArea()!, "main soul v2 and more");
  write.release("SOUL.md 已保存");
  await flush();
  expect(editorArea()!.value).toBe("main soul v2 and more");
  expect(view.container.querySelector('[data-testid="bootstrap-file-status"]')?.textContent).toBe("待保存");
});

test("a read that answers after a newer selection never replaces the text shown since", async () => {
  files["/ws/main/USER.md"] = "user text";
  await open();
  await openBootstrap();
  const slowSoul = held<BootstrapFileContent>();
  let soulReads = 0;
  backend.handlers.read_agent_bootstrap_file = ({ agentId, fileName }) =>
    fileName === "SOUL.md" && soulReads++ === 0 ? slowSoul.promise : fileAnswer(agentId, fileName);
  chooseFile("SOUL.md");
  chooseFile("USER.md");
  await flush();
  expect(editorArea()!.value).toBe("user text");
  chooseFile("SOUL.md");
  await flush();
  setValue(editorArea()!, "typed since");
  slowSoul.release({ ...fileAnswer("main", "SOUL.md"), content: "stale soul" });
  await flush();
  expect(editorArea()!.value).toBe("typed since");
});

test("a refused delete keeps its confirmation open with the text; a delete selects the first agent again", async () => {
  await open();
  act(() => rowOf("coder 名").click());
  click("删除代理");
  expect(text()).toContain("删除后，代理 coder 名 会从列表中移除。");
  backend.handlers.delete_agent = () => {
    throw "写入配置失败: 磁盘已满";
  };
  click("确认删除");
  await flush();
  expect(document.querySelector('[role="dialog"]')?.textContent).toContain("写入配置失败: 磁盘已满");
  backend.handlers.delete_agent = ({ agentId }) => {
    agents = agents.filter((a) => a.id !== agentId);
    return `Agent ${agentId} 已删除`;
  };
  click("确认删除");
  await flush();
  expect(document.querySelector('[role="dialog"]')).toBeNull();
  expect(text()).toContain("coder 名 已删除");
  expect(rowOf("主智能体").getAttribute("aria-current")).toBe("true");
  expect(() => button("删除代理")).toThrow();
});

test("a workspace picked but not saved holds the bootstrap editor; once saved, the files of the new folder are read", async () => {
  files["/ws/new/AGENTS.md"] = "new rules";
  backend.handlers.resolve_dialog_default_path = ({ rawPath }) => rawPath;
  backend.plugins["plugin:dialog|open"] = () => "/ws/new";
  backend.handlers.read_agent_bootstrap_file = ({ agentId, fileName }) => {
    const workspace = agents.find((a) => a.id === agentId)!.workspace;
    const path = `${workspace}/${fileName}`;
    return { name: fileName, path, exists: path in files, content: files[path] ?? "" };
  };
  await open();
  await openBootstrap();
  expect(editorArea()!.value).toBe("# main rules");
  act(() => document.querySelector<HTMLButtonElement>('button[title="选择工作空间目录"]')!.click());
  await flush();
  expect(backend.argsOf("resolve_dialog_default_path")).toEqual([{ rawPath: "/ws/main", directory: true }]);
  expect(text()).toContain("工作空间路径已修改但尚未保存。");
  expect(editorArea()!.disabled).toBe(true);
  click("保存配置");
  await flush();
  expect(text()).not.toContain("工作空间路径已修改但尚未保存。");
  expect(editorArea()!.disabled).toBe(false);
  expect(editorArea()!.value).toBe("new rules");
});
