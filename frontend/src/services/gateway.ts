// The Gateway's status and the PC's resource use as the back end reports
// them; the dashboard, the configuration screens and the monitor read both.
import { invoke } from './bridge';

export interface GatewayStatus {
  running: boolean;
  http_ok?: boolean;
  port?: number;
  pid?: number | null;
  uptime_seconds?: number | null;
}

export interface SystemResources {
  cpu_usage: number | null;
  memory_used_bytes: number;
  memory_total_bytes: number;
  disk_used_bytes: number;
  disk_total_bytes: number;
}

export const checkGatewayStatus = () => invoke<GatewayStatus>('check_gateway_status', { tidewickBin: null });

export const readSystemResources = () => invoke<SystemResources>('get_system_resources');
