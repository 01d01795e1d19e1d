import { describe, expect, it } from 'vitest';
import { findProvider } from '../../providers/providerRules';
import { isInteractiveOnly, keyRequired, showsAddressFields, showsApiKey, showsModelSuggestions } from './configForm';

function pick(providerId: string, choiceId: string) {
  const p = findProvider(providerId)!;
  return { p, m: p.authMethods.find((m) => m.choiceId === choiceId)! };
}

describe('configuration form fields', () => {
  // provider, method: key shown, key required, address fields, model suggestions, terminal only
  it.each([
    ['deepseek', 'deepseek-api-key', [true, true, false, true, false]],
    ['anthropic', 'anthropic-cli', [false, false, false, true, false]],
    ['openai', 'openai-codex', [false, false, false, false, true]],
    ['microsoft-foundry', 'microsoft-foundry-apikey', [true, false, false, true, false]],
    ['microsoft-foundry', 'microsoft-foundry-entra', [false, false, false, false, true]],
    ['ollama', 'ollama', [false, false, true, false, false]],
    ['vllm', 'vllm', [true, false, true, false, false]],
    ['copilot-proxy', 'copilot-proxy', [false, false, false, false, true]],
    ['custom', 'custom-api-key', [true, true, true, false, false]],
    ['builtin-platform', 'platform-auto', [false, false, false, false, false]],
    ['minimax', 'minimax-cn-api', [true, true, false, true, false]],
  ] as const)('%s with %s', (providerId, choiceId, expected) => {
    const { p, m } = pick(providerId, choiceId);
    expect([showsApiKey(m), keyRequired(p, m), showsAddressFields(p, m), showsModelSuggestions(p, m), isInteractiveOnly(m)]).toEqual(expected);
  });
});
