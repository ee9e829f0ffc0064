// One worker; only the newest text is compiled. A request made while a
// compile runs waits and replaces any request already waiting, and the
// result of a compile that was overtaken is dropped.
import type { CompileReply, CompileRequest, SupportFiles } from './compile-protocol';

export type CompileInput = Omit<CompileRequest, 'id'>;

export class CompilerClient {
  onResult: (reply: CompileReply) => void = () => {};
  onBusy: (busy: boolean) => void = () => {};
  private readonly worker: Worker;
  private latest = 0;
  private running = false;
  private waiting: CompileRequest | null = null;

  constructor() {
    this.worker = new Worker(new URL('./compile-worker.ts', import.meta.url), { type: 'module' });
    this.worker.onmessage = (event: MessageEvent<CompileReply>) => this.received(event.data);
  }

  provideFiles(files: SupportFiles['files']): void {
    this.worker.postMessage({ files } satisfies SupportFiles);
  }

  // The text changed: whatever is running or waiting is for an older one.
  supersede(): void {
    this.latest += 1;
    this.waiting = null;
  }

  compile(input: CompileInput): void {
    const request: CompileRequest = { ...input, id: ++this.latest };
    if (this.running) {
      this.waiting = request;
      return;
    }
    this.send(request);
  }

  private send(request: CompileRequest): void {
    this.running = true;
    this.onBusy(true);
    this.worker.postMessage(request);
  }

  private received(reply: CompileReply): void {
    this.running = false;
    const next = this.waiting;
    this.waiting = null;
    if (next !== null) this.send(next);
    else this.onBusy(false);
    if (reply.id === this.latest) this.onResult(reply);
  }
}
