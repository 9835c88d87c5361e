// Every failed step of the settings page leaves a line on the console under
// its own label, besides the line the page shows beside the control that asked.

export async function logged<T>(label: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (failure) {
    console.error(label, failure);
    throw failure;
  }
}
