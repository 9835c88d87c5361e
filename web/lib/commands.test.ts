import { expect, expectTypeOf, test } from "vitest";
import { apiInvoke, BackendApi, invoke_command } from "./api";
import type { GatewayStatus, ManagedFileLockStatus } from "./types";

// The type checker (scripts/web.sh build) proves what this function holds; it
// is never called. A call that compiles where it should not leaves the
// directive above it unused, and that fails the type check.
function checkedByTheCompiler() {
  // @ts-expect-error a key renamed on the page's side only
  void apiInvoke("resolve_dialog_default_path", { raw_path: "C:/", directory: true });
  // @ts-expect-error a required key left out
  void apiInvoke("resolve_dialog_default_path", { rawPath: "C:/" });
  // @ts-expect-error a required argument object left out
  void invoke_command("check_port_in_use");
  // @ts-expect-error a value of the wrong type
  void invoke_command("check_port_in_use", { port: "18789" });
  // @ts-expect-error arguments for a command that takes none
  void apiInvoke("get_config", { force: true });
  // @ts-expect-error a command the back end does not have
  void apiInvoke("get_configuration");

  expectTypeOf(invoke_command("get_service_status")).resolves.toEqualTypeOf<GatewayStatus>();
  expectTypeOf(apiInvoke("resolve_dialog_default_path", { rawPath: "", directory: false })).resolves.toEqualTypeOf<
    string | null
  >();
  expectTypeOf(BackendApi.getManagedFileLockStatus).returns.resolves.toEqualTypeOf<ManagedFileLockStatus>();
  expectTypeOf(BackendApi.getEnvValue).returns.resolves.toEqualTypeOf<string | null>();
  expectTypeOf(BackendApi.checkOpenclawInstalled).returns.resolves.toEqualTypeOf<boolean>();
}

test("calls are checked against the command table and answers typed by it", () => {
  expect(checkedByTheCompiler).toBeTypeOf("function");
});
