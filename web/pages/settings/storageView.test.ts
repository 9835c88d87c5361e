import { expect, test } from "vitest";
import type { StorageCleanupItem, StorageCleanupOverview } from "../../lib/types";
import { clearableItems, formatRecency, formatSize, overviewItems } from "./storageView";

test.each([
  [0, "0 B"],
  [-5, "0 B"],
  [Number.NaN, "0 B"],
  [1023, "1023 B"],
  [1024, "1.0 KB"],
  [10240, "10 KB"],
  [1_610_612_736, "1.5 GB"],
  [1024 ** 5 * 2048, "2097152 TB"],
])("formatSize(%s) is %s", (bytes, shown) => {
  expect(formatSize(bytes)).toBe(shown);
});

const HOUR = 3_600_000;
test.each([
  [null, "最近更新时间未知"],
  [0, "最近更新时间未知"],
  [23 * HOUR, "最近 1 天内有更新"],
  [49 * HOUR, "最近 2 天前更新"],
  [-HOUR, "最近 1 天内有更新"],
])("an item changed %s ms ago reads %s", (ago, shown) => {
  const now = 1_800_000_000_000;
  expect(formatRecency(ago === null || ago === 0 ? ago : now - ago, now)).toBe(shown);
});

const item = (id: StorageCleanupItem["id"], sizeBytes: number, canClear: boolean) =>
  ({ id, sizeBytes, canClear }) as StorageCleanupItem;

test("an empty safe item is in neither list; both lists are largest first", () => {
  const overview = {
    items: [
      item("logs", 5, true),
      item("package-cache", 0, true),
      item("temp-files", 9, true),
      item("skills-overview", 1, false),
      item("media-overview", 7, false),
    ],
  } as StorageCleanupOverview;
  expect(clearableItems(overview).map((entry) => entry.id)).toEqual(["temp-files", "logs"]);
  expect(overviewItems(overview).map((entry) => entry.id)).toEqual(["media-overview", "skills-overview"]);
});
