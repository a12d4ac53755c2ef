// The debugging log: one stream, to standard output or a file, that starts
// closed and drops every message until `open_log` is called. Formatted
// messages and two dump formats (text and raw memory).
//
// Nothing else in the system depends on the log being open; it touches no
// other module's state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvara {

// name null or "stdout" (any case): standard output. Returns 1 on success, 0
// when the file cannot be opened (the log is then closed).
int open_log(const char* name);
void close_log();
void reopen_log();
void flush_log();
void set_log_flush(int flag);
void set_log_reopen(int flag);
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_text_dump(const char* text);
void log_memory_dump(const void* address, int32_t size);

bool log_is_open();
void reset_log();

}  // namespace kelvara
