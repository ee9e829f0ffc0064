/*
 * Looks up reference entries for MML commands and prints the same entries as markdown tables.
 * Everything rests on three constant arrays, so the functions share no changing state, and they
 * can be called in any order. A lookup walks its array from the top and returns a pointer to the
 * first fitting row, or nullptr. The table functions pass an array, a header and a small cell
 * formatter to one common template, which adds the outer bars and line ends. The Japanese texts
 * are carried for callers of the lookups and spans; the printed tables use the English ones.
 */
#include "lsp/command_docs.h"

#include <string>

#include "part/extended_commands.h"

namespace tarvo::lsp {

namespace {

// Markdown as the guide prints it: a '|' inside a cell is written "\|".
constexpr PartCommandDoc PART_COMMANDS[] = {
    {"`C D E F G A B`", "C D E F G A B", "note, with `#` `+` (sharp), `-` (flat), `/` (natural)",
     "音符。`#` `+` でシャープ、`-` でフラット、`/` でナチュラル", "`C#8`"},
    {"`R`, `P`", "R P", "rest", "休符", "`R4`"},
    {"`^`", "^", "tie", "タイ", "`C4^8`"},
    {"`^(`notes`)`", "^(", "tie only the notes named", "指定した音符だけをタイでつなぐ", R"(`\(CEG)4 ^(G)4`)"},
    {"`&`", "&", "slur: the sounding notes last up to here", "スラー：鳴っている音をここまで伸ばす", "`C4 & D4`"},
    {"`L`", "L", "default length", "省略時の音長", "`L8`"},
    {"`Q`", "Q", "gate", "ゲートタイム（音の鳴る長さ）", "`Q6`"},
    {"`~`", "~", "key signature of one note name", "音名ひとつごとの調号", "`~B-`"},
    {"`O`", "O", "octave, −1 to 9", "オクターブ（−1〜9）", "`O5`"},
    {"`<`, `>`", "< >", "octave down / up", "オクターブを下げる／上げる", "`>2`"},
    {"`V`, `@V`", "V @V", "velocity, or a velocity change", "ベロシティ、またはその変化", "`V(100,40,1)`"},
    {"`@<`, `@>`", "@< @>", "softer / louder", "ベロシティを下げる／上げる", "`@>10`"},
    {"`T`", "T", "tempo, 1 to 1000", "テンポ（1〜1000）", "`T132`"},
    {"`@`n", "@n", "program change, 1 to 128", "プログラムチェンジ（1〜128）", "`@41`"},
    {"`@P`", "@P", "pan, 0 to 127", "パン（0〜127）", "`@P32`"},
    {"`X`", "X", "expression (volume with `/XV`), or a change",
     "エクスプレッション（`/XV` ではボリューム）、またはその変化", "`X(127,40,1)`"},
    {"`@D`", "@D", "Zel mode: rhythm strokes (track 10), detune (tracks 4 to 6); otherwise ignored",
     "Zel互換モードでリズムの打ち方（トラック10）、デチューン（トラック4〜6）。それ以外では無視", "`@D3`"},
    {"`%`", "%", "glide to the next note by pitch bend", "ピッチベンドで次の音へなめらかに移る", "`C4 % G4`"},
    {"`$`", "$", "portamento to the next note", "次の音へのポルタメント", "`C4 $ G4`"},
    {"`_`", "_", "bend the last note towards another pitch", "直前の音を別の高さへベンドする", "`C2 _E 8,4`"},
    {R"(`\(` ... `)`)", R"(\()", "chord", "和音", R"(`\(CEG)2`)"},
    {"`{` ... `}`", "{ }", "tuplet", "連符", "`L8 {CDE}4`"},
    {"`[` ... `,` ... `]`", "[ ]", "voice group", "トラック分割（声部のグループ）", "`[C2, E2]`"},
    {"`,`", ",", "next track, or next voice inside a voice group", "次のトラックへ。トラック分割の中では次の声部へ",
     "`C4, E4`"},
    {R"(`\T`)", R"(\T)", "go to track n", "トラックnへ移る", R"(`\T10`)"},
    {R"(`\|` ... `\|`n)", "|", "repeat n times (twice without n)", "n回繰り返す（nを省くと2回）", R"(`\|C8D8\|4`)"},
    {"`@T`", "@T", "synchronise tracks", "トラックの位置をそろえる", "`@T1`"},
    {R"(`\Z`)", R"(\Z)", "meaning of length 0", "音長0の意味", R"(`\Z(1)`)"},
    {R"(`\W`)", R"(\W)", "apply a waveform once", "波形を一度だけかける", R"(`\W(64,3,xB0,1,?)`)"},
    {R"(`\WR`, `\WR#`)", R"(\WR \WR#)", "waveform with every note / stop it", "音符ごとに波形をかける／やめる",
     R"(`\WR(64,3,xB0,1,?)`)"},
    {"`*`", "*", "extended command ([section 7](#7-extended-commands))", "拡張コマンド", "`*Vol(100)`"},
    {"`M`", "M", "call a numbered macro", "番号付きマクロを呼ぶ", "`M12`"},
    {"`'`", "'", "call a named macro", "名前付きマクロを呼ぶ", "`'riff(C,E)`"},
    {"`::`", "::", "comment to the end of the line or to the next `::`", "行末か次の `::` までのコメント",
     "`:: verse 2`"},
    {"`;`", ";", "end of the statement, with the step check", "文の終わり。トラック間のステップのずれを調べる", "`C4;`"},
    {"`!`, `\"`, `Y`, `@L`, `@R`, `@~`, `@!`, `@*`", "! \" Y @L @R @~ @! @*", "read and ignored",
     "読み飛ばされる（何もしない）", "`@R3`"},
};

// Wording shared by several rows of the extended command table. These strings go into table cells
// unchanged, so a bare '|' in one of them would split its column in two.
constexpr const char* CHANGE_EN = "change";
constexpr const char* CHANGE_JA = "値または変化";
constexpr const char* VALUE_EN = "value";
constexpr const char* VALUE_JA = "値";
// Carries its own backticks, because the arguments column is printed without adding any.
constexpr const char* NONE = "`()`";
constexpr const char* PARAMETER_EN = "msb, lsb, data[, data lsb]";
constexpr const char* PARAMETER_JA = "MSB, LSB, データ[, データLSB]";
constexpr const char* EXCLUSIVE_EN = "exclusive items";
constexpr const char* EXCLUSIVE_JA = "エクスクルーシブの項目";

// The order and the minimum lengths are the compiler's own.
constexpr ExtendedCommandDoc EXTENDED_COMMANDS[] = {
    {"Reverb", 3, CHANGE_EN, CHANGE_JA, "reverb send, controller 91", "リバーブ（コントローラ91）", "`*Rev(40)`"},
    {"Chorus", 3, CHANGE_EN, CHANGE_JA, "chorus send, controller 93", "コーラス（コントローラ93）", "`*Cho(20)`"},
    {"Variation", 3, CHANGE_EN, CHANGE_JA, "controller 94", "コントローラ94", "`*Var(10)`"},
    {"Celeste", 3, CHANGE_EN, CHANGE_JA, "controller 94 (the same as Variation)", "コントローラ94（Variationと同じ）",
     "`*Cel(10)`"},
    {"Modulation", 3, CHANGE_EN, CHANGE_JA, "modulation, controller 1", "モジュレーション（コントローラ1）",
     "`*Mod(0,64,2)`"},
    {"Expression", 3, CHANGE_EN, CHANGE_JA, "expression, controller 11", "エクスプレッション（コントローラ11）",
     "`*Exp(100)`"},
    {"Volume", 3, CHANGE_EN, CHANGE_JA, "volume, controller 7", "ボリューム（コントローラ7）", "`*Vol(0,100,1)`"},
    {"Panpot", 3, CHANGE_EN, CHANGE_JA, "pan, controller 10", "パン（コントローラ10）", "`*Pan(0,127,1)`"},
    {"PitchBend", 3, "change, −8192 to 8191", "値または変化（−8192〜8191）", "pitch bend", "ピッチベンド",
     "`*Pit(0,4096,4)`"},
    {"Tempo", 2, "change, in beats per minute", "値または変化（1分あたりの拍数）", "tempo, for the whole song",
     "テンポ（曲全体）", "`*Te(120,80,1)`"},
    {"MVolume", 4, CHANGE_EN, CHANGE_JA, "master volume (universal system exclusive)",
     "マスターボリューム（ユニバーサル・システムエクスクルーシブ）", "`*MVol(100)`"},
    {"Mono", 4, NONE, NONE, "mono mode, controller 126", "モノモード（コントローラ126）", "`*Mono()`"},
    {"Poly", 4, NONE, NONE, "poly mode, controller 127", "ポリモード（コントローラ127）", "`*Poly()`"},
    {"Sensitivity", 4, "semitones", "半音の数", "pitch-bend sensitivity (RPN 0/0)", "ピッチベンドの幅（RPN 0/0）",
     "`*Sens(12)`"},
    {"NRPN", 4, PARAMETER_EN, PARAMETER_JA, "an NRPN parameter", "NRPNパラメータ", "`*NRPN(1,8,64)`"},
    {"RPN", 3, PARAMETER_EN, PARAMETER_JA, "an RPN parameter", "RPNパラメータ", "`*RPN(0,0,2)`"},
    {"Channel", 2, "1 to 16", "1〜16", "the track plays on this channel from now on",
     "このトラックをこれからこのチャンネルで鳴らす", "`*Ch(10)`"},
    {"Hold", 1, VALUE_EN, VALUE_JA, "hold pedal, controller 64", "ホールドペダル（コントローラ64）", "`*H(127)`"},
    {"Sostenuto", 4, VALUE_EN, VALUE_JA, "controller 66", "ソステヌート（コントローラ66）", "`*Sost(127)`"},
    {"Soft", 4, VALUE_EN, VALUE_JA, "soft pedal, controller 67", "ソフトペダル（コントローラ67）", "`*Soft(127)`"},
    {"Control", 3, "controller, value", "コントローラ番号, 値", "any control change", "任意のコントロールチェンジ",
     "`*Con(74,40)`"},
    {"Prog", 4, "program[, bank msb[, bank lsb]]", "プログラム[, バンクMSB[, バンクLSB]]",
     "bank select and program change", "バンクセレクトとプログラムチェンジ", "`*Prog(25,8)`"},
    {"PTime", 2, VALUE_EN, VALUE_JA, "portamento time, controller 5 (also used by `$`)",
     "ポルタメントタイム（コントローラ5。`$` もこれを使う）", "`*PT(20)`"},
    {"Track", 2, "1 to 32", "1〜32", "the rest of this track's text writes to that track",
     "このトラックの残りのテキストをそのトラックに書く", "`*Tr(3)`"},
    {"F0", 2, EXCLUSIVE_EN, EXCLUSIVE_JA, "a system exclusive message", "システムエクスクルーシブ・メッセージ",
     "`*F0(x43,x10,x4C,0,0,x7E,0)`"},
    {"F7", 2, EXCLUSIVE_EN, EXCLUSIVE_JA, "an F7 (escape) exclusive event",
     "F7（エスケープ）のエクスクルーシブ・イベント", "`*F7(xF3,1)`"},
    {"Message", 1, "bytes", "バイト列", "any one complete MIDI message", "完全なMIDIメッセージひとつ",
     "`*M(x90,x3C,x64)`"},
    {"Reset", 5, "0, 1 or 2", "0、1、2", "GM System On (0), GS Reset (1), XG System On (2), for the whole song",
     "GMシステムオン（0）、GSリセット（1）、XGシステムオン（2）。曲全体に", "`*Reset(0)`"},
};

// A kind letter is not a unique key: 'N' and 'R' have two rows each, one for each form of the
// statement. Code that searches by kind has to expect more than one hit.
constexpr StatementDoc STATEMENTS[] = {
    {'A', "label", "ラベル（ジャンプ先）", "`A: verse;`"},
    {'C', "comment", "コメント", "`C: any text;`"},
    {'D', "named macro", "名前付きマクロの定義", R"(`D: riff, \1 \2 \1;`)"},
    {'I', "song information", "曲の情報（タイトルなど）", "`I: Title,My Song;`"},
    {'J', "jump", "ラベルへのジャンプ", "`J: 1, verse;`"},
    {'M', "numbered macro", "番号付きマクロの定義", "`M: 3, C8 E8 G8;`"},
    {'N', "include", "MMLファイルの取り込み", "`N:part2.mml;`"},
    {'N', "MIDI import", "MIDIファイルの読み込み", "`N:groove.mid, 2, P1;`"},
    {'O', "options", "オプション", "`O: /D96;`"},
    {'P', "part", "パート（音楽そのもの）", "`P: C4 D4 E4;`"},
    {'R', "time signature", "拍子", "`R: Beat, 4/4;`"},
    {'R', "key signature", "調号", "`R: Key, E- 0;`"},
    {'S', "Zel envelope", "Zelエンベロープの定義", "`S: 12, 0, 1, 2, 3, 4, 15, 2, -1, 3, 16;`"},
    {'W', "waveform", "波形の定義", "`W: 3, 16, 10, 1, -10, 1;`"},
    {'X', "track text", "トラックのテキスト（歌詞、マーカーなど）", "`X: 2, Lyric,hal-le-;`"},
};

// Compares whole entries of the blank-separated list, with case, so "\W" does not match "\WR". For
// "V @V" and the key "@V", the first round cuts out "V", drops two characters and leaves "@V",
// which then matches. Entries must be separated by exactly one blank: a double blank would make an
// empty entry, and an empty key would match it.
bool hasKey(const char* keys, std::string_view key) {
    std::string_view rest(keys);
    while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        // For the last entry blank is npos, and substr then takes all that is left, so the
        // comparison has to come before the npos check.
        if (rest.substr(0, blank) == key) return true;
        if (blank == std::string_view::npos) break;
        rest.remove_prefix(blank + 1);
    }
    return false;
}

// The header, then a row of cells for each entry.
template <typename Docs, typename Cells>
std::string markdownTable(const char* header, const Docs& docs, Cells cells) {
    // The header must hold the title row and the dashed row, each with its line feed; rows are
    // appended straight after it.
    std::string table = header;
    // The formatter returns the inner cells already joined by " | ", one fewer separator than the
    // header has columns. Nothing is escaped here, so a '|' inside a cell must already be written
    // as "\|" in the array.
    for (const auto& doc : docs) table += "| " + cells(doc) + " |\n";
    return table;
}

}  // namespace

// The span views a constant array with static storage, so it and the pointers taken from it stay
// valid for the whole run.
std::span<const ExtendedCommandDoc> extendedCommandDocs() { return EXTENDED_COMMANDS; }
std::span<const StatementDoc> statementDocs() { return STATEMENTS; }

const ExtendedCommandDoc* findExtendedCommand(std::string_view name) {
    // The length is bounded by the same EXT_NAME_SIZE that the extended command header supplies; a
    // name that reaches it is unknown without any comparison.
    if (name.empty() || name.size() >= EXT_NAME_SIZE) return nullptr;
    // A string_view need not end in a null character, and matchCommandName is given a C string,
    // hence the copy.
    const std::string word(name);
    for (const ExtendedCommandDoc& command : EXTENDED_COMMANDS) {
        // A result of 0 means a match. The row's minimum decides how short a name may be: "Rev"
        // reaches Reverb's 3, while "Re" is below both that and Reset's 5 and finds nothing.
        if (matchCommandName(word.c_str(), command.name, command.minLength) == 0) return &command;
    }
    return nullptr;
}

// The key must already be in the form the rows use: a program change is looked up as "@n", not
// "@41", and the repeat bar as a plain "|" without the markdown backslash. The result points into
// the constant array and is not the caller's to free.
const PartCommandDoc* findPartCommand(std::string_view key) {
    for (const PartCommandDoc& command : PART_COMMANDS) {
        if (hasKey(command.keys, key)) return &command;
    }
    return nullptr;
}

std::string partCommandTable() {
    return markdownTable("| Command | Meaning | Example |\n|---|---|---|\n", PART_COMMANDS, [](const PartCommandDoc& c) {
        // The written form and the example bring their own backticks and escapes, so they are
        // joined as they stand.
        return std::string(c.written) + " | " + c.english + " | " + c.example;
    });
}

std::string extendedCommandTable() {
    return markdownTable("| Command (shortest form) | Arguments | What it writes | Example |\n|---|---|---|---|\n",
                         EXTENDED_COMMANDS, [](const ExtendedCommandDoc& c) {
                             const std::string name(c.name);
                             // The shortest form is cut from the name itself, so it follows
                             // minLength: Reverb with 3 prints `Reverb` (`Rev`), Hold with 1
                             // prints `Hold` (`H`). Where the minimum is the full length, as for
                             // Soft, both forms are the same.
                             return "`" + name + "` (`" + name.substr(0, static_cast<size_t>(c.minLength)) + "`) | " +
                                    c.argumentsEnglish + " | " + c.english + " | " + c.example;
                         });
}

std::string statementTable() {
    return markdownTable("| Statement | Example |\n|---|---|\n", STATEMENTS, [](const StatementDoc& s) {
        // Starting from a std::string makes the kind append as a character. The first row becomes
        // | `A` label | `A: verse;` | once the outer bars are added.
        return std::string("`") + s.kind + "` " + s.english + " | " + s.example;
    });
}

}  // namespace tarvo::lsp
