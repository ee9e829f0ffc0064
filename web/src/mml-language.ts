// Colours for MML, token by token: statements and their heads, comments,
// and in the music notes, lengths, rests, ties, commands, extended
// commands, macro calls, strings and numbers.
import { HighlightStyle, StreamLanguage, syntaxHighlighting, type StringStream } from '@codemirror/language';
import { tags as t } from '@lezer/highlight';

interface MmlState {
  kind: string | null;   // the statement letter while inside one
  head: boolean;         // still before the statement's colon
  nameNext: boolean;     // a macro's name or a file name comes next
  comment: boolean;      // inside a :: comment of the music
  extended: boolean;     // inside *Name( ... ), which runs to its first )
  string: boolean;
  parens: number;        // open value lists, where x starts a hexadecimal number
}

const length = /^\d+(?:\/|\.*)(?:-\d+(?:\/|\.*))*/;
const musicKinds = new Set(['P', 'M', 'D']);

function endOfStatement(stream: StringStream, state: MmlState): string {
  stream.next();
  state.kind = null;
  state.comment = state.extended = state.string = false;
  state.parens = 0;
  return 'punctuation';
}

function string(stream: StringStream, state: MmlState): string {
  while (!stream.eol()) {
    const c = stream.next();
    if (c === '\\') stream.next();
    else if (c === '"') {
      state.string = false;
      return 'string';
    }
  }
  return 'string';
}

function statementHead(stream: StringStream, state: MmlState): string | null {
  if (stream.eatSpace()) return null;
  const letter = stream.match(/^[A-Za-z]/) as RegExpMatchArray | null;
  if (!letter) {
    stream.next();
    return null;
  }
  state.kind = letter[0].toUpperCase();
  state.head = true;
  stream.match(/^[^:;]*/);
  if (stream.eat(':')) headDone(state);
  return state.kind === 'C' ? 'comment' : 'keyword';
}

function headDone(state: MmlState): void {
  state.head = false;
  state.nameNext = state.kind === 'M' || state.kind === 'D' || state.kind === 'N';
}

function extendedArgument(stream: StringStream, state: MmlState): string | null {
  if (stream.eat(')')) {
    state.extended = false;
    return 'paren';
  }
  if (stream.eat('"')) {
    state.string = true;
    return string(stream, state);
  }
  if (stream.match(/^(?:CS|SS|SR|NOF7)\b/i)) return 'atom';
  if (stream.match(/^(?:x[0-9a-f]+|[-+]?\d+)/i)) return 'number';
  stream.next();
  return null;
}

function partComment(stream: StringStream, state: MmlState): string {
  while (!stream.eol()) {
    if (state.kind !== 'P' && stream.peek() === ';') return 'comment';
    if (stream.match('::')) {
      state.comment = false;
      return 'comment';
    }
    stream.next();
  }
  state.comment = false;
  return 'comment';
}

function music(stream: StringStream, state: MmlState): string | null {
  if (stream.match('::')) {
    state.comment = true;
    return partComment(stream, state);
  }
  if (stream.match(/^\*\s*[A-Za-z][A-Za-z0-9]*/)) {
    state.extended = stream.match(/^\s*\(/, false) !== null;
    if (state.extended) stream.match(/^\s*\(/);
    return 'variableName.function';
  }
  if (state.parens > 0 && stream.match(/^x[0-9a-f]+\b/i)) return 'number';
  if (stream.match(/^\\\(\d+\)/) || stream.match(/^\\\d+/)) return 'variableName.special';
  if (stream.match(/^'[A-Za-z0-9!#$%&\-./_]+/)) return 'macroName';
  if (stream.match(/^[Mm]\s*\d+/)) return 'macroName';
  if (stream.match(/^[A-Ga-g][#+\-/]*/)) return 'typeName';
  if (stream.match(/^[RrPp]/)) return 'atom';
  if (stream.match(/^[\^&]/)) return 'operator';
  if (stream.match(/^(?:@(?:[VPDTLR~!*<>]|)|\\(?:WR#?|W|Z|T))/i)) return 'keyword';
  if (stream.match(/^[LQOVTXYlqovtxy~<>_%$!]/)) return 'keyword';
  if (stream.match(length) || stream.match(/^[-+]?\d+/)) return 'number';
  const bracket = stream.match(/^[{}|()\\/,]/) as RegExpMatchArray | null;
  if (bracket) {
    if (bracket[0] === '(') state.parens += 1;
    if (bracket[0] === ')') state.parens = Math.max(0, state.parens - 1);
    return 'bracket';
  }
  stream.next();
  return null;
}

function otherBody(stream: StringStream, state: MmlState): string | null {
  if (state.kind === 'C') {
    stream.match(/^[^;]*/);
    return 'comment';
  }
  if (state.nameNext) {
    state.nameNext = false;
    if (state.kind === 'N' && stream.match(/^[^,;]+/)) return 'string';
    stream.eatSpace();
    if (stream.match(/^[A-Za-z0-9!#$%&\-./_]+/)) return 'macroName';
  }
  if (state.kind === 'A' && stream.match(/^[^;]+/)) return 'labelName';
  if (state.kind === 'O' && stream.match(/^[/-][^\s;]+/)) return 'propertyName';
  if (stream.eat('"')) {
    state.string = true;
    return string(stream, state);
  }
  if (stream.match(/^(?:x[0-9a-f]+\b|[-+]?\d+)/i)) return 'number';
  if (stream.match(/^[A-Za-z][A-Za-z0-9]*/)) return state.kind === 'J' ? 'labelName' : 'propertyName';
  stream.next();
  return null;
}

export const mmlLanguage = StreamLanguage.define<MmlState>({
  name: 'mml',
  startState: () => ({ kind: null, head: false, nameNext: false, comment: false, extended: false, string: false,
    parens: 0 }),
  token(stream, state) {
    if (state.string) return string(stream, state);
    if (state.kind === null) return statementHead(stream, state);
    if (state.head) {
      stream.match(/^[^:;]*/);
      if (stream.eat(':')) headDone(state);
      else if (stream.peek() === ';') return endOfStatement(stream, state);
      return state.kind === 'C' ? 'comment' : 'keyword';
    }
    if (state.comment) return partComment(stream, state);
    if (state.extended) return extendedArgument(stream, state);
    if (stream.eatSpace()) return null;
    if (stream.peek() === ';') return endOfStatement(stream, state);
    return musicKinds.has(state.kind) && !state.nameNext ? music(stream, state) : otherBody(stream, state);
  },
  languageData: { commentTokens: { line: '::' } },
});

export const mmlHighlight = syntaxHighlighting(HighlightStyle.define([
  { tag: t.keyword, color: 'var(--syn-command)' },
  { tag: t.comment, color: 'var(--syn-comment)', fontStyle: 'italic' },
  { tag: t.typeName, color: 'var(--syn-note)', fontWeight: '600' },
  { tag: t.number, color: 'var(--syn-number)' },
  { tag: t.atom, color: 'var(--syn-rest)' },
  { tag: t.operator, color: 'var(--syn-tie)', fontWeight: '600' },
  { tag: t.function(t.variableName), color: 'var(--syn-extended)' },
  { tag: [t.macroName, t.special(t.variableName)], color: 'var(--syn-macro)' },
  { tag: [t.string, t.labelName], color: 'var(--syn-string)' },
  { tag: t.propertyName, color: 'var(--syn-option)' },
  { tag: [t.bracket, t.paren, t.punctuation], color: 'var(--syn-punct)' },
]));
