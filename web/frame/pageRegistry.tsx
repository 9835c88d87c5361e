import type { ComponentType } from "react";
import { PagePlaceholder } from "./PagePlaceholder";
import type { PageProps } from "./pageProps";
import type { PageId } from "./pages";

// Each page lives in web/pages/<id>/ and replaces its placeholder here once built.
export const pageComponents: Record<PageId, ComponentType<PageProps>> = {
  dashboard: PagePlaceholder,
  logs: PagePlaceholder,
  ai: PagePlaceholder,
  multimodal: PagePlaceholder,
  agents: PagePlaceholder,
  channels: PagePlaceholder,
  skills: PagePlaceholder,
  cron: PagePlaceholder,
  memory: PagePlaceholder,
  security: PagePlaceholder,
  settings: PagePlaceholder,
  about: PagePlaceholder,
};
