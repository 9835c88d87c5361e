// Whether a gateway seen down went down by itself. Every look at the gateway
// goes through `settle` as its answer arrives, with whether whoever looked may
// find the gateway down: a stop, a restart or an install takes it down on its
// way, and a start's wait tells an exit during it itself. The expectation is
// the one that held when the look was made, whenever the page draws it.
//
// A gateway last settled running that a look expecting nothing of the kind
// finds plainly down has exited on its own, whichever look saw it first. A step
// on the way (starting, restarting in place, taking up a change) settles
// nothing: a gateway that goes from running through a moment of "restarting"
// to stopped has exited all the same. Down beside a failure the status reports
// is that failure, which the card shows for itself, not an exit.

import type { GatewayStatus } from "../../lib/types";

/** Down, and nothing on its way up again: no start, restart in place or change being taken up. */
export function plainlyDown(status: GatewayStatus): boolean {
  return !status.running && (status.activity === null || status.activity === "failed");
}

export interface Look {
  status: GatewayStatus;
  /** Whoever looked may find the gateway down (and speaks for it). */
  downExpected: boolean;
}

export interface Settled {
  /** The last status that was no step on the way. */
  settled: GatewayStatus | null;
  /** This look found the gateway's exit of its own. */
  exited: boolean;
}

export function settle(settled: GatewayStatus | null, { status, downExpected }: Look): Settled {
  if (!status.running && !plainlyDown(status)) return { settled, exited: false };
  const exited = settled?.running === true && !status.running && !downExpected && status.activity !== "failed";
  return { settled: status, exited };
}
