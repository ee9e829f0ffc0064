// The compile options the panel offers, as the command-line words the
// compiler takes. Defaults give no word, so a song's own O statement and
// the compiler's defaults decide as they would on the command line.
export interface CompileOptions { format: '1' | '0'; resolution: number; compat: '' | '1' | '2' | '3';
  ignoreErrors: boolean; lint: boolean }

const defaultResolution = 48;
const maxResolution = 32767;

export class OptionsPanel {
  onChange: () => void = () => {};

  constructor(private readonly form: HTMLFormElement) {
    form.addEventListener('change', () => this.onChange());
    form.addEventListener('submit', (e) => e.preventDefault());
  }

  private field<T extends HTMLInputElement | HTMLSelectElement>(name: string): T {
    return this.form.elements.namedItem(name) as T;
  }

  read(): CompileOptions {
    const resolution = Number(this.field<HTMLInputElement>('resolution').value);
    return {
      format: this.field<HTMLSelectElement>('format').value === '0' ? '0' : '1',
      resolution: Number.isInteger(resolution) && resolution >= 1 && resolution <= maxResolution
        ? resolution : defaultResolution,
      compat: this.field<HTMLSelectElement>('compat').value as CompileOptions['compat'],
      ignoreErrors: this.field<HTMLInputElement>('ignoreErrors').checked,
      lint: this.field<HTMLInputElement>('lint').checked,
    };
  }

  words(): string[] {
    const o = this.read();
    const words: string[] = [];
    if (o.format === '0') words.push('/F0');
    if (o.resolution !== defaultResolution) words.push(`/D${o.resolution}`);
    if (o.compat !== '') words.push(`/Y${o.compat}`);
    if (o.ignoreErrors) words.push('/IE');
    return words;
  }

  // An example's own options (those it needs on the command line) set the
  // panel; every other choice goes back to its default.
  applyWords(words: string[]): void {
    this.field<HTMLSelectElement>('format').value = '1';
    this.field<HTMLInputElement>('resolution').value = String(defaultResolution);
    this.field<HTMLSelectElement>('compat').value = '';
    this.field<HTMLInputElement>('ignoreErrors').checked = false;
    for (const word of words) {
      const m = /^[/-](F|D|Y|IE)(\d*)$/i.exec(word);
      if (!m) continue;
      const [, letter, value] = [m[0], m[1].toUpperCase(), m[2]];
      if (letter === 'F') this.field<HTMLSelectElement>('format').value = value === '1' ? '1' : '0';
      if (letter === 'D' && value) this.field<HTMLInputElement>('resolution').value = value;
      if (letter === 'Y') this.field<HTMLSelectElement>('compat').value = value === '1' || value === '2' ? value : '3';
      if (letter === 'IE') this.field<HTMLInputElement>('ignoreErrors').checked = true;
    }
  }
}
