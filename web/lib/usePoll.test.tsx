import { act } from "react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { flush } from "../testing/testDom";
import { freshRootPerTest } from "../testing/testRoot";
import { usePoll } from "./usePoll";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});
const view = freshRootPerTest();

// Each step records its input and answers the next wait, or null after `stopAfter` steps.
function mountPoller(stopAfter: number) {
  const steps: string[] = [];
  let polling = false;
  function Poller({ active, input }: { active: boolean; input: string }) {
    polling = usePoll(
      async () => {
        steps.push(input);
        return steps.length >= stopAfter ? null : 1000;
      },
      { active, first: 500, deps: [input] },
    );
    return null;
  }
  const render = (active: boolean, input: string) =>
    act(() => view.root.render(<Poller active={active} input={input} />));
  return { steps, render, polling: () => polling };
}

test("a chain waits first, then as each step says, and ends when a step answers null", async () => {
  const poller = mountPoller(3);
  poller.render(true, "a");
  expect(poller.polling()).toBe(true);
  await act(async () => vi.advanceTimersByTime(499));
  expect(poller.steps).toEqual([]);
  await act(async () => vi.advanceTimersByTime(1));
  await act(async () => vi.advanceTimersByTime(1000));
  await act(async () => vi.advanceTimersByTime(1000));
  await flush();
  expect(poller.steps).toEqual(["a", "a", "a"]);
  expect(poller.polling()).toBe(false);
  await act(async () => vi.advanceTimersByTime(5000));
  expect(poller.steps).toHaveLength(3);
});

test("a chain ends when it turns inactive and starts afresh when its dependencies change", async () => {
  const poller = mountPoller(99);
  poller.render(true, "a");
  await act(async () => vi.advanceTimersByTime(500));
  poller.render(true, "b");
  await act(async () => vi.advanceTimersByTime(500));
  expect(poller.steps).toEqual(["a", "b"]);
  poller.render(false, "b");
  expect(poller.polling()).toBe(false);
  await act(async () => vi.advanceTimersByTime(5000));
  expect(poller.steps).toEqual(["a", "b"]);
});
