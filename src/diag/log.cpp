/*
 * Sends formatted text to the single stream held in g_log; while that is null, the writing calls
 * return at once. Both dumps are built from log_printf, which calls flush_log after each message
 * unless flushing is off. The path outlives close_log, so reopen_log can continue the same file in
 * append mode.
 */
#include "diag/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <strings.h>

namespace kelvara {

namespace {

struct LogState {
    std::FILE* stream = nullptr;
    std::string path;
    bool log_opened = false;
    int flush_each = 1;
    int reopen_on_flush = 0;
};

LogState g_log;

bool is_stdout() { return g_log.stream == stdout; }

// Runs a dump with flush_each cleared, restoring it afterwards.
template <typename F>
void without_flush(F&& body) {
    // A dump makes many log_printf calls, and with reopen_on_flush set each of them would close
    // and reopen the file. Nothing is flushed here when the dump ends.
    int saved = g_log.flush_each;
    g_log.flush_each = 0;
    body();
    g_log.flush_each = saved;
}

}  // namespace

int open_log(const char* name) {
    if (g_log.stream && !is_stdout()) std::fclose(g_log.stream);
    g_log.stream = nullptr;
    if (name == nullptr || ::strcasecmp(name, "stdout") == 0) {
        g_log.stream = stdout;
        g_log.path = "stdout";
    } else {
        g_log.path = name;
        g_log.stream = std::fopen(name, "w");
        if (!g_log.stream) return 0;
    }
    g_log.log_opened = true;
    return 1;
}

void close_log() {
    if (g_log.stream && !is_stdout()) std::fclose(g_log.stream);
    g_log.stream = nullptr;
}

void reopen_log() {
    // After close_log the stream is null, so is_stdout cannot recognise a log that went to
    // standard output; the stored path does.
    if (!g_log.log_opened || is_stdout() || g_log.path == "stdout") return;
    if (g_log.stream) std::fclose(g_log.stream);
    g_log.stream = std::fopen(g_log.path.c_str(), "a");
}

void flush_log() {
    if (!g_log.stream) return;
    if (g_log.reopen_on_flush && !is_stdout()) {
        std::fclose(g_log.stream);
        // Append mode keeps what is already written; "w" would empty the file at each flush.
        g_log.stream = std::fopen(g_log.path.c_str(), "a");
        if (!g_log.stream) return;
    }
    std::fflush(g_log.stream);
}

void set_log_flush(int flag) { g_log.flush_each = flag ? 1 : 0; }
void set_log_reopen(int flag) { g_log.reopen_on_flush = flag ? 1 : 0; }

void log_printf(const char* format, ...) {
    if (!g_log.stream) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_log.stream, format, args);
    va_end(args);
    if (g_log.flush_each) flush_log();
}

void log_text_dump(const char* text) {
    if (!g_log.stream || !text) return;
    without_flush([&] {
        long offset = 0;
        for (const char* p = text; *p; ++p, ++offset) {
            if (offset % 16 == 0) log_printf("%4.4ld: ", offset);
            signed char c = static_cast<signed char>(*p);
            // As a signed char, a byte from 128 up is negative and takes the hexadecimal branch,
            // as do blanks and control characters. Both branches fill four columns: "A" prints as
            // three blanks and A, a blank as " \20".
            if (c > 32 && c != 127) {
                log_printf("   %c", c);
            } else {
                unsigned code = static_cast<unsigned char>(*p);
                log_printf(" \\%s%X", code < 16 ? "0" : "", code);
            }
            if (offset % 16 == 15 || p[1] == '\0') log_printf("\n");
        }
    });
}

void log_memory_dump(const void* address, int32_t size) {
    if (!g_log.stream || !address || size < 0) return;
    without_flush([&] {
        log_printf("Dump of %ld=%lx bytes\n", static_cast<long>(size), static_cast<long>(size));
        const unsigned char* bytes = static_cast<const unsigned char*>(address);
        for (int32_t start = 0; start < size; start += 16) {
            std::string line;
            char cell[8];
            // With size 20 the second row has 4 bytes and 12 blank cells, which keeps the text
            // column aligned.
            for (int i = 0; i < 16; ++i) {
                if (start + i < size) {
                    std::snprintf(cell, sizeof cell, "%02X ", bytes[start + i]);
                    line += cell;
                } else {
                    line += "   ";
                }
                if (i == 7) line += ' ';
            }
            line += "  ";
            for (int i = 0; i < 16 && start + i < size; ++i) {
                unsigned char b = bytes[start + i];
                line += (b < 32 || b == 127) ? '.' : static_cast<char>(b);
                if (i == 7) line += ' ';
            }
            log_printf("%p: %s\n", static_cast<const void*>(bytes + start), line.c_str());
        }
    });
}

bool log_is_open() { return g_log.stream != nullptr; }

void reset_log() {
    // Closing comes first, since overwriting g_log would lose the open stream.
    close_log();
    g_log = LogState{};
}

}  // namespace kelvara
