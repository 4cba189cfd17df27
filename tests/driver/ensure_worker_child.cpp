// Calls ensure_worker once, so that tests can start several processes that need the same
// worker at the same time. Arguments: LAKE WORKERS_DIR HOST LEAN_VERSION LEAN_COMMIT
// SYSROOT_IDENTITY. Prints the worker's executable, or the error and exits with 1.
#include <iostream>

#include "driver/worker_cache.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: ensure_worker_child LAKE WORKERS_DIR HOST LEAN_VERSION LEAN_COMMIT "
                     "SYSROOT_IDENTITY\n";
        return 2;
    }
    vorpa::driver::Toolchain toolchain;
    toolchain.lake = argv[1];
    toolchain.lean_version = argv[4];
    toolchain.lean_githash = argv[5];
    toolchain.sysroot_identity = argv[6];
    vorpa::driver::LeanProject project;
    project.worker_cache.directory = argv[2];
    const auto worker = vorpa::driver::ensure_worker(toolchain, project, argv[3]);
    if (!worker) {
        std::cerr << worker.error().text() << "\n";
        return 1;
    }
    std::cout << worker->executable.string() << "\n";
    return 0;
}
