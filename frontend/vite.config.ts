import { defineConfig } from "vitest/config";

export default defineConfig({
  // React's automatic JSX runtime through esbuild; no React plugin needed.
  esbuild: { jsx: "automatic" },
  server: { host: "127.0.0.1", port: 4100, strictPort: true },
  build: {
    target: "es2022",
    // Fonts stay separate files: never inlined into the style sheet.
    assetsInlineLimit: 0,
    rollupOptions: {
      // react-router marks its modules "use client", which only matters to server rendering.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    // The machine is shared with builds; a slow render is not a failure.
    testTimeout: 30000,
    css: { modules: { classNameStrategy: "non-scoped" } },
  },
});
