// How "Compile to MIDI" runs the compiler. Kept apart from the editor so
// that the tests can check the exact words without starting VS Code.
import * as path from 'path';

export interface CompileRun {
    /** The program, never a shell: the words below reach it unchanged. */
    file: string;
    args: string[];
    /** Includes and Tarvo.cfg are looked for in the current directory. */
    cwd: string;
    /** Where the compiler writes the MIDI file. */
    midiPath: string;
}

export interface CompileSettings {
    compilerPath: string;
    options: readonly string[];
    /** The editor's display language, such as "en" or "ja". */
    language: string;
}

/** Japanese unless the language begins with "en", as the server decides. */
export function prefersEnglish(language: string): boolean {
    return language.toLowerCase().startsWith('en');
}

/**
 * The option words come before "--", the song after it, so a song whose
 * name begins with "-" or "/" is still a file name. The trailing dot asks
 * for the name exactly as it is: without it the compiler would add ".mml"
 * to a name that has no extension.
 */
export function compileRun(songPath: string, settings: CompileSettings): CompileRun {
    const song = path.resolve(songPath);
    const parsed = path.parse(song);
    return {
        file: settings.compilerPath,
        args: [
            prefersEnglish(settings.language) ? '--lang=en' : '--lang=ja',
            ...settings.options,
            '--',
            song + '.',
        ],
        cwd: parsed.dir,
        midiPath: path.join(parsed.dir, parsed.name + '.mid'),
    };
}
