#include <csignal>
#include <iostream>

#include "cli/entry.h"
#include "platform/interruption.h"
#include "platform/panic.h"

int main(int argc, char** argv) {
    // A peer that stops reading must show up as EPIPE, not end the tool.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C and SIGTERM never leave a half-published output's folders behind.
    vorpa::platform::install_interruption_handlers();
    try {
        return vorpa::cli::run_vorpa(std::vector<std::string>(argv, argv + argc), std::cout,
                                     std::cerr);
    } catch (const vorpa::Panic&) {
        // Already reported where it happened.
        return vorpa::kPanicExitStatus;
    }
}
