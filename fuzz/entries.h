// Fuzzing entries: one function per reader that takes arbitrary bytes, feeds
// them through the reader exactly as the program would, checks what must hold
// of the result (a saved object reads back the same, a written figure reads
// back to the same tree, a decoded picture encodes and decodes to itself),
// and frees everything it built. A broken check aborts, so the fuzzer reports
// it as a crash.
//
// The libFuzzer harnesses (fuzz/harness.cpp) call these, and the regression
// test (tests/fuzz) replays the saved inputs through the same functions in the
// normal build. This module must not touch the terminal, the window or any
// file outside its own scratch directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvara::fuzz {

// PLG text: every object of the file, each saved and read back.
int fuzz_plg(const std::uint8_t* data, std::size_t size);
// Figure text: the segment tree, written and read back.
int fuzz_figure(const std::uint8_t* data, std::size_t size);
// World and configuration statements: the input is up to four files separated
// by FILE_SEPARATOR lines, named 0.wld, 1.wld, 2.plg and 3.fig in a scratch
// directory; 0.wld is read and may include the others.
int fuzz_world(const std::uint8_t* data, std::size_t size);
// A PCX picture read into a page, whose pixels encode and decode to themselves.
int fuzz_pcx(const std::uint8_t* data, std::size_t size);
// Script text and the --keys form.
int fuzz_script(const std::uint8_t* data, std::size_t size);
// A surface-map file, the same bytes as a palette file, and a PLG object
// coloured through the map.
int fuzz_maps(const std::uint8_t* data, std::size_t size);

// The line that separates the files of a fuzz_world input.
constexpr std::string_view FILE_SEPARATOR = "\n@@@@\n";

// The entry of a reader by its name ("plg", "figure", "world", "pcx",
// "script", "maps"); null for another name.
using Entry = int (*)(const std::uint8_t* data, std::size_t size);
Entry entry_named(std::string_view name);

}  // namespace kelvara::fuzz
