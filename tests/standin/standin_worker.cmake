# The stand-in worker (test code): what the stand-in `lake build` of the worker's project
# installs. It runs under address-space limits, which leave no room for AddressSanitizer's
# shadow memory: built without sanitizers.
add_executable(standin_worker ${CMAKE_CURRENT_LIST_DIR}/standin_worker.cpp)
vorpa_warnings(standin_worker)
target_compile_options(standin_worker PRIVATE -fno-sanitize=all)
target_link_options(standin_worker PRIVATE -fno-sanitize=all)
