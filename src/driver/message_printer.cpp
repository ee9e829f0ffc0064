#include "driver/message_printer.h"

#include <cstdio>
#include <string>

#include "driver/diagnostic_formats.h"
#include "platform/console.h"

namespace tarvo {

namespace {

// Both texts must keep the one %ld.
constexpr const char* HELD_BACK_JA = "ほかにエラーと警告が %ld 件あります。表示していません";
constexpr const char* HELD_BACK_EN = "%ld more errors and warnings not shown";
constexpr int LINE_SIZE = 256;

}  // namespace

MessagePrinter::MessagePrinter(const CompileRequest& request, const Settings& settings)
    : request_(request), sink_(makeFormatSink(request.messageFormat, stderr, request.english, &settings)) {}

void MessagePrinter::write(const Diagnostic& diagnostic) {
    if (diagnostic.kind == DiagnosticKind::Progress) {
        // The forms for tools leave the progress lines out anyway.
        if (request_.printProgress) sink_->write(diagnostic);
        return;
    }
    if (request_.maxPrintedMessages > 0 && shown_ >= request_.maxPrintedMessages) {
        ++held_;
        return;
    }
    ++shown_;
    sink_->write(diagnostic);
}

void MessagePrinter::writeProgressBytes(std::string_view bytes) {
    if (request_.printProgress) sink_->writeProgressBytes(bytes);
}

// In each form as its readers expect it: a line for people, a note for
// editors, one more object for JSON readers.
void MessagePrinter::finish() {
    if (held_ == 0) return;
    char text[LINE_SIZE];
    std::snprintf(text, sizeof text, request_.english ? HELD_BACK_EN : HELD_BACK_JA, held_);
    switch (request_.messageFormat) {
        case MessageFormat::Console:
            writeOut(toConsole(request_.english ? "(" + std::string(text) + ")\n" : "（" + std::string(text) + "）\n"));
            break;
        case MessageFormat::Gcc: std::fputs(toConsole("tarvo32: note: " + std::string(text) + "\n").c_str(), stderr); break;
        case MessageFormat::Json: std::fputs((heldBackJson(text, held_) + "\n").c_str(), stderr); break;
    }
}

}  // namespace tarvo
