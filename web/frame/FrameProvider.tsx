import type { ReactNode } from "react";
import {
  EnvironmentContext,
  type FrameParts,
  GatewayActionsContext,
  GatewayContext,
  LongTasksContext,
  NavigationContext,
} from "./frameState";

/** Hands each part of the frame to the pages through its own context. */
export function FrameProvider({ parts, children }: { parts: FrameParts; children: ReactNode }) {
  return (
    <NavigationContext.Provider value={parts.navigation}>
      <GatewayContext.Provider value={parts.gateway}>
        <GatewayActionsContext.Provider value={parts.gatewayActions}>
          <EnvironmentContext.Provider value={parts.environment}>
            <LongTasksContext.Provider value={parts.longTasks}>{children}</LongTasksContext.Provider>
          </EnvironmentContext.Provider>
        </GatewayActionsContext.Provider>
      </GatewayContext.Provider>
    </NavigationContext.Provider>
  );
}
