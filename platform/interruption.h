#pragma once

namespace vorpa::platform {

// Ctrl-C (SIGINT) and SIGTERM end the tool as they would without a handler, except inside a
// section that leaves files behind when cut short: there the signal waits until the section
// ends, then ends the process with the same signal, so the shell sees the usual status.

// Installs the handlers; a signal that the tool was started with ignored stays ignored.
void install_interruption_handlers();

// While one lives, SIGINT and SIGTERM wait; the last one to go ends the process when a signal
// came in the meantime. Sections nest, on any thread.
class InterruptionDeferred {
  public:
    InterruptionDeferred();
    ~InterruptionDeferred();
    InterruptionDeferred(const InterruptionDeferred&) = delete;
    InterruptionDeferred& operator=(const InterruptionDeferred&) = delete;
};

}  // namespace vorpa::platform
