// What `quenlow-test-host --list-…` prints, for the tests that hold the
// page's tables and types to what the back end builds.
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { errorText } from "../lib/errorText";

const testHost =
  process.env.QUENLOW_TEST_HOST || fileURLToPath(new URL("../../build/quenlow-test-host", import.meta.url));

/**
 * How long a listing may take: the test host starts beside the rest of CTest,
 * and a machine with two busy cores can take many times its usual fraction of
 * a second. A test that asks for a listing waits at least this long.
 */
export const TEST_HOST_LISTING_LIMIT_MS = 120_000;

/** The JSON value the test host prints for `flag` (e.g. "--list-commands"). */
export function testHostListing<T>(flag: string): T {
  const command = `${testHost} ${flag}`;
  let listing: string;
  try {
    listing = execFileSync(testHost, [flag], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"],
      timeout: TEST_HOST_LISTING_LIMIT_MS - 5_000,
    });
  } catch (error) {
    throw new Error(`${command} failed (is the test host built?): ${errorText(error)}`, { cause: error });
  }
  try {
    return JSON.parse(listing) as T;
  } catch {
    throw new Error(`${command} printed no JSON: ${JSON.stringify(listing.slice(0, 200))}`);
  }
}
