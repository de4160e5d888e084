// A map bounded by the bytes its values hold: the least recently used go first.
export class ByteLru<V> {
  private readonly entries = new Map<string, { value: V; bytes: number }>();
  private total = 0;

  constructor(
    readonly limit: number,
    private readonly onEvict: (value: V, key: string) => void = () => {},
  ) {}

  get bytes(): number {
    return this.total;
  }

  get size(): number {
    return this.entries.size;
  }

  has(key: string): boolean {
    return this.entries.has(key);
  }

  get(key: string): V | undefined {
    const entry = this.entries.get(key);
    if (!entry) return undefined;
    this.entries.delete(key);
    this.entries.set(key, entry);
    return entry.value;
  }

  set(key: string, value: V, bytes: number, keep: (key: string) => boolean = () => false): void {
    this.delete(key);
    this.entries.set(key, { value, bytes });
    this.total += bytes;
    for (const [oldKey, entry] of this.entries) {
      if (this.total <= this.limit || oldKey === key) break;
      if (keep(oldKey)) continue;
      this.entries.delete(oldKey);
      this.total -= entry.bytes;
      this.onEvict(entry.value, oldKey);
    }
  }

  delete(key: string): boolean {
    const entry = this.entries.get(key);
    if (!entry) return false;
    this.entries.delete(key);
    this.total -= entry.bytes;
    return true;
  }

  keys(): IterableIterator<string> {
    return this.entries.keys();
  }

  clear(): void {
    this.entries.clear();
    this.total = 0;
  }
}

export const pixelBytes = (width: number, height: number) => Math.max(1, width) * Math.max(1, height) * 4;
