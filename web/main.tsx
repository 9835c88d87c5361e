import "./styles.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installLogging } from "./lib/logStore";
import "./lib/terminalBuffer";
import { setupTranslations } from "./frame/i18n";
import { App } from "./frame/App";

// Start-up order: the log store and its window functions, the terminal replay
// buffer, translations, the console banner, then the frame.
installLogging();
void setupTranslations();

console.log(
  "%cTessaro Quenlow 启动",
  "font-weight: bold; color: #fff; font-size: 16px; background: linear-gradient(135deg, #d02e28, #8f1d1a); padding: 8px 16px; border-radius: 4px",
);
console.log("%c提示: 打开开发者工具 (Cmd+Option+I / Ctrl+Shift+I) 可以查看详细日志", "color: #888; font-size: 12px");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
