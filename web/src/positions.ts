// Every conversion between the compiler's positions and the editor's. The
// compiler counts lines from 1 and columns from 1, in characters for its
// messages and in bytes of the song's encoding for the source map; the
// editor counts UTF-16 code units from the start of the text.
import type { Text } from '@codemirror/state';
import type { SongEncoding } from './text-encoding';

function encodedLength(codePoint: number, encoding: SongEncoding): number {
  if (encoding === 'shift_jis') {
    const halfWidthKana = codePoint >= 0xff61 && codePoint <= 0xff9f;
    return codePoint < 0x80 || halfWidthKana ? 1 : 2;
  }
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  return codePoint < 0x10000 ? 3 : 4;
}

// The offset into a line's text of a position counted in units from 1;
// `unitsOf` gives how many units each character takes.
function offsetInLine(text: string, column: number, unitsOf: (codePoint: number) => number): number {
  let units = 1;
  let offset = 0;
  for (const char of text) {
    if (units >= column) break;
    units += unitsOf(char.codePointAt(0) ?? 0);
    offset += char.length;
  }
  return offset;
}

function lineOf(doc: Text, line: number) {
  return doc.line(Math.min(Math.max(line, 1), doc.lines));
}

// A message's column (characters from 1) as an editor offset, kept on its line.
export function characterPosition(doc: Text, line: number, column: number): number {
  const l = lineOf(doc, line);
  return l.from + offsetInLine(l.text, column, () => 1);
}

// A source map column (bytes from 1) as an editor offset.
export function bytePosition(doc: Text, line: number, byteColumn: number, encoding: SongEncoding): number {
  const l = lineOf(doc, line);
  return l.from + offsetInLine(l.text, byteColumn, (c) => encodedLength(c, encoding));
}

// The line and byte column of the character just after an editor offset.
export function byteColumnAt(doc: Text, offset: number, encoding: SongEncoding): { line: number; column: number } {
  const l = doc.lineAt(offset);
  let column = 1;
  for (const char of l.text.slice(0, offset - l.from)) column += encodedLength(char.codePointAt(0) ?? 0, encoding);
  return { line: l.number, column };
}
