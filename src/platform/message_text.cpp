/*
 * Makes quoted input printable by cutting it to 60 bytes, then masking control bytes; bytes from
 * 128 up stay unchanged.
 */
#include "platform/message_text.h"

namespace kelvara {

std::string message_quote(std::string_view text) {
    const bool cut = text.size() > MESSAGE_QUOTE_LIMIT;
    std::string shown(text.substr(0, MESSAGE_QUOTE_LIMIT));
    for (char& c : shown) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) c = '?';
    }
    if (cut) shown += "...";
    return shown;
}

}  // namespace kelvara
