import { defineConfig } from "vitest/config";

export default defineConfig({
  // React's automatic JSX runtime through esbuild; no React plugin needed.
  esbuild: { jsx: "automatic" },
  server: { host: "127.0.0.1", port: 4100, strictPort: true },
  build: {
    target: "es2022",
    rollupOptions: {
      // react-router marks its modules "use client", which only matters to server rendering.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
    },
  },
  test: { environment: "jsdom", include: ["host/**/*.test.ts", "src/**/*.test.{ts,tsx}"] },
});
