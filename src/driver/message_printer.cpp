#include "driver/message_printer.h"

#include <cstdio>
#include <string>

#include "platform/console.h"

namespace tarvo {

namespace {

// Both texts must keep the one %ld.
constexpr const char* HELD_BACK_JA = "（ほかにエラーと警告が %ld 件あります。表示していません）\n";
constexpr const char* HELD_BACK_EN = "(%ld more errors and warnings not shown)\n";
constexpr int LINE_SIZE = 256;

}  // namespace

MessagePrinter::MessagePrinter(const CompileRequest& request, const Settings& settings)
    : request_(request), console_(&settings, request.english) {}

void MessagePrinter::write(const Diagnostic& diagnostic) {
    if (diagnostic.kind == DiagnosticKind::Progress) {
        if (request_.printProgress) console_.write(diagnostic);
        return;
    }
    if (request_.maxPrintedMessages > 0 && shown_ >= request_.maxPrintedMessages) {
        ++held_;
        return;
    }
    ++shown_;
    console_.write(diagnostic);
}

void MessagePrinter::finish() {
    if (held_ == 0) return;
    char line[LINE_SIZE];
    std::snprintf(line, sizeof line, request_.english ? HELD_BACK_EN : HELD_BACK_JA, held_);
    writeOut(toConsole(line));
}

}  // namespace tarvo
