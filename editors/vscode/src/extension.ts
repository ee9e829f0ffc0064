// The editor's side of Tarvo32: it starts the language server for MML
// documents and runs the compiler on the song in front of the user.
import { execFile } from 'child_process';
import * as vscode from 'vscode';
import { LanguageClient, LanguageClientOptions, ServerOptions, TransportKind } from 'vscode-languageclient/node';
import { compileRun, prefersEnglish } from './compile';

const SECTION = 'tarvo32';
const LANGUAGE_ID = 'mml';
// A song's messages are short; this only keeps a runaway output bounded.
const MAX_COMPILER_OUTPUT = 16 * 1024 * 1024;

let client: LanguageClient | undefined;

/** The editor's notices in the language the server's messages use. */
function say(english: string, japanese: string): string {
    return prefersEnglish(vscode.env.language) ? english : japanese;
}

function settings() {
    const config = vscode.workspace.getConfiguration(SECTION);
    return {
        serverPath: config.get<string>('serverPath') || 'tarvo32-lsp',
        compilerPath: config.get<string>('compilerPath') || 'tarvo32',
        options: config.get<string[]>('options') ?? [],
    };
}

async function startClient(channel: vscode.OutputChannel): Promise<void> {
    const { serverPath, options } = settings();
    const serverOptions: ServerOptions = { command: serverPath, transport: TransportKind.stdio };
    const clientOptions: LanguageClientOptions = {
        documentSelector: [
            { scheme: 'file', language: LANGUAGE_ID },
            { scheme: 'untitled', language: LANGUAGE_ID },
        ],
        // The client sends the editor's locale itself; the options are ours.
        initializationOptions: { options },
        // Sends workspace/didChangeConfiguration with {settings: {tarvo32: {...}}}.
        synchronize: { configurationSection: SECTION },
        outputChannel: channel,
    };
    client = new LanguageClient('tarvo32', 'Tarvo32 language server', serverOptions, clientOptions);
    try {
        await client.start();
    } catch (error) {
        client = undefined;
        void vscode.window.showErrorMessage(say(
            `Tarvo32: the language server "${serverPath}" could not be started (${String(error)}). Set tarvo32.serverPath.`,
            `Tarvo32: 言語サーバー"${serverPath}"を起動できません (${String(error)})。tarvo32.serverPath を設定してください。`));
    }
}

async function stopClient(): Promise<void> {
    const running = client;
    client = undefined;
    if (running) await running.stop();
}

async function compileActiveSong(channel: vscode.OutputChannel): Promise<void> {
    const document = vscode.window.activeTextEditor?.document;
    if (!document || document.languageId !== LANGUAGE_ID) {
        void vscode.window.showWarningMessage(say('Tarvo32: open an MML song first.', 'Tarvo32: MMLファイルを開いてください。'));
        return;
    }
    if (document.isUntitled || document.uri.scheme !== 'file') {
        void vscode.window.showWarningMessage(say('Tarvo32: save the song as a file first.', 'Tarvo32: MMLファイルを保存してください。'));
        return;
    }
    if (document.isDirty && !(await document.save())) return;

    const { compilerPath, options } = settings();
    const run = compileRun(document.uri.fsPath, { compilerPath, options, language: vscode.env.language });
    channel.show(true);
    channel.appendLine(`> ${run.file} ${run.args.join(' ')}`);
    execFile(run.file, run.args, { cwd: run.cwd, maxBuffer: MAX_COMPILER_OUTPUT, windowsHide: true },
        (error, stdout, stderr) => {
            if (stderr) channel.append(stderr);
            if (stdout) channel.append(stdout);
            const code = error ? (typeof error.code === 'number' ? error.code : undefined) : 0;
            if (code === 0) {
                channel.appendLine(`${run.midiPath}`);
                void vscode.window.showInformationMessage(`Tarvo32: ${run.midiPath}`);
            } else if (code === undefined) {
                channel.appendLine(String(error));
                void vscode.window.showErrorMessage(say(
                    `Tarvo32: "${run.file}" could not be run. Set tarvo32.compilerPath.`,
                    `Tarvo32: "${run.file}"を実行できません。tarvo32.compilerPath を設定してください。`));
            } else {
                channel.appendLine(`exit code ${code}`);
                void vscode.window.showErrorMessage(say(
                    `Tarvo32: the song did not compile (exit code ${code}).`,
                    `Tarvo32: コンパイルできませんでした (終了コード ${code})。`));
            }
        });
}

export async function activate(context: vscode.ExtensionContext): Promise<void> {
    const channel = vscode.window.createOutputChannel('Tarvo32');
    context.subscriptions.push(
        channel,
        vscode.commands.registerCommand('tarvo32.compile', () => compileActiveSong(channel)),
        vscode.workspace.onDidChangeConfiguration(async (event) => {
            if (!event.affectsConfiguration(`${SECTION}.serverPath`)) return;
            await stopClient();
            await startClient(channel);
        }),
    );
    await startClient(channel);
}

export function deactivate(): Promise<void> {
    return stopClient();
}
