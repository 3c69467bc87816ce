// Wall-clock time stamps shared by the native subsystems.
#pragma once

#include <cstdint>

namespace velk::common {

// Milliseconds since 1970 from the wall clock; 0 when the clock reads earlier than 1970.
uint64_t now_unix_ms();

// Fixes the process start time to now (the first step of start-up) and answers it.
uint64_t record_process_start_ms();

// The time fixed by record_process_start_ms(); 0 until then.
uint64_t process_start_ms();

}  // namespace velk::common
