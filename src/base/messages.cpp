/*
 * Defines the text pairs behind the numbered errors, the numbered warnings and the progress lines.
 * Position is the only link between a code and its text: ERR_TOO_MUCH_DATA is 14 and so picks the
 * fifteenth row. The row numbers at the right are comments that the compiler does not check, so a
 * row dropped from the middle would shift every later text by one and leave the last entry with
 * null pointers. The extern declarations in the header give these const tables external linkage;
 * without them each would be local to this file.
 */
#include "base/messages.h"

namespace tarvo {

// The texts as users know them; kept in UTF-8 and converted for the console.
// Entry 0 of both tables and error 1 are never reported.
const MessageText errorTexts[ERROR_COUNT] = {
    {"", ""},
    {"", ""},  // 1
    {"ファイル\"%s\"をオープンできません", "Cannot open the file \"%s\""},  // 2
    {"ファイル名\"%s\"が無効です", "The file name \"%s\" is not valid"},  // 3
    {"ファイル名が指定されていません", "No file name given"},  // 4
    {"テンポラリファイルを作成できません", "Cannot create a temporary file"},  // 5
    {"メモリが足りません", "Out of memory"},  // 6
    {"数値が指定されていません", "A number is missing"},  // 7
    {"マクロ番号が範囲外です", "Macro number out of range"},  // 8
    {"マクロ番号が指定されていません", "Macro number missing"},  // 9
    {"マクロ用のメモリが足りません", "Out of memory for macros"},  // 10
    {"マクロが定義されていません", "Macro not defined"},  // 11
    {"Zel互換モードでは拡張機能は使用できません", "Extended features cannot be used in Zel mode"},  // 12
    {"音符が指定されていません", "A note is missing"},  // 13
    {"データが多すぎて処理できません", "Too much data to handle"},  // 14
    {"内部トラックが不足しています", "Out of internal tracks"},  // 15
    {"テンポラリファイルに書き込めません", "Cannot write to a temporary file"},  // 16
    {"32トラックまでです", "Only 32 tracks are available"},  // 17
    {"音符指定のタイの中に未定義のコマンドがあります", "Unknown command inside a tie to named notes"},  // 18
    {"タイの前の音符がありません", "No note before the tie"},  // 19
    {"数値が範囲外です", "Number out of range"},  // 20
    {"未定義の文字'%c'があります", "Unknown character '%c'"},  // 21
    {"未定義の文字があります", "Unknown character"},  // 22
    {"途中でファイルが終わりました", "The file ended in the middle of a statement"},  // 23
    {"連符の中ではこのコマンドは使用できません", "This command cannot be used inside a tuplet"},  // 24
    {"連符が途中で終わりました", "The tuplet is not closed"},  // 25
    {"連符が変です", "The tuplet is malformed"},  // 26
    {"繰り返しが途中で終わりました", "The repeat is not closed"},  // 27
    {"波形が定義されていません", "Waveform not defined"},  // 28
    {"これ以上波形を使えません", "No more waveforms available"},  // 29
    {"Zel互換モードでしか使えません", "Only available in Zel mode"},  // 30
    {"Zel互換モードでは使えません", "Not available in Zel mode"},  // 31
    {"多すぎます", "Too many"},  // 32
    {"文法が違います", "Syntax error"},  // 33
    {"マクロが多すぎます", "Too many macros"},  // 34
    {"マクロのパラメータ番号が範囲外です", "Macro parameter number out of range"},  // 35
    {"%sが多すぎます", "Too many: %s"},  // 36
    {"MMLファイルのネストが深すぎます", "MML files nested too deeply"},  // 37
    {"ラベル\"%s\"が見つかりません", "Label \"%s\" not found"},  // 38
    {"MIDIファイルのフォーマットが不正です", "Invalid MIDI file format"},  // 39
    {"サポートしていないMIDIファイルのフォーマットです", "Unsupported MIDI file format"},  // 40
    {"トラック分割中は使用出来ません", "Not allowed while the track is divided"},  // 41
    {"同期できません", "Cannot synchronise"},  // 42
    {"トラック分割が途中で終わりました", "The track division is not closed"},  // 43
    {"トラック分割でステップがずれています:", "Steps differ between the voices of the track division:"},  // 44
    {"メッセージが長すぎます", "Message too long"},  // 45
    {"拡張コマンドが変です", "Malformed extended command"},  // 46
    {"拡張コマンドの引数がありません", "The extended command has no arguments"},  // 47
    {"拡張コマンドの引数が多すぎます", "Too many arguments to the extended command"},  // 48
    {"拡張コマンドの引数が少なすぎます", "Too few arguments to the extended command"},  // 49
    {"１トラック複数チャンネル出力はサポートしていません", "One track cannot play on several channels"},  // 50
    {"MIDIメッセージと見なせません", "Not a valid MIDI message"},  // 51
    {"未定義の拡張コマンドです", "Unknown extended command"},  // 52
    {"トラック分割のネストが深すぎます", "Track divisions nested too deeply"},  // 53
};

// Warnings count from their own zero, so a number means nothing without its kind: warning 9 is an
// unclosed repeat, error 9 a missing macro number. The empty first row keeps WARN_STEP_MISMATCH,
// which is 1, at index 1. Entries 2 and 6 take a string and entry 8 a character, so changing a
// conversion here means changing the argument passed for that number too.
const MessageText warningTexts[WARNING_COUNT] = {
    {"", ""},
    {"ステップがずれています:", "Steps differ between tracks:"},  // 1
    {"%s:無効なオプションです", "%s: invalid option"},  // 2
    {"ステップずれ検出レベルが長すぎます", "Step check level too long"},  // 3
    {"SSG初期化メッセージが長すぎます", "SSG initialisation message too long"},  // 4
    {"ピッチベンドの幅が２オクターブを超えました", "Pitch bend range beyond two octaves"},  // 5
    {"\"%s\":未定義の項目です", "\"%s\": unknown item"},  // 6
    {"音符の数が多すぎます", "Too many notes"},  // 7
    {"変な文字があります:'%c'", "Strange character: '%c'"},  // 8
    {"繰り返しが途中で終わりました", "The repeat is not closed"},  // 9
};

// Unlike the numbered tables, this one uses entry 0, as PROGRESS_READING is 0. Rows follow the
// order of ProgressLine, whose closing PROGRESS_COUNT gives the size, 7. Line breaks belong to the
// texts: the reading and track lines end without one, so later output continues on the same line.
// The header line takes the format before the track count, so 1 and 3 give "format 1 / 3 tracks".
const MessageText progressTexts[PROGRESS_COUNT] = {
    {"%sを読み込んでいます...", "Reading %s..."},
    {"\nマクロ展開中...\n", "\nExpanding macros...\n"},
    {"\n解読中...\n", "\nInterpreting the song...\n"},
    {"\n%sを書き込んでいます...\n", "\nWriting %s...\n"},
    {"MIDIデータ完成！\n", "MIDI file done!\n"},
    {"Writing... ﾍｯﾀﾞ(ﾌｫｰﾏｯﾄ%d / %dﾄﾗｯｸ)\n", "Writing... header (format %d / %d tracks)\n"},
    {"Writing... ﾄﾗｯｸ %d", "Writing... track %d"},
};

}  // namespace tarvo
