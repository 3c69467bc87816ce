// Start-up steps written to standard error with their wall-clock time, for the start-up
// benchmarks: on only when VELK_START_TRACE is set, so a normal start pays one getenv.
// A line reads "[velk] start-trace <step> <ms since 1970, with fractions>".
#pragma once

namespace velk::framework {

void trace_start_step(const char* step);

}  // namespace velk::framework
