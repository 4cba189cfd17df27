#pragma once

// The three standard handles and the standard streams. Each thread has its own current input,
// output and error stream, which starts as the process's default stream and which IO.setStdout
// and its siblings replace for that thread alone.

#include "runtime/core/vorpa_api.h"
#include "runtime/io/file_handle.h"

namespace vorpa::runtime {

enum class StdStream : uint8_t { input = 0, output = 1, error = 2 };

// The standard records on descriptors 0, 1 and 2 (in that order), made once on first use.
// Standard output is line buffered when it is a terminal at that moment, else fully buffered;
// standard error is never buffered. The descriptors are never closed.
HandleRecord* const* std_handle_records();

// The standard output record once the standard records exist, else null; never waits.
HandleRecord* std_output_record_if_made();

// The calling thread's current stream, with a new reference.
vorpa_obj current_std_stream(StdStream which);

// Makes `stream` (consumed) the calling thread's current one and answers the previous one.
vorpa_obj swap_std_stream(StdStream which, vorpa_obj stream);

}  // namespace vorpa::runtime
