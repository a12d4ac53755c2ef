// Texts for messages that repeat what a person or a file gave: a quoted name,
// word or line is cut to a readable length and shows control bytes as "?",
// so a hostile input can neither flood the console nor drive the terminal.
//
// Pure text functions; this module touches no state and no other module.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvara {

// Characters of quoted input that a message keeps.
constexpr std::size_t MESSAGE_QUOTE_LIMIT = 60;

// The text as a message shows it: at most MESSAGE_QUOTE_LIMIT characters,
// followed by "..." when it was longer; bytes below 32 and 127 become "?".
std::string message_quote(std::string_view text);

}  // namespace kelvara
