import path from 'node:path';
import { fileURLToPath } from 'node:url';

export function createRoutes(provider) {
  const usage = (scriptUrl, second) => {
    const name = path.basename(fileURLToPath(scriptUrl));
    process.stderr.write(`用法: ${name} <mediaPath> [${second}] [maxChars]\n`);
    process.exitCode = 1;
  };
  return {
    provider,
    runVision: async (kind, scriptUrl) => usage(scriptUrl, 'prompt'),
    runAudio: async (scriptUrl) => usage(scriptUrl, 'language'),
  };
}
