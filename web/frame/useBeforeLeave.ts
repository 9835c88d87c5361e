// A page's guard against being left: while the handler is given, a page switch
// first calls it (the latest one the page rendered), and is refused when it
// answers false or fails. Undefined or null lets the page go freely.

import { useEffect, useRef } from "react";
import { type BeforeLeaveHandler, useNavigation } from "./frameState";

export function useBeforeLeave(handler: BeforeLeaveHandler | null | undefined): void {
  const { registerBeforeLeave } = useNavigation();
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  const guarding = handler !== null && handler !== undefined;
  useEffect(() => {
    if (!guarding) return undefined;
    return registerBeforeLeave(() => latest.current?.());
  }, [guarding, registerBeforeLeave]);
}
