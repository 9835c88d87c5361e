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

/**
 * For repeated reads of one state whose every answer counts (polls): an answer stands unless the answer
 * to a call started after it was taken already, so that one that comes back late never puts back an
 * older state. Unlike Latest, a call is not dropped only because a newer one started.
 */
export class NewestAnswer {
  private asked = 0;
  private taken = 0;

  /** Starts a call; once answered, says whether its answer stands (and takes it). */
  ask(): () => boolean {
    const mine = ++this.asked;
    return () => {
      if (mine < this.taken) return false;
      this.taken = mine;
      return true;
    };
  }
}
