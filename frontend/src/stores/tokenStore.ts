// The AI token panels' state. Its fields and actions come with those panels;
// the store exists now so the pages that read it need not change then.
import { create } from 'zustand';

export const TokenStore = create<Record<string, unknown>>()(() => ({}));
