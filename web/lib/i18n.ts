// Translations: only the page header's title and description are looked up by
// key; every other text is written in Chinese in the components.

import i18n from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";

export const resources = {
  zh: {
    translation: {
      header: {
        dashboard: { title: "概览", description: "服务状态、日志与快捷操作" },
        ai: { title: "AI 模型配置", description: "配置 AI 提供商和模型" },
        channels: { title: "消息渠道", description: "配置 Telegram、Discord、飞书等" },
        logs: { title: "应用日志", description: "查看 Manager 应用的控制台日志" },
        settings: { title: "设置", description: "身份配置与高级选项" },
      },
    },
  },
  en: {
    translation: {
      header: {
        dashboard: { title: "Overview", description: "Service status, logs, and quick actions" },
        ai: { title: "AI Model Config", description: "Configure AI providers and models" },
        channels: { title: "Message Channels", description: "Configure Telegram, Discord, Feishu, etc." },
        logs: { title: "App Logs", description: "View Manager application console logs" },
        settings: { title: "Settings", description: "Identity settings and advanced options" },
      },
    },
  },
};

export function setupTranslations(): Promise<unknown> {
  return i18n
    .use(LanguageDetector)
    .use(initReactI18next)
    .init({
      resources,
      fallbackLng: "zh",
      supportedLngs: ["zh", "en"],
      load: "languageOnly",
      detection: {
        order: ["localStorage", "navigator"],
        lookupLocalStorage: "openclaw-language",
        caches: ["localStorage"],
      },
      interpolation: { escapeValue: false },
    });
}

export default i18n;
