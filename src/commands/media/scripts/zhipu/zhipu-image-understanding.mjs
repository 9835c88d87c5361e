// OpenClaw media route: describes an image with a 智谱 vision model.
import { runVision } from "./zhipu-common.mjs";

await runVision("image", import.meta.url, process.argv.slice(2));
