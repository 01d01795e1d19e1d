import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The program serves the build from its own origin; the build folder is
// chosen by the CMake step (--outDir), "dist" when run by hand.
export default defineConfig({
  plugins: [react()],
  base: '/',
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: { target: 'es2021', outDir: 'dist', assetsDir: 'assets' },
  test: { environment: 'jsdom' },
});
