// The compiler built by web/wasm/build.sh: an ES module factory.
declare module '*/generated/tarvo32.mjs' {
  export interface Tarvo32FS {
    writeFile(path: string, data: Uint8Array | string): void;
    readFile(path: string): Uint8Array;
    unlink(path: string): void;
    mkdirTree?(path: string): void;
    mkdir(path: string): void;
    chdir(path: string): void;
    analyzePath(path: string): { exists: boolean };
  }
  export interface Tarvo32Module {
    FS: Tarvo32FS;
    callMain(args: string[]): number;
    ccall(name: string, returnType: string, argTypes: string[], args: unknown[]): unknown;
  }
  const createTarvo32: (overrides?: Record<string, unknown>) => Promise<Tarvo32Module>;
  export default createTarvo32;
}
