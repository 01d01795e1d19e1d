import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import Root from './app/Root';
import { installDevtoolsKeys } from './app/devtools';
import { applyTheme, followSystemTheme } from './app/theme';
import { followPageVisibility } from './app/visibility';
import { loadDictionary } from './texts/i18n';
import { initialLanguage } from './texts/languages';
import './styles.css';

// Start-up, in order: theme, the class that stops animations while the window
// is hidden, edit context menu, developer-tools keys, the popup window's own
// look, then the root.
applyTheme();
followSystemTheme();
followPageVisibility();
import('./app/editContextMenu')
  .then((m) => m.installEditContextMenu())
  .catch((e) => console.error('[editContextMenu] 加载失败:', e));
installDevtoolsKeys();

const popup = window.location.hash.startsWith('#/popup');
const rootElement = document.getElementById('root')!;
if (popup) {
  rootElement.classList.add('popup-window');
  rootElement.setAttribute(
    'style',
    'background:transparent!important;border-radius:0;margin:0;width:100vw;height:100vh;box-shadow:none;overflow:hidden',
  );
  document.documentElement.classList.add('popup-window');
}

// The window opens in its language: that dictionary, fetched on its own,
// comes before the first render.
loadDictionary(initialLanguage())
  .catch((e) => console.error('[i18n] 词典加载失败:', e))
  .finally(() =>
    createRoot(rootElement).render(
      <StrictMode>
        <Root popup={popup} />
      </StrictMode>,
    ),
  );
