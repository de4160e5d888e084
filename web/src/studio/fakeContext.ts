// A 2D context for unit tests that records what is done to it: each call with its number
// arguments, as "name(1,2)", and each property set, as "name=value".
export function fakeContext() {
  const calls: string[] = [];
  const state: Record<string, unknown> = {};
  const ctx = new Proxy(state, {
    get(target, name: string) {
      if (name in target) return target[name];
      return (...args: unknown[]) => {
        calls.push(`${name}(${args.filter((a) => typeof a === "number").join(",")})`);
      };
    },
    set(target, name: string, value) {
      target[name] = value;
      calls.push(`${name}=${String(value)}`);
      return true;
    },
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls };
}
