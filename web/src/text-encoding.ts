// A song file as it was opened: its exact bytes while unedited, and how to
// write edited text back in the same encoding, line breaks and mark.
import Encoding from 'encoding-japanese';

export type SongEncoding = 'utf-8' | 'shift_jis';

const utf8Bom = [0xef, 0xbb, 0xbf];

function detectEncoding(bytes: Uint8Array): SongEncoding {
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return 'utf-8';
  } catch {
    return 'shift_jis';
  }
}

function encodeText(text: string, encoding: SongEncoding): Uint8Array {
  if (encoding === 'utf-8') return new TextEncoder().encode(text);
  return Uint8Array.from(Encoding.convert(Encoding.stringToCode(text), { to: 'SJIS', from: 'UNICODE' }));
}

function decodeText(bytes: Uint8Array, encoding: SongEncoding): string {
  if (encoding === 'utf-8') return new TextDecoder('utf-8').decode(bytes);
  return Encoding.codeToString(Encoding.convert(Array.from(bytes), { to: 'UNICODE', from: 'SJIS' }));
}

export class SongFile {
  readonly encoding: SongEncoding;
  readonly text: string;
  edited = false;
  private readonly hasBom: boolean;
  private readonly lineBreak: string;

  constructor(readonly name: string, private readonly original: Uint8Array) {
    this.encoding = detectEncoding(original);
    this.hasBom = this.encoding === 'utf-8' && utf8Bom.every((b, i) => original[i] === b);
    this.text = decodeText(this.hasBom ? original.subarray(utf8Bom.length) : original, this.encoding);
    this.lineBreak = this.text.includes('\r\n') ? '\r\n' : '\n';
  }

  static fromText(name: string, text: string): SongFile {
    return new SongFile(name, new TextEncoder().encode(text));
  }

  // The bytes to compile or save for the editor's text (its lines joined by
  // the file's own line break).
  bytes(joinLines: (lineBreak: string) => string): Uint8Array {
    if (!this.edited) return this.original;
    const body = encodeText(joinLines(this.lineBreak), this.encoding);
    if (!this.hasBom) return body;
    const out = new Uint8Array(utf8Bom.length + body.length);
    out.set(utf8Bom);
    out.set(body, utf8Bom.length);
    return out;
  }
}
