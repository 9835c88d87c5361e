// What `quenlow-test-host --list-…` prints, for the tests that hold the
// page's tables and types to what the back end builds.
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { errorText } from "../lib/errorText";

const testHost =
  process.env.QUENLOW_TEST_HOST || fileURLToPath(new URL("../../build/quenlow-test-host", import.meta.url));

/** The JSON value the test host prints for `flag` (e.g. "--list-commands"). */
export function testHostListing<T>(flag: string): T {
  const command = `${testHost} ${flag}`;
  let listing: string;
  try {
    listing = execFileSync(testHost, [flag], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"],
      timeout: 20_000,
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
