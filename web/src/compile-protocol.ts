// The messages between the page and the compile worker.
import type { SourceMapEntry } from './midi-song';

export interface CompileRequest {
  id: number; bytes: Uint8Array; name: string; options: string[]; english: boolean; lint: boolean;
}

// Files the songs may name in N: statements, written beside them once.
export interface SupportFiles { files: { path: string; bytes: Uint8Array }[] }

export interface DiagnosticRecord {
  severity: 'error' | 'warning' | string;
  code: string;
  message: string;
  message_en: string;
  file: string | null;
  line: number | null;
  column: number | null;     // characters from 1
  endColumn: number | null;  // one past the span
  byteColumn: number | null;
  excerpt: string | null;
  include?: string;
  macro?: { number?: number; name?: string };
}

export interface CompileReply {
  id: number;
  exitCode: number;
  diagnostics: DiagnosticRecord[];
  midi: Uint8Array | null;
  sourceMap: SourceMapEntry[];
  failure?: string;  // the module itself failed; the next compile starts a fresh one
}
