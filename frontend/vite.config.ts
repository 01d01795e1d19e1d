import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The program serves the build from its own origin; the build folder is
// chosen by the CMake step (--outDir), "dist" when run by hand.
export default defineConfig(({ mode }) => ({
  plugins: [react(), tailwindcss()],
  base: '/',
  // The readme parser runs in a worker, which has no document: the entity
  // decoder's browser form needs one, its plain form does not.
  resolve: {
    alias: {
      'decode-named-character-reference': decodeURIComponent(
        new URL('./node_modules/decode-named-character-reference/index.js', import.meta.url).pathname,
      ),
    },
  },
  clearScreen: false,
  // The unit tests also read the program's own sources beside the front end.
  server: { port: 1420, strictPort: true, fs: mode === 'test' ? { allow: ['..'] } : undefined },
  // One bundle served from the program itself; its size costs no download.
  build: { target: 'es2021', outDir: 'dist', assetsDir: 'assets', chunkSizeWarningLimit: 4096 },
  test: { environment: 'jsdom', include: ['src/**/*.test.{ts,tsx}'], setupFiles: ['src/testing/setup.ts'] },
}));
