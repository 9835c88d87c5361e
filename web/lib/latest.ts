// Only the newest of overlapping calls may put its answer on the page: an
// answer that arrives after a newer call started is
// dropped. Each call takes a turn and asks, once answered, whether it is still
// the newest. (useLoad does this for reads; this is for loads a page starts by hand.)

export class Latest {
  private turn = 0;

  /** Starts a call; the answer says whether that call is still the newest. */
  start(): () => boolean {
    const mine = ++this.turn;
    return () => mine === this.turn;
  }
}
