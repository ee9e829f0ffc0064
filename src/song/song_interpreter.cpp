#include "song/song_interpreter.h"

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/messages.h"
#include "events/song_context.h"
#include "events/voice_group.h"
#include "macro/label_table.h"
#include "part/part_dispatcher.h"
#include "platform/bytes.h"
#include "song/statements.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

SongInterpreter::SongInterpreter(Diagnostics& diagnostics, Settings& settings, ExpansionStream& input,
                                 LabelTable* labels)
    : diagnostics_(diagnostics), settings_(settings), input_(input), labels_(labels) {}

SongInterpreter::~SongInterpreter() = default;

int SongInterpreter::run() {
    diagnostics_.progressLine(PROGRESS_INTERPRETING);
    input_.seek(0);
    diagnostics_.passNumber = 2;
    diagnostics_.lineNumber = 1;
    input_.column = 0;
    input_.columnAfterLineFeed = false;
    input_.line = 1;
    input_.lineOffset = 0;
    createContext();
    if (contextReady_ == 0) return 1;
    for (;;) {
        int kind = nextNonBlank(input_);
        if (input_.atEnd) break;
        kind = toUpper(kind);
        if (isAlpha(kind)) diagnostics_.progressRaw(std::string(1, static_cast<char>(kind)));
        skipTo(input_, ':');
        input_.quoteState = SEMICOLON;
        handleStatement(kind);
    }
    // A part statement cut off by the end of the text can leave a voice
    // group open. The teardown writes the end of every internal track.
    freeOpenGroups(*context_);
    context_->finish();
    store_ = context_->releaseStore();
    context_.reset();
    return 0;
}

std::unique_ptr<EventStore> SongInterpreter::releaseStore() {
    if (store_ == nullptr && context_ != nullptr) {
        context_->finish();
        return context_->releaseStore();
    }
    return std::move(store_);
}

bool SongInterpreter::createContext() {
    if (contextReady_ != 0) return true;
    context_ = std::make_unique<SongContext>(diagnostics_, settings_, input_);
    if (!context_->ready() || diagnostics_.errorNumber != 0) {
        context_.reset();
        return false;
    }
    contextReady_ = -1;
    return true;
}

// Statement kinds whose handlers are not built yet are read over like the
// ones that concern pass 1 only.
void SongInterpreter::handleStatement(int kind) {
    switch (kind) {
        case 'J':
            if (labels_ != nullptr) {
                jumpStatement(*labels_);
                return;
            }
            break;
        case 'P':
            // runPart gives 1 only with the input at its end, which ends
            // the loop in run.
            runPart(*context_);
            return;
        case 'I':
            informationStatement(*this, false);
            return;
        case 'N':
            midiImportStatement(*this);
            return;
        case 'R':
            keyBeatStatement(*this);
            return;
        case 'S':
            shortWaveformStatement(*this);
            return;
        case 'W':
            waveformStatement(*this);
            return;
        case 'X':
            if (settings_.compatLevel != 0) {
                diagnostics_.error(ERR_NOT_IN_ZEL);
                break;
            }
            informationStatement(*this, true);
            return;
        default:
            break;
    }
    discardStatement();
}

void SongInterpreter::discardStatement() {
    int c;
    do {
        c = input_.getChar();
    } while (!isStatementEnd(input_, c) && !input_.atEnd);
}

}  // namespace tarvo

namespace tarvo {

namespace {

JumpCounter* findJumpCounter(LabelTable& labels, std::int32_t position) {
    for (int i = 0; i < labels.jumpCount; ++i)
        if (labels.jumpCounters[i].position == position) return &labels.jumpCounters[i];
    return nullptr;
}

const LabelEntry* findLabel(const LabelTable& labels, const char* name) {
    for (int i = 0; i < labels.labelCount; ++i)
        if (equalsIgnoreCase(labels.labels[i].name, name)) return &labels.labels[i];
    return nullptr;
}

}  // namespace

// jump ::= 'J' head ':' count ',' label ';'
void SongInterpreter::jumpStatement(LabelTable& labels) {
    // Every turn of a loop of jumps passes here, also one over statements
    // that never reach the part dispatcher.
    if (context_ != nullptr) context_->spendWork();
    std::int32_t count = readNumber(input_);
    if (count == NO_NUMBER) {
        diagnostics_.error(ERR_NUMBER_MISSING);
        discardStatement();
        return;
    }
    expectChar(input_, ',');
    std::int32_t here = input_.tell();  // tells this J statement from the others
    JumpCounter* counter = findJumpCounter(labels, here);
    if (counter == nullptr && labels.jumpCount < MAX_JUMP_COUNTERS) {
        counter = &labels.jumpCounters[labels.jumpCount++];
        counter->position = here;
        counter->remaining = count == 0 ? 1 : count;
    } else if (counter != nullptr) {
        counter->remaining = counter->remaining > INT32_MIN ? counter->remaining - 1 : INT32_MIN;
    } else {
        // No counter left to keep this jump finite: it never jumps.
        diagnostics_.error(ERR_TOO_MANY);
    }
    char name[LABEL_NAME_SIZE];
    readWord(input_, name, LABEL_NAME_SIZE);
    if (counter != nullptr && counter->remaining > 0) {
        if (const LabelEntry* label = findLabel(labels, name)) {
            input_.seek(label->position);
            return;
        }
        diagnostics_.error(ERR_LABEL_NOT_FOUND, name);
    }
    if (!expectChar(input_, SEMICOLON)) {
        diagnostics_.error(ERR_SYNTAX);
        discardStatement();
    }
}

}  // namespace tarvo
