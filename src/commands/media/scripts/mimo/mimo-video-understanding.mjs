// OpenClaw media route: describes a video with a 小米 MiMo vision model.
import { runVision } from "./mimo-common.mjs";

await runVision("video", import.meta.url, process.argv.slice(2));
