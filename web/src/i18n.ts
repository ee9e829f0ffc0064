// The page's own words in both languages; the compiler's messages carry both.
export type Language = 'ja' | 'en';

const words = {
  examples: { ja: '例題', en: 'Examples' },
  open: { ja: '開く…', en: 'Open…' },
  save: { ja: '保存', en: 'Save' },
  download: { ja: '.mid を保存', en: 'Download .mid' },
  play: { ja: '再生', en: 'Play' },
  stop: { ja: '停止', en: 'Stop' },
  tempo: { ja: 'テンポ', en: 'Tempo' },
  options: { ja: 'オプション', en: 'Options' },
  format: { ja: 'フォーマット', en: 'Format' },
  resolution: { ja: '分解能', en: 'Resolution' },
  compat: { ja: 'Zel互換モード', en: 'Zel compatibility' },
  off: { ja: 'なし', en: 'off' },
  level: { ja: 'レベル', en: 'level' },
  ignoreErrors: { ja: 'エラーでも止めない (/IE)', en: 'Go on after errors (/IE)' },
  lint: { ja: 'ミスらしい所も警告 (--lint)', en: 'Warn about likely slips (--lint)' },
  messages: { ja: 'メッセージ', en: 'Messages' },
  noMessages: { ja: 'メッセージはありません', en: 'No messages' },
  compiling: { ja: 'コンパイル中…', en: 'Compiling…' },
  compiled: { ja: 'コンパイル完了', en: 'Compiled' },
  failed: { ja: 'MIDIファイルは作られませんでした', en: 'No MIDI file was made' },
  notes: { ja: '音符', en: 'notes' },
  moduleFailed: { ja: 'コンパイラが異常終了しました', en: 'The compiler stopped unexpectedly' },
  edited: { ja: '変更あり', en: 'edited' },
  noNotes: { ja: 'まだ音符がありません', en: 'No notes yet' },
} as const;

export type Word = keyof typeof words;

// As the compiler and the language server choose: English for an English
// browser, the compiler's own Japanese otherwise.
export function initialLanguage(): Language {
  return navigator.language.toLowerCase().startsWith('en') ? 'en' : 'ja';
}

export function say(word: Word, language: Language): string {
  return words[word][language];
}
