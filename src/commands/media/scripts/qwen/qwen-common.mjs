import { createRoutes } from '../shared/media-runner.mjs';

export const { runVision, runAudio } = createRoutes({ key: 'qwen' });
