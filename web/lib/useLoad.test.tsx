import { act } from "react";
import { expect, test } from "vitest";
import { flush } from "../testing/testDom";
import { freshRootPerTest } from "../testing/testRoot";
import { type Action, useAction } from "./useAction";
import { type Load, useLoad } from "./useLoad";

const view = freshRootPerTest();

// Answers held until the test settles them, by the argument they were asked with.
function heldAnswers() {
  const pending = new Map<string, { resolve: (value: string) => void; reject: (error: unknown) => void }>();
  return {
    ask: (key: string) => new Promise<string>((resolve, reject) => pending.set(key, { resolve, reject })),
    answer: (key: string, value: string) => act(async () => pending.get(key)!.resolve(value)),
    fail: (key: string, error: unknown) => act(async () => pending.get(key)!.reject(error)),
    asked: () => [...pending.keys()],
  };
}

test("the latest run's answer wins over a slower earlier one, and a reload runs again", async () => {
  const answers = heldAnswers();
  let load!: Load<string>;
  function Reader({ id }: { id: string }) {
    load = useLoad(() => answers.ask(id), [id]);
    return null;
  }
  act(() => view.root.render(<Reader id="a" />));
  act(() => view.root.render(<Reader id="b" />));
  expect(load.loading).toBe(true);
  await answers.answer("b", "answer b");
  expect(load).toMatchObject({ data: "answer b", loading: false, error: null });
  await answers.answer("a", "answer a");
  expect(load.data).toBe("answer b");

  act(() => {
    void load.reload();
  });
  expect(load).toMatchObject({ data: "answer b", loading: true });
  await answers.fail("b", "读取失败");
  expect(load).toMatchObject({ data: "answer b", loading: false, error: "读取失败" });
});

// An action over held answers, rendered; `current()` is its latest state.
function mountWriter(answers: ReturnType<typeof heldAnswers>) {
  let action!: Action<[string], string>;
  function Writer() {
    action = useAction((key: string) => answers.ask(key));
    return null;
  }
  act(() => view.root.render(<Writer />));
  return { current: () => action };
}

test("an action is busy while it runs and keeps the text of its failure until the next run", async () => {
  const answers = heldAnswers();
  const writer = mountWriter(answers);
  let result: Promise<string | undefined> = Promise.resolve(undefined);
  act(() => {
    result = writer.current().run("save");
  });
  expect(writer.current().busy).toBe(true);
  await answers.fail("save", new Error("磁盘已满"));
  await flush();
  expect(await result).toBeUndefined();
  expect(writer.current()).toMatchObject({ busy: false, error: "磁盘已满" });

  act(() => {
    result = writer.current().run("again");
  });
  expect(writer.current().error).toBeNull();
  await answers.answer("again", "saved");
  expect(await result).toBe("saved");
  expect(writer.current().busy).toBe(false);
});

test("overlapping runs keep the action busy until the last ends, and only the newest run's failure shows", async () => {
  const answers = heldAnswers();
  const writer = mountWriter(answers);
  act(() => {
    void writer.current().run("autosave");
    void writer.current().run("click");
  });
  await answers.answer("click", "saved");
  await flush();
  expect(writer.current().busy).toBe(true);
  await answers.fail("autosave", new Error("旧的保存失败"));
  await flush();
  expect(writer.current()).toMatchObject({ busy: false, error: null });
});

test("a loader that throws before it has a promise fails the read", async () => {
  let load!: Load<string>;
  function Reader() {
    load = useLoad(() => {
      throw new Error("参数无效");
    }, []);
    return null;
  }
  act(() => view.root.render(<Reader />));
  await flush();
  expect(load).toMatchObject({ loading: false, error: "参数无效" });
});

// A read whose runs are asked as "run 1", "run 2", …, its first one answered "first".
async function mountCountingReader(answers: ReturnType<typeof heldAnswers>) {
  let round = 0;
  let load!: Load<string>;
  function Reader() {
    load = useLoad(() => answers.ask(`run ${++round}`), []);
    return null;
  }
  act(() => view.root.render(<Reader />));
  await answers.answer("run 1", "first");
  return { current: () => load };
}

test("a reload answers what its own run read; one that was overtaken answers nothing", async () => {
  const answers = heldAnswers();
  const reader = await mountCountingReader(answers);

  let overtaken: Promise<string | undefined> = Promise.resolve("unset");
  let newest: Promise<string | undefined> = Promise.resolve("unset");
  act(() => {
    overtaken = reader.current().reload();
  });
  act(() => {
    newest = reader.current().reload();
  });
  await answers.answer(answers.asked().at(-1)!, "fresh");
  expect(await newest).toBe("fresh");
  expect(await overtaken).toBeUndefined();

  // A write's answer goes on the page at once and stays until the next read answers.
  act(() => reader.current().set((list) => `${list} + new`));
  expect(reader.current()).toMatchObject({ data: "fresh + new", loading: false });
});

test("a failed reload answers nothing and keeps the page's data", async () => {
  const answers = heldAnswers();
  const reader = await mountCountingReader(answers);
  let again: Promise<string | undefined> = Promise.resolve("unset");
  act(() => {
    again = reader.current().reload();
  });
  await answers.fail("run 2", "读取失败");
  expect(await again).toBeUndefined();
  expect(reader.current()).toMatchObject({ data: "first", error: "读取失败" });
});

test("an action's outcome names its result or its failure, and its follow-up runs before it ends", async () => {
  const answers = heldAnswers();
  const followed: string[] = [];
  let action!: Action<[string], string>;
  function Writer() {
    action = useAction((key: string) => answers.ask(key), {
      done: (answer, key) => `${key}: ${answer}`,
      failed: "保存失败: ",
      then: (answer) => {
        followed.push(answer);
      },
    });
    return null;
  }
  act(() => view.root.render(<Writer />));
  act(() => {
    void action.run("a");
  });
  expect(action.pending).toEqual(["a"]);
  await answers.answer("a", "ok");
  await flush();
  expect(followed).toEqual(["ok"]);
  expect(action).toMatchObject({ busy: false, pending: null, outcome: { tone: "success", text: "a: ok" } });
  expect(action.outcomeArgs).toEqual(["a"]);

  act(() => {
    void action.run("b");
  });
  expect(action.outcome).toBeNull();
  await answers.fail("b", "磁盘已满");
  await flush();
  expect(action.outcome).toEqual({ tone: "error", text: "保存失败: 磁盘已满" });
  expect(followed).toEqual(["ok"]);
  act(() => action.clearOutcome());
  expect(action.outcome).toBeNull();
});

test("a run that saved into a file OpenClaw refuses ends as saved, with the refusal as its warning", async () => {
  const heard: Array<(payload: unknown) => void> = [];
  window.__QUENLOW_BRIDGE__ = {
    invoke: () => Promise.reject("unused"),
    listen: async (_event, handler) => {
      heard.push(handler);
      return () => undefined;
    },
  };
  const saved = (refused: string | null, unjudged: string | null = null) =>
    act(() => heard.forEach((tell) => tell({ label: "渠道配置", refused, unjudged })));
  const refused = "配置已保存，但 OpenClaw 仍不接受该配置文件，Gateway 未刷新: channels.x: unknown channel";
  const unjudged =
    "配置已保存，但 OpenClaw 未能校验该配置文件（未给出配置结构或校验结果），请留意 Gateway 能否正常加载";
  try {
    const answers = heldAnswers();
    let action!: Action<[string], string>;
    function Writer() {
      action = useAction((key: string) => answers.ask(key), { done: (answer) => answer });
      return null;
    }
    act(() => view.root.render(<Writer />));
    // A save told of before the run is no word on it.
    saved(refused);
    const cases: Array<[string, string | null, object, string | null]> = [
      ["ok", null, { tone: "success", text: "渠道已保存" }, null],
      ["refused", refused, { tone: "warning", text: refused }, null],
      ["mended", null, { tone: "success", text: "渠道已保存" }, null],
      ["unjudged", null, { tone: "warning", text: unjudged }, unjudged],
    ];
    for (const [key, told, outcome, unjudgedTold] of cases) {
      let result: Promise<string | undefined> = Promise.resolve(undefined);
      act(() => {
        result = action.run(key);
      });
      if (key !== "ok") saved(told, unjudgedTold);
      await answers.answer(key, "渠道已保存");
      await flush();
      expect(await result, key).toBe("渠道已保存");
      expect(action.outcome, key).toEqual(outcome);
      expect(action.error, key).toBeNull();
    }
  } finally {
    delete window.__QUENLOW_BRIDGE__;
  }
});
