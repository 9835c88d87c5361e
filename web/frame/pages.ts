// The one list of pages. A page is registered here (its id also in pageIds.ts,
// which the frame's state imports without loading any page's code): the
// sidebar, the header, the page switch and the translated header texts are all
// read from its descriptor. A built page is its folder web/pages/<id>/ plus
// `component: lazy(() => import("../pages/<id>"))` in its descriptor; until then
// the frame shows the placeholder.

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
import { type ComponentType, type LazyExoticComponent, lazy } from "react";
import type { PageId } from "./pageIds";

export type { PageId } from "./pageIds";

interface HeaderText {
  title: string;
  description: string;
}

interface DescriptorFields {
  id: PageId;
  /** The sidebar group's title; groups appear in the order of their first page. */
  group: string;
  label: string;
  icon: LucideIcon;
  /** Chinese, with the English text where there is one; English falls back to the Chinese. */
  header: HeaderText & { en?: HeaderText };
  hideWhenAgentsDisabled?: boolean;
  component: LazyExoticComponent<ComponentType>;
}

// The dashboard is the page the main window opens on: its code is fetched as
// the frame starts, beside the first environment check, rather than once the
// splash has gone.
const loadDashboard = () => import("../pages/dashboard");

export function preloadFirstPage(): void {
  void loadDashboard();
}

const descriptors = [
  {
    id: "dashboard",
    group: "工作台",
    label: "仪表盘",
    icon: LayoutDashboard,
    header: {
      title: "概览",
      description: "服务状态、日志与快捷操作",
      en: { title: "Overview", description: "Service status, logs, and quick actions" },
    },
    component: lazy(loadDashboard),
  },
  {
    id: "logs",
    group: "工作台",
    label: "日志中心",
    icon: ScrollText,
    header: {
      title: "应用日志",
      description: "查看 Manager 应用的控制台日志",
      en: { title: "App Logs", description: "View Manager application console logs" },
    },
    component: lazy(() => import("../pages/logs")),
  },
  {
    id: "ai",
    group: "配置",
    label: "大模型",
    icon: Cpu,
    header: {
      title: "AI 模型配置",
      description: "配置 AI 提供商和模型",
      en: { title: "AI Model Config", description: "Configure AI providers and models" },
    },
    component: lazy(() => import("../pages/ai")),
  },
  {
    id: "multimodal",
    group: "配置",
    label: "多模态能力",
    icon: Images,
    header: { title: "多模态能力", description: "管理图片、音频、视频与语音播报的默认能力和脚本" },
    component: lazy(() => import("../pages/multimodal")),
  },
  {
    id: "agents",
    group: "配置",
    label: "代理",
    icon: Bot,
    header: { title: "代理配置", description: "管理角色、路由、工具权限与工作空间" },
    hideWhenAgentsDisabled: true,
    component: lazy(() => import("../pages/agents")),
  },
  {
    id: "channels",
    group: "配置",
    label: "连接渠道",
    icon: MessagesSquare,
    header: {
      title: "消息渠道",
      description: "配置 Telegram、Discord、飞书等",
      en: { title: "Message Channels", description: "Configure Telegram, Discord, Feishu, etc." },
    },
    component: lazy(() => import("../pages/channels")),
  },
  {
    id: "skills",
    group: "配置",
    label: "技能库",
    icon: Sparkles,
    header: { title: "技能库", description: "管理内置、官方、社区与自定义技能" },
    component: lazy(() => import("../pages/skills")),
  },
  {
    id: "cron",
    group: "自动化",
    label: "定时任务",
    icon: CalendarClock,
    header: { title: "定时任务", description: "基于官方 openclaw cron 管理周期任务" },
    component: lazy(() => import("../pages/cron")),
  },
  {
    id: "memory",
    group: "自动化",
    label: "记忆中心",
    icon: Brain,
    header: { title: "记忆中心", description: "管理官方 memory 状态、搜索与提升流程" },
    component: lazy(() => import("../pages/memory")),
  },
  {
    id: "security",
    group: "系统",
    label: "安全扫描",
    icon: ShieldCheck,
    header: { title: "安全防护", description: "安全风险检测与一键修复" },
    component: lazy(() => import("../pages/security")),
  },
  {
    id: "settings",
    group: "系统",
    label: "系统设置",
    icon: Settings,
    header: {
      title: "设置",
      description: "身份配置与高级选项",
      en: { title: "Settings", description: "Identity settings and advanced options" },
    },
    component: lazy(() => import("../pages/settings")),
  },
  {
    id: "about",
    group: "系统",
    label: "关于",
    icon: Info,
    header: { title: "关于", description: "版本信息与支持方式" },
    component: lazy(() => import("../pages/about")),
  },
] as const satisfies readonly DescriptorFields[];

export type PageDescriptor = DescriptorFields;

export const pages: readonly PageDescriptor[] = descriptors;

const byId = new Map(pages.map((page) => [page.id, page]));

export function pageDescriptor(id: PageId): PageDescriptor {
  return byId.get(id)!;
}

export interface SidebarGroup {
  title: string;
  items: PageDescriptor[];
}

/** The sidebar's groups with the agents entry left out while it is hidden; empty groups dropped. */
export function visibleGroups(showAgentsNav: boolean): SidebarGroup[] {
  const groups = new Map<string, SidebarGroup>();
  for (const page of pages) {
    if (page.hideWhenAgentsDisabled && !showAgentsNav) continue;
    const group = groups.get(page.group) ?? { title: page.group, items: [] };
    groups.set(page.group, group);
    group.items.push(page);
  }
  return [...groups.values()];
}
