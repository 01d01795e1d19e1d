import { useEffect, useState } from 'react';
import TitleBar from './components/TitleBar';
import { errorText, invoke } from './services/bridge';
import { getVersion } from './services/window';

// The application frame; the screens come with the front-end work.
export default function App() {
  const [home, setHome] = useState<string>('');
  const [version, setVersion] = useState<string>('');
  const [error, setError] = useState<string>('');

  useEffect(() => {
    invoke<string>('get_home_dir').then(setHome, (e) => setError(errorText(e)));
    getVersion().then(setVersion, () => setVersion('0.0.0'));
  }, []);

  return (
    <div className="frame">
      <TitleBar title="Tidewick部署助手" />
      <main className="content">
        <h1>TidewickTool</h1>
        <p data-testid="version">{version}</p>
        <p data-testid="home-dir">{home}</p>
        {error && <p className="error">{error}</p>}
      </main>
    </div>
  );
}
