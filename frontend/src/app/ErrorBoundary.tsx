// When rendering throws, the whole window shows the error and a retry button
// instead of a blank page.
import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  error: Error | null;
}

export default class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error('[ErrorBoundary] 组件渲染崩溃:', error?.message, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="flex h-screen w-screen items-center justify-center bg-white text-slate-800 dark:bg-slate-900 dark:text-slate-100">
        <div className="max-w-md px-6 text-center" data-testid="error-screen">
          <h2 className="mb-3 text-lg font-semibold">页面渲染出错</h2>
          <p className="mb-5 text-sm break-words text-slate-500 dark:text-slate-400">
            {error.message || '未知错误'}
          </p>
          <button
            className="rounded-lg bg-sky-600 px-5 py-2 text-sm text-white hover:bg-sky-500"
            onClick={() => this.setState({ error: null })}
          >
            重试
          </button>
        </div>
      </div>
    );
  }
}
