// The text of a failure as the page shows it. The bridge rejects with the back
// end's error text itself; code of the page may throw an Error.

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error === null || error === undefined) return `${error}`;
  if (typeof error === "object") {
    try {
      return JSON.stringify(error);
    } catch {
      // A cyclic value falls through to its plain form.
    }
  }
  return `${error as string}`;
}
