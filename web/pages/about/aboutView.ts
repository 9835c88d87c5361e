// The about page's texts of an offered update.

import type { ClientUpdateCheck, ClientUpdatePackage } from "../../lib/types";

declare const __SUPPORT_IMAGE_URL__: string;

/** The address of the technical-support QR image on the maker's web site, set at build time; empty when none is. */
export const supportImageUrl: string = __SUPPORT_IMAGE_URL__;

/** The banner's first line: a new build of this version, or a new version. */
export function updatePrompt(update: ClientUpdateCheck, versionText: string): string {
  if (update.same_version_build_update) {
    return `检测到当前版本 ${update.latest_version || versionText} 的新构建，是否更新？`;
  }
  return `检测到客户端新版本 ${update.latest_version ?? ""}，当前版本 ${versionText}，是否更新？`;
}

/** The package's platform, creation time and remark that are set, joined; empty when none is. */
export function packageLine(pkg: ClientUpdatePackage | null | undefined): string {
  if (!pkg) return "";
  return [pkg.platform, pkg.create_time, pkg.remark].filter((part): part is string => Boolean(part)).join(" | ");
}

/**
 * The red line under the status: the detail without what the status line
 * already says ("检查更新失败" above "检查更新失败: <reason>" is said once);
 * null when nothing is left.
 */
export function detailBesideStatus(status: string, detail: string | null): string | null {
  if (!detail || detail === status) return null;
  return detail.startsWith(`${status}: `) ? detail.slice(status.length + 2) : detail;
}
