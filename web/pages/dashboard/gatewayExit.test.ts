import { expect, test } from "vitest";
import type { GatewayStatus } from "../../lib/types";
import { gatewayStatus } from "../../testing/testGatewayStatus";
import { type Look, plainlyDown, settle } from "./gatewayExit";

const base = gatewayStatus();
const up: GatewayStatus = { ...base, running: true, pid: 42 };
const down = base;
const restarting: GatewayStatus = { ...base, activity: "restarting" };
const starting: GatewayStatus = { ...base, activity: "starting" };
const portHeld: GatewayStatus = { ...base, activity: "failed", failure: "端口被占用", failure_cause: "port" };
const failedServing: GatewayStatus = { ...up, activity: "failed", failure: "x", failure_cause: "save" };

test.each<[string, GatewayStatus, boolean]>([
  ["stopped", down, true],
  ["down with a failure the status reports", portHeld, true],
  ["running", up, false],
  ["running beside a failed refresh", failedServing, false],
  ["restarting in place", restarting, false],
  ["starting", starting, false],
  ["taking up a change", { ...up, activity: "applying" }, false],
])("plainly down: %s", (_state, status, expected) => {
  expect(plainlyDown(status)).toBe(expected);
});

// Whoever looked: the beat while nothing runs, or a look that may find the
// gateway down (a stop's, a restart's or an install's; the start's wait, which
// reports an exit during it itself).
const beat = (status: GatewayStatus): Look => ({ status, downExpected: false });
const expected = (status: GatewayStatus): Look => ({ status, downExpected: true });

// Each sequence is the looks in the order their answers arrive, from the
// settled status the page began with; the answer is which of them report an exit.
test.each<[string, GatewayStatus | null, Look[], number[]]>([
  ["running, then down to the beat: an exit", up, [beat(up), beat(down)], [1]],
  [
    "through a moment of restarting (a killed gateway not yet collected): the same exit, once",
    up,
    [beat(restarting), beat(down), beat(down)],
    [1],
  ],
  [
    "a stop's looks find it down: a stop, not an exit, whenever the page draws them",
    up,
    [expected(up), expected(down), beat(down)],
    [],
  ],
  [
    "the start's last look saw the exit first: still reported",
    down,
    [expected(starting), expected(up), beat(down), beat(down)],
    [2],
  ],
  [
    "the start's wait reported the exit itself: its last look and the beat say nothing more",
    down,
    [expected(up), expected(down), expected(down), beat(down)],
    [],
  ],
  ["a restart's wait finds it down on its way", up, [expected(down), expected(starting), expected(up), beat(up)], []],
  ["a restart that failed leaves it down", up, [expected(restarting), expected(down), beat(down)], []],
  ["down beside a failure the status reports is that failure, no exit", up, [beat(portHeld), beat(down)], []],
  ["an install takes it down", up, [expected(down), beat(down)], []],
  ["nothing known before, found down", null, [beat(down)], []],
  ["a start under way (the beat during it) settles nothing", down, [beat(starting), beat(down)], []],
  ["up again after an exit, and down again: a second exit", up, [beat(down), beat(up), beat(down)], [0, 2]],
])("%s", (_case, from, looks, exits) => {
  let settled = from;
  const reported: number[] = [];
  looks.forEach((look, index) => {
    const step = settle(settled, look);
    settled = step.settled;
    if (step.exited) reported.push(index);
  });
  expect(reported).toEqual(exits);
});
