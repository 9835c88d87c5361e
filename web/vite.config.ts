import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
  test: {
    include: ["lib/**/*.test.ts", "frame/**/*.test.ts", "frame/**/*.test.tsx", "pages/**/*.test.tsx"],
    environment: "jsdom",
  },
});
