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
  {
    // A page's or the frame's hook keeps its state in the kit's hooks (useLoad,
    // useAction, usePoll, useFileDrafts): they carry busy, newest-wins and the
    // outcome, so the hook writes no counters, "still mounted" marks or finally blocks.
    files: ["pages/**/use*.ts", "frame/**/use*.ts"],
    rules: {
      "no-restricted-syntax": [
        "error",
        {
          selector: "TryStatement[finalizer]",
          message: "Busy flags end in the kit (useAction, useLoad), not in a finally block.",
        },
        {
          selector: "CallExpression[callee.property.name='finally']",
          message: "Busy flags end in the kit (useAction, useLoad), not in .finally().",
        },
        {
          selector: "UpdateExpression[argument.property.name='current']",
          message: "The newest answer wins in the kit (useLoad, useAction); count no requests by hand.",
        },
        {
          selector: "AssignmentExpression[operator=/^[+-]=$/][left.property.name='current']",
          message: "The newest answer wins in the kit (useLoad, useAction); count no requests by hand.",
        },
        {
          selector: "NewExpression[callee.name='Latest']",
          message: "The newest answer wins in the kit (useLoad, useAction).",
        },
        {
          selector: "VariableDeclarator[id.name=/^(mounted|isMounted|alive|gone|cancelled)$/]",
          message: "A run the page left is dropped by the kit (useLoad's signal, usePoll); keep no mounted mark.",
        },
      ],
    },
  },
]);
