// The messages of a run in the forms editors and tools read: one line per
// message in the form compilers print, with the excerpt and a caret line
// under it, or one JSON object per message per line. Progress lines are
// for people at a console and are left out of both.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <tarvo/compiler.h>

#include "base/diagnostics.h"

namespace tarvo {

// "FILE:LINE:COL: error: TEXT [E020]", then the excerpt and its caret line,
// never in colour. TEXT is in the console's encoding, in English when
// english is set (the Japanese where a record has no English text).
class GccSink final : public DiagnosticSink {
  public:
    GccSink(std::FILE* out, bool english) : out_(out), english_(english) {}
    void write(const Diagnostic& diagnostic) override;

  private:
    std::FILE* out_;
    bool english_;
};

// JSON Lines, every string valid UTF-8 whatever the song's or the console's
// encoding: severity, code, message, message_en, file, line, column,
// endColumn, byteColumn, excerpt, and macro or include where the text came
// from one. Columns count characters from 1, the end one past the span.
class JsonSink final : public DiagnosticSink {
  public:
    explicit JsonSink(std::FILE* out) : out_(out) {}
    void write(const Diagnostic& diagnostic) override;

  private:
    std::FILE* out_;
};

// The sink for a format. Console gives the program's own console sink,
// which prints on standard output whatever `out` is and pauses after a
// message as settings ask (none: never).
std::unique_ptr<DiagnosticSink> makeFormatSink(MessageFormat format, std::FILE* out, bool english,
                                               const Settings* settings = nullptr);

// "E020" or "W001", as the message line shows the number.
std::string messageCode(const Diagnostic& diagnostic);
// A message's record as the JSON sink writes it, without the line feed.
std::string diagnosticJson(const Diagnostic& diagnostic);
// The closing record when a cap held back `count` messages: severity
// "note", the text (UTF-8) and the count.
std::string heldBackJson(const std::string& text, long count);

}  // namespace tarvo
