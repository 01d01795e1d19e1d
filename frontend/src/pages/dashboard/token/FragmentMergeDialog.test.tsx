import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { TokenStore } from '../../../stores/tokenStore';
import { engine } from '../../../texts/i18n';
import FragmentMergeDialog from './FragmentMergeDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function draw() {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() =>
    root.render(
      <I18nextProvider i18n={engine()} defaultNS="app">
        <FragmentMergeDialog />
      </I18nextProvider>,
    ),
  );
  return { host, unmount: () => act(() => root.unmount()) };
}

afterEach(() => {
  TokenStore.setState({ fragmentTokens: [], purchaseHistory: [], showFragmentDialog: false });
  document.body.innerHTML = '';
});

describe('fragment-merge dialog', () => {
  it('offers only "later" when no valid token can take the fragments', () => {
    TokenStore.setState({
      showFragmentDialog: true,
      fragmentTokens: [
        { token_id: 1, name: 'a', remain_quota: 300 },
        { token_id: 2, name: 'b', remain_quota: 1200 },
      ],
      purchaseHistory: [
        { token_id: 1, grant_type: 'purchase', status: 'active', created_time: 0 },
        { token_id: 9, grant_type: 'purchase', status: 'expired' },
      ],
    });
    const { host, unmount } = draw();
    const text = host.ownerDocument.body.textContent ?? '';
    expect(text).toContain('额度即将用完');
    expect(text).toContain('有 2 个 Token 包剩余额度不足，共计 1,500 额度。');
    expect(text).toContain('暂无可合并的 Token 包');
    expect(document.querySelector('[data-testid=fragment-merge-btn]')).toBeNull();
    act(() => (document.querySelector('[data-testid=fragment-dismiss]') as HTMLButtonElement).click());
    expect(TokenStore.getState().showFragmentDialog).toBe(false);
    expect(sessionStorage.getItem('fragment_dialog_dismissed')).toBe('1');
    unmount();
  });

  it('names a single fragment after its purchase record', () => {
    TokenStore.setState({
      showFragmentDialog: true,
      fragmentTokens: [{ token_id: 1, name: 'raw-name', remain_quota: 300 }],
      purchaseHistory: [{ token_id: 1, grant_type: 'initial', status: 'nearly_consumed' }],
    });
    const { unmount } = draw();
    expect(document.body.textContent).toContain('「初始额度」剩余 300 额度，低于最低调用阈值。');
    unmount();
  });
});
