import {
  Bot,
  Brain,
  CalendarClock,
  Cpu,
  Images,
  Info,
  LayoutDashboard,
  type LucideIcon,
  MessagesSquare,
  ScrollText,
  Settings,
  ShieldCheck,
  Sparkles,
} from "lucide-react";

export type PageId =
  | "dashboard"
  | "logs"
  | "ai"
  | "multimodal"
  | "agents"
  | "channels"
  | "skills"
  | "cron"
  | "memory"
  | "security"
  | "settings"
  | "about";

export interface SidebarItem {
  id: PageId;
  label: string;
  icon: LucideIcon;
  hideWhenAgentsDisabled?: boolean;
}

export interface SidebarGroup {
  title: string;
  items: SidebarItem[];
}

export const sidebarGroups: SidebarGroup[] = [
  {
    title: "工作台",
    items: [
      { id: "dashboard", label: "仪表盘", icon: LayoutDashboard },
      { id: "logs", label: "日志中心", icon: ScrollText },
    ],
  },
  {
    title: "配置",
    items: [
      { id: "ai", label: "大模型", icon: Cpu },
      { id: "multimodal", label: "多模态能力", icon: Images },
      { id: "agents", label: "代理", icon: Bot, hideWhenAgentsDisabled: true },
      { id: "channels", label: "连接渠道", icon: MessagesSquare },
      { id: "skills", label: "技能库", icon: Sparkles },
    ],
  },
  {
    title: "自动化",
    items: [
      { id: "cron", label: "定时任务", icon: CalendarClock },
      { id: "memory", label: "记忆中心", icon: Brain },
    ],
  },
  {
    title: "系统",
    items: [
      { id: "security", label: "安全扫描", icon: ShieldCheck },
      { id: "settings", label: "系统设置", icon: Settings },
      { id: "about", label: "关于", icon: Info },
    ],
  },
];

export const pageIds: PageId[] = sidebarGroups.flatMap((group) => group.items.map((item) => item.id));

export const pageHeaders: Record<PageId, { title: string; description: string }> = {
  dashboard: { title: "仪表盘", description: "服务状态、日志与快捷操作" },
  ai: { title: "AI 模型配置", description: "配置 AI 提供商和模型" },
  multimodal: { title: "多模态能力", description: "管理图片、音频、视频与语音播报的默认能力和脚本" },
  agents: { title: "代理配置", description: "管理角色、路由、工具权限与工作空间" },
  channels: { title: "消息渠道", description: "配置 Telegram、Discord、飞书等" },
  cron: { title: "定时任务", description: "基于官方 openclaw cron 管理周期任务" },
  memory: { title: "记忆中心", description: "管理官方 memory 状态、搜索与提升流程" },
  skills: { title: "技能库", description: "管理内置、官方、社区与自定义技能" },
  logs: { title: "日志中心", description: "查看聚合日志与原始日志文件，排查运行问题" },
  security: { title: "安全防护", description: "安全风险检测与一键修复" },
  settings: { title: "设置", description: "身份配置与高级选项" },
  about: { title: "关于", description: "版本信息与支持方式" },
};

export function isPageId(value: unknown): value is PageId {
  return typeof value === "string" && (pageIds as string[]).includes(value);
}

/** The sidebar's groups with the agents entry left out while it is hidden; empty groups dropped. */
export function visibleGroups(showAgentsNav: boolean): SidebarGroup[] {
  return sidebarGroups
    .map((group) => ({ ...group, items: group.items.filter((item) => showAgentsNav || !item.hideWhenAgentsDisabled) }))
    .filter((group) => group.items.length > 0);
}
