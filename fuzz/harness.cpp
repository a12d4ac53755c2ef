// One libFuzzer harness: KELVARA_FUZZ_READER names the reader's entry
// (fuzz/entries.h), so every harness is this file built once per reader.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kelvara::fuzz::Entry entry = kelvara::fuzz::entry_named(KELVARA_FUZZ_READER);
    return entry(data, size);
}
