// The terminal replay buffer: every output chunk of the page's terminal sessions,
// kept in sessionStorage so that the terminal card can show what was printed
// while it was not on screen.

const STORAGE_KEY = "QUENLOW_TERMINAL_BUFFER_V2";
export const TERMINAL_BUFFER_LIMIT = 4 * 1024 * 1024;

function load(): string {
  try {
    return sessionStorage.getItem(STORAGE_KEY) ?? "";
  } catch {
    return "";
  }
}

class TerminalReplayBuffer {
  private text = load();

  read(): string {
    return this.text;
  }

  append(chunk: string): void {
    if (!chunk) return;
    this.store(this.text + chunk);
  }

  replace(text: string): void {
    this.store(text);
  }

  private store(text: string): void {
    this.text = text.length > TERMINAL_BUFFER_LIMIT ? text.slice(text.length - TERMINAL_BUFFER_LIMIT) : text;
    try {
      sessionStorage.setItem(STORAGE_KEY, this.text);
    } catch {
      // The buffer then lives in memory only for this page load.
    }
  }
}

export const terminalReplayBuffer = new TerminalReplayBuffer();
