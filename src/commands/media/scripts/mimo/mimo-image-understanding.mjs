// OpenClaw media route: describes an image with a 小米 MiMo vision model.
import { runVision } from "./mimo-common.mjs";

await runVision("image", import.meta.url, process.argv.slice(2));
