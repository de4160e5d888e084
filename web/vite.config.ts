/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";

// The WebP encoder picks a SIMD build at run time; keep only the plain build
// so the script carries one copy of the wasm.
function webpWithoutSimd(): Plugin {
  return {
    name: "webp-without-simd",
    transform(code, id) {
      if (!/@jsquash[\\/]webp[\\/]encode\.js$/.test(id)) return null;
      return { code: code.replace("if (await simd())", "if (false)"), map: null };
    },
  };
}

// The shell embeds every file of dist/ as one table: one script module, one
// style sheet, the logo and the font files. So nothing is split into chunks,
// and the WebP encoder's wasm travels inside the script instead of as a file.
export default defineConfig({
  plugins: [react(), webpWithoutSimd()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 2048,
    assetsInlineLimit: (file: string) => file.endsWith(".wasm"),
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // Component tests render whole windows; on a loaded two-core machine the
    // default 5 s is too close to their real time.
    testTimeout: 20000,
    benchmark: { include: ["bench/**/*.bench.ts"] },
  },
});
