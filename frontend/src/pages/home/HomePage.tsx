// The home page: a short pitch, a demonstration chat that plays six scenes in
// turn, and the button that starts the deploy wizard.
import { ArrowDown, ArrowRight, Bot, CheckCircle2, Gift, Rocket, ShieldCheck, Sparkles, User, Zap } from 'lucide-react';
import { useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { useHeldSteps, type Motion } from '../../app/heldSteps';
import { analytics } from '../../services/analytics';
import { eventReporter } from '../../services/eventReporter';
import { useT, type Translate } from '../../texts/i18n';
import { BOUNCE, FADE_IN, RISE, THINKING_DOTS } from './motion';
import { rotationDelay, SCENES, timeline, type Scene } from './scenes';
import { useVisibleSchedule } from './schedule';

const PLATFORM_NAME = 'Tidewick';

function useSceneRotation() {
  const [current, setCurrent] = useState(0);
  const [paused, setPaused] = useState(false);

  useVisibleSchedule(
    () =>
      paused
        ? null
        : [{ at: rotationDelay(SCENES[current].messages.length), run: () => setCurrent((c) => (c + 1) % SCENES.length) }],
    [current, paused],
  );

  return {
    current,
    select: (index: number) => {
      if (index !== current) setCurrent(index);
    },
    setPaused,
  };
}

function useMessagePlayback(sceneIndex: number) {
  const [shown, setShown] = useState(0);
  const [thinking, setThinking] = useState(false);

  useVisibleSchedule(() => {
    setShown(0);
    setThinking(false);
    return timeline(SCENES[sceneIndex].messages.length).map((event) => ({
      at: event.at,
      run: () => {
        if (event.shown !== undefined) setShown(event.shown);
        if (event.thinking !== undefined) setThinking(event.thinking);
      },
    }));
  }, [sceneIndex]);

  return { shown, thinking };
}

interface MessageProps {
  text: string;
  fromUser: boolean;
  result: boolean;
}

// A message holds its place from the scene's start, unseen until it is shown:
// showing it then repaints only its own box, with no new layout of the chat.
function ChatMessage({ shown, ...props }: MessageProps & { shown: boolean }) {
  const rise = useRef<HTMLDivElement>(null);
  useHeldSteps(rise, shown ? RISE : null);
  return (
    <div
      ref={rise}
      className={shown ? undefined : 'invisible'}
      aria-hidden={shown ? undefined : true}
      data-testid={shown ? 'chat-message' : undefined}
      data-result={shown && props.result ? 'true' : undefined}
    >
      <MessageLayout {...props} />
    </div>
  );
}

function MessageLayout({ text, fromUser, result }: MessageProps) {
  return (
    <div className={`flex items-start gap-2 ${fromUser ? 'flex-row-reverse' : ''}`}>
      <div
        className={`flex h-7 w-7 shrink-0 items-center justify-center rounded-full ${
          fromUser ? 'bg-sky-600 text-white' : 'bg-gradient-to-br from-violet-500 to-sky-500 text-white'
        }`}
      >
        {fromUser ? <User size={15} /> : <Bot size={15} />}
      </div>
      <div
        className={`max-w-[78%] rounded-2xl px-3 py-2 text-[13px] leading-relaxed ${
          fromUser
            ? 'rounded-tr-sm bg-sky-600 text-white'
            : result
              ? 'rounded-tl-sm border border-emerald-400 bg-emerald-50 text-slate-800 dark:border-emerald-500/70 dark:bg-emerald-500/10 dark:text-slate-100'
              : 'rounded-tl-sm bg-white text-slate-700 shadow-sm dark:bg-slate-700 dark:text-slate-100'
        }`}
      >
        {result && <CheckCircle2 size={14} className="mr-1 mb-0.5 inline text-emerald-500" />}
        {text}
      </div>
    </div>
  );
}

function ThinkingDot({ motion }: { motion: Motion }) {
  const dot = useRef<HTMLSpanElement>(null);
  useHeldSteps(dot, motion);
  return <span ref={dot} className="h-1.5 w-1.5 rounded-full bg-slate-400" data-testid="thinking-dot" />;
}

function ThinkingBubble() {
  return (
    <div className="flex items-start gap-2" data-testid="thinking">
      <div className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-gradient-to-br from-violet-500 to-sky-500 text-white">
        <Bot size={15} />
      </div>
      <div className="flex gap-1 rounded-2xl rounded-tl-sm bg-white px-3 py-3 shadow-sm dark:bg-slate-700">
        {THINKING_DOTS.map((motion) => (
          <ThinkingDot key={motion.delayMs} motion={motion} />
        ))}
      </div>
    </div>
  );
}

function ChatWindow({ scene, t }: { scene: Scene; t: Translate }) {
  const sceneIndex = SCENES.indexOf(scene);
  const { shown, thinking } = useMessagePlayback(sceneIndex);
  return (
    <div
      className="w-full overflow-hidden rounded-2xl border border-slate-200 bg-slate-100/70 shadow-sm dark:border-slate-700 dark:bg-slate-800/70"
      data-testid="chat-window"
      data-scene={scene.id}
    >
      <div className="relative flex h-9 items-center border-b border-slate-200 bg-white/80 px-3 dark:border-slate-700 dark:bg-slate-800">
        <div className="flex gap-1.5">
          <span className="h-2.5 w-2.5 rounded-full bg-red-400" />
          <span className="h-2.5 w-2.5 rounded-full bg-yellow-400" />
          <span className="h-2.5 w-2.5 rounded-full bg-green-400" />
        </div>
        <span className="absolute left-1/2 -translate-x-1/2 text-xs font-medium text-slate-500 dark:text-slate-400" data-testid="chat-caption">
          {`Tidewick AI · ${t(scene.label.key, scene.label.zh)}`}
        </span>
        <Sparkles size={14} className="ml-auto text-violet-500" />
      </div>
      {/* Every message of the scene is laid out from the start; the thinking
          bubble sits in the next message's place. */}
      <div className="flex min-h-[200px] flex-col gap-3 p-4">
        {scene.messages.map((m, i) => (
          <div key={`${scene.id}-${i}`} className="relative">
            <ChatMessage
              text={t(m.key, m.zh)}
              fromUser={i === 0}
              result={i === scene.messages.length - 1}
              shown={i < shown}
            />
            {thinking && i === shown && (
              <div className="absolute inset-x-0 top-0">
                <ThinkingBubble />
              </div>
            )}
          </div>
        ))}
      </div>
    </div>
  );
}

function SceneFade({ children }: { children: ReactNode }) {
  const fade = useRef<HTMLDivElement>(null);
  useHeldSteps(fade, FADE_IN);
  return (
    <div ref={fade} className="w-full">
      {children}
    </div>
  );
}

function Mascot() {
  const mascot = useRef<HTMLImageElement>(null);
  useHeldSteps(mascot, BOUNCE);
  return <img ref={mascot} src="/assets/logo-mascot.svg" alt="" className="h-16 w-16" draggable={false} data-testid="mascot" />;
}

export default function HomePage() {
  const { t } = useT();
  const navigate = useNavigate();
  const { current, select, setPaused } = useSceneRotation();
  const scene = SCENES[current];

  const startDeploy = () => {
    eventReporter.report('ENTER_DEPLOY');
    analytics.track('page_view', { page: 'deploy' });
    navigate('/deploy');
  };

  return (
    <div className="mx-auto flex min-h-full max-w-3xl flex-col items-center gap-4 px-6 py-5" data-testid="home-page">
      <div className="text-center">
        <h1 className="bg-gradient-to-r from-sky-600 to-violet-600 bg-clip-text text-2xl font-bold text-transparent dark:from-sky-400 dark:to-violet-400">
          {t('homev2.hero_title', '你的专属 AI 助手，24小时待命')}
        </h1>
        <p className="mt-1.5 text-sm text-slate-500 dark:text-slate-400">
          {t('homev2.hero_subtitle', `一键部署${PLATFORM_NAME} — 让 AI 帮你分析、写作、自动完成工作，效率翻倍`)}
        </p>
      </div>

      <div
        className="flex w-full gap-2 overflow-x-auto pb-1"
        data-testid="scene-tabs"
        onMouseEnter={() => setPaused(true)}
        onMouseLeave={() => setPaused(false)}
      >
        {SCENES.map((s, i) => {
          const Icon = s.icon;
          const active = i === current;
          // The highlight moves at once (no colour transition): the rotation
          // would otherwise paint some ten frames each time.
          return (
            <button
              key={s.id}
              data-testid={`scene-tab-${s.id}`}
              aria-pressed={active}
              onClick={() => select(i)}
              className={`flex shrink-0 items-center gap-1.5 rounded-full border px-3 py-1.5 text-xs font-medium ${
                active
                  ? 'border-sky-500 bg-sky-500 text-white shadow-sm'
                  : 'border-slate-200 bg-white text-slate-600 hover:border-sky-300 hover:text-sky-600 dark:border-slate-700 dark:bg-slate-800 dark:text-slate-300'
              }`}
            >
              <Icon size={14} />
              {t(s.label.key, s.label.zh)}
            </button>
          );
        })}
      </div>

      {/* A new scene fades in at once, so its messages keep their timing. */}
      <SceneFade key={scene.id}>
        <ChatWindow scene={scene} t={t} />
      </SceneFade>

      <div className="flex flex-col items-center gap-1">
        <Mascot />
        <ArrowDown size={14} className="text-slate-400" />
      </div>

      <button
        data-testid="deploy-cta"
        onClick={startDeploy}
        className="group flex w-full max-w-sm items-center justify-center gap-2 rounded-xl bg-gradient-to-r from-sky-600 to-violet-600 px-6 py-3 text-base font-semibold text-white shadow-lg shadow-sky-600/20 transition-shadow hover:shadow-xl"
      >
        <Rocket size={18} className="transition-transform duration-300 group-hover:scale-125 group-hover:-rotate-45" />
        {t('homev2.deploy_cta', '开始部署 Tidewick')}
        <ArrowRight size={18} className="opacity-0 transition-opacity duration-300 group-hover:opacity-100" />
      </button>

      <div className="flex items-center gap-5 text-xs text-slate-500 dark:text-slate-400">
        <span className="flex items-center gap-1">
          <ShieldCheck size={14} className="text-emerald-500" />
          {t('homev2.trust_safe', '安全无风险')}
        </span>
        <span className="flex items-center gap-1">
          <Zap size={14} className="text-amber-500" />
          {t('homev2.trust_fast', '3分钟极速部署')}
        </span>
        <span className="flex items-center gap-1">
          <Gift size={14} className="text-rose-500" />
          {t('homev2.trust_free', '免费体验')}
        </span>
      </div>
    </div>
  );
}
