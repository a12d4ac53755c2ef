/*
 * Checks message_quote against a table of inputs, from empty to 100 MiB, with the text each must
 * show.
 */
#include "platform/message_text.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(MessageQuote, CutsLongInputAndHidesControlBytes) {
    using namespace std::string_literals;
    struct Case {
        // These are std::string so that the zero byte in one input counts as a character; a C
        // string would end at it.
        std::string input, shown;
    };
    const Case cases[] = {
        {"", ""},
        {"demo.wld", "demo.wld"},
        {std::string(MESSAGE_QUOTE_LIMIT, 'a'), std::string(MESSAGE_QUOTE_LIMIT, 'a')},
        {std::string(MESSAGE_QUOTE_LIMIT + 1, 'a'), std::string(MESSAGE_QUOTE_LIMIT, 'a') + "..."},
        {std::string(100 << 20, 'w'), std::string(MESSAGE_QUOTE_LIMIT, 'w') + "..."},
        {"Up\0\x1b[2J\x7f\n"s, "Up??[2J??"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // bytes above 127 are left as they are
    };
    for (const Case& c : cases) EXPECT_EQ(message_quote(c.input), c.shown) << c.input.substr(0, 80);
}

}  // namespace
}  // namespace kelvara
