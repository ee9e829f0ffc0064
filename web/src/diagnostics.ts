// The compiler's messages in the editor (underlined, text on hover) and in
// the list beside it, in the chosen language.
import type { Text } from '@codemirror/state';
import type { Diagnostic } from '@codemirror/lint';
import type { DiagnosticRecord } from './compile-protocol';
import { characterPosition } from './positions';
import type { Language } from './i18n';

function messageText(record: DiagnosticRecord, language: Language): string {
  const text = language === 'en' && record.message_en ? record.message_en : record.message;
  return `[${record.code}] ${text}`;
}

// Messages about the song itself, not about an option or an included file.
function placeInSong(record: DiagnosticRecord, songName: string): boolean {
  const file = record.file ?? '';
  const inSong = file === '' || file === songName || file.endsWith(`/${songName}`);
  return record.line !== null && record.line >= 1 && inSong && record.include === undefined;
}

export function editorDiagnostics(doc: Text, records: DiagnosticRecord[], songName: string,
  language: Language): Diagnostic[] {
  return records.filter((r) => placeInSong(r, songName)).map((r) => {
    const line = r.line ?? 1;
    const from = characterPosition(doc, line, r.column ?? 1);
    const end = characterPosition(doc, line, r.endColumn ?? (r.column ?? 1) + 1);
    const lineEnd = doc.line(Math.min(line, doc.lines)).to;
    return {
      from, to: end > from ? end : Math.min(from + 1, lineEnd),
      severity: r.severity === 'error' ? 'error' : 'warning',
      message: messageText(r, language),
    };
  });
}

export function renderList(list: HTMLElement, records: DiagnosticRecord[], language: Language,
  songName: string, empty: string, goTo: (record: DiagnosticRecord) => void): void {
  list.replaceChildren();
  if (records.length === 0) {
    const li = document.createElement('li');
    li.className = 'empty';
    li.textContent = empty;
    list.append(li);
    return;
  }
  for (const record of records) {
    const li = document.createElement('li');
    li.className = `diag ${record.severity === 'error' ? 'error' : 'warning'}`;
    const where = document.createElement('span');
    where.className = 'where';
    const file = record.include ?? (record.file && !placeInSong(record, songName) ? record.file : '');
    where.textContent = record.line ? `${file ? file + ' ' : ''}${record.line}:${record.column ?? 1}` : '—';
    const text = document.createElement('span');
    text.className = 'text';
    text.textContent = messageText(record, language);
    li.append(where, text);
    if (placeInSong(record, songName)) {
      li.tabIndex = 0;
      li.addEventListener('click', () => goTo(record));
      li.addEventListener('keydown', (e) => { if (e.key === 'Enter') goTo(record); });
    }
    list.append(li);
  }
}
