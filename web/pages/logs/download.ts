// Generated text files offered to the user: the back end saves them in the
// desktop's download folder and answers where, for the page to say so.

import { invoke_command } from "../../lib/api";

/** YYYY-MM-DD of the UTC date. */
export function utcDateStamp(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

/** Saves the text as a file of the download folder; answers the path it was saved at. */
export function saveTextDownload(fileName: string, text: string): Promise<string> {
  // Unlogged: the text is often the page's own log, which would grow by itself.
  return invoke_command("save_page_download", { fileName, text });
}
