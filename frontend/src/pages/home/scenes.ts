// The home page's six demonstration scenes and their timing.
import { CalendarDays, FileText, FolderOpen, Mail, RefreshCw, TrendingUp, type LucideIcon } from 'lucide-react';

export interface SceneText {
  key: string;
  zh: string;
}

export interface Scene {
  id: string;
  icon: LucideIcon;
  label: SceneText;
  // The user's message first, then the assistant's; the last is the result.
  messages: SceneText[];
}

function messages(id: string, texts: string[]): SceneText[] {
  return texts.map((zh, i) => ({ key: `homev2.chat_${id}_${i + 1}`, zh }));
}

export const SCENES: Scene[] = [
  {
    id: 'stock',
    icon: TrendingUp,
    label: { key: 'homev2.scene_stock', zh: '股票分析' },
    messages: messages('stock', [
      '帮我看看最近苹果和特斯拉的股票走势，给点建议',
      '好的，正在为您分析 AAPL 和 TSLA 的实时行情...',
      '已汇总 1,284 篇财经资讯，结合 RSI、MACD 等技术指标为您生成了分析报告 📊',
      '报告已保存到您的桌面，随时可以查看。还需要关注其他个股吗？',
    ]),
  },
  {
    id: 'report',
    icon: FileText,
    label: { key: 'homev2.scene_report', zh: '周报撰写' },
    messages: messages('report', [
      '唉，又到周五了，帮我写一下这周的工作周报吧',
      '交给我就好！正在整理您本周的工作记录...',
      '已梳理完成，包含 3 个重点项目进展和下周计划 ✍️',
      '周报已生成到文档目录，直接复制粘贴就能用~',
    ]),
  },
  {
    id: 'desktop',
    icon: FolderOpen,
    label: { key: 'homev2.scene_desktop', zh: '桌面整理' },
    messages: messages('desktop', [
      '桌面又乱成一锅粥了，帮我收拾收拾',
      '我来帮您！正在扫描桌面上的 247 个文件...',
      '已按照图片、文档、压缩包等类别自动分类整理完毕 📁',
      '247 个文件已经归类到 6 个文件夹，桌面清爽多啦！',
    ]),
  },
  {
    id: 'convert',
    icon: RefreshCw,
    label: { key: 'homev2.scene_convert', zh: '格式转换' },
    messages: messages('convert', [
      '发票目录下有几十个 Word 文件，帮我全转成 PDF 吧',
      '没问题！找到了 36 个文件，正在转换中...',
      '全部转换完成，排版完全保留，文件还比原来压缩了 42% 🎉',
      'PDF 文件已保存好，随时可以查看~',
    ]),
  },
  {
    id: 'email',
    icon: Mail,
    label: { key: 'homev2.scene_email', zh: '邮件整理' },
    messages: messages('email', [
      '邮箱里积了好多未读邮件，帮我整理一下重要的',
      '好的，正在为您分析 128 封未读邮件...',
      '已智能分类完成：3 封紧急、12 封待处理、其余为订阅资讯 📬',
      '紧急邮件已置顶到摘要里，重要的事情不会遗漏~',
    ]),
  },
  {
    id: 'schedule',
    icon: CalendarDays,
    label: { key: 'homev2.scene_schedule', zh: '日程管理' },
    messages: messages('schedule', [
      '这周会议好多，帮我合理安排一下工作时间',
      '让我看看您的日程...正在优化时间安排 🗓️',
      '已为您安排了 6 个专注工作时段，避开了所有会议冲突',
      '日程已同步到日历，繁忙的一周也能从容应对！',
    ]),
  },
];

export const FIRST_MESSAGE_MS = 500;
export const MESSAGE_STEP_MS = 3500;
export const THINKING_DELAY_MS = 1000;
export const THINKING_LEAD_MS = 50;
export const ROTATION_PAUSE_MS = 5000;

export function messageAt(index: number): number {
  return FIRST_MESSAGE_MS + MESSAGE_STEP_MS * index;
}

// A scene lasts half a second past its last message's start.
export function sceneDuration(count: number): number {
  return messageAt(count - 1) + FIRST_MESSAGE_MS;
}

export function rotationDelay(count: number): number {
  return sceneDuration(count) + ROTATION_PAUSE_MS;
}

export interface TimelineEvent {
  at: number;
  shown?: number;
  thinking?: boolean;
}

// When each message appears and when the thinking bubble before each
// assistant message (all but the scene's first message) shows and hides.
export function timeline(count: number): TimelineEvent[] {
  const events: TimelineEvent[] = [];
  for (let i = 0; i < count; i++) {
    if (i > 0) {
      events.push({ at: messageAt(i - 1) + THINKING_DELAY_MS, thinking: true });
      events.push({ at: messageAt(i) - THINKING_LEAD_MS, thinking: false });
    }
    events.push({ at: messageAt(i), shown: i + 1 });
  }
  return events;
}
