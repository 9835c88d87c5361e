// The web sources' lint: TypeScript's recommended rules and React's hook rules
// (the compiler-backed ones included), over everything tsc type-checks.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig, globalIgnores } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig([
  globalIgnores(["dist/", "node_modules/"]),
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
    },
    rules: {
      // A name starting with "_" is left unused on purpose (a parameter a signature needs, a key dropped from a copy).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
      // A variable that a closure reads before its one assignment stays a let.
      "prefer-const": ["error", { ignoreReadBeforeAssign: true }],
      // The hooks that take a dependency list of their own are checked like React's.
      "react-hooks/exhaustive-deps": ["error", { additionalHooks: "^useLoad$" }],
    },
  },
]);
