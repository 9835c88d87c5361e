// The native file and folder picker with the default path resolved by the back
// end first (a "~" or a relative path becomes the folder the user means).

import { apiInvoke, type DialogOptions, openDialog } from "../lib/api";

/** Null when cancelled, one path, or the paths when several may be chosen. */
export async function pickPath(options: DialogOptions): Promise<string | string[] | null> {
  const raw = options.defaultPath?.trim() ?? "";
  let defaultPath: string | undefined;
  if (raw) {
    try {
      defaultPath =
        (
          await apiInvoke("resolve_dialog_default_path", { rawPath: raw, directory: options.directory ?? false })
        )?.trim() || undefined;
    } catch (error) {
      console.warn("解析选择器默认路径失败:", error);
      defaultPath = raw;
    }
  }
  return openDialog({ ...options, defaultPath });
}
