// tarvo32-lsp: the language server, talking the protocol on standard input
// and output.
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "lsp/server.h"
#include "platform/console.h"

int main(int argc, char* argv[]) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0)) {
        std::cout << "tarvo32-lsp " << TARVO_VERSION << "\n";
        return 0;
    }
    // The messages go to the client as JSON strings, which are UTF-8, and
    // never as a terminal's colours.
    tarvo::setConsoleEncoding(tarvo::ConsoleEncoding::Utf8);
    tarvo::setColoursEnabled(false);
    // Standard output carries the protocol and nothing else.
    tarvo::lsp::Server server(STDIN_FILENO, STDOUT_FILENO, argc > 0 ? argv[0] : "");
    return server.run();
}
