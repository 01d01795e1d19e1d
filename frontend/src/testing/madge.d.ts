// The part of madge's interface the import-cycle test uses.
declare module 'madge' {
  interface MadgeResult {
    circular(): string[][];
    obj(): Record<string, string[]>;
  }
  export default function madge(path: string, config: Record<string, unknown>): Promise<MadgeResult>;
}
