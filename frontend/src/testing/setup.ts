// Before every unit-test file, as the window does before its first render:
// the build's default language is loaded.
import { buildConfig } from '../config/buildConfig';
import { loadDictionary } from '../texts/i18n';

await loadDictionary(buildConfig.i18n.defaultLanguage);
