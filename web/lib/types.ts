// Answer records of the back-end commands that the frame reads.

export interface GatewayStatus {
  running: boolean;
  pid: number | null;
  port: number;
  uptime_seconds: number | null;
  memory_mb: number | null;
  cpu_percent: number | null;
}

export interface EnvironmentStatus {
  node_installed: boolean;
  node_version: string | null;
  node_version_ok: boolean;
  openclaw_installed: boolean;
  openclaw_version: string | null;
  config_dir_exists: boolean;
  ready: boolean;
  os: string;
}

export interface ClientUpdatePackage {
  kind: string | null;
  name: string | null;
  size: number | null;
  url: string | null;
  build_hash: string | null;
  platform: string | null;
  create_time: string | null;
  is_mandatory_update: boolean | null;
  remark: string | null;
}

export interface ClientUpdateCheck {
  update_available: boolean;
  current_version: string;
  latest_version: string | null;
  current_build_hash: string | null;
  latest_build_hash: string | null;
  same_version_build_update: boolean;
  package: ClientUpdatePackage | null;
  error: string | null;
}

export interface ClientDownloadResult {
  success: boolean;
  message: string;
  file_path: string | null;
  error: string | null;
}

export interface OperationResult {
  success: boolean;
  message: string;
  error?: string | null;
}
