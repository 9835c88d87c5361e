// OpenClaw media route: describes an image with a 豆包 vision model.
import { runVision } from "./doubao-common.mjs";

await runVision("image", import.meta.url, process.argv.slice(2));
