// Translations: only the page header's title and description are looked up by
// key, and their texts come from the page list; every other text is written in
// Chinese in the components.

import i18n from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";
import { pages } from "./pages";

// A page without English header text shows its Chinese one in English too.
function headerTexts(language: "zh" | "en") {
  return Object.fromEntries(
    pages.map(({ id, header }) => {
      const { title, description } = language === "en" ? (header.en ?? header) : header;
      return [id, { title, description }];
    }),
  );
}

export const resources = {
  zh: { translation: { header: headerTexts("zh") } },
  en: { translation: { header: headerTexts("en") } },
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
