// test_text.cpp — outside text echoed in messages: controls and broken UTF-8 shown as \xNN,
// printable text (UTF-8 included) kept.
#include <gtest/gtest.h>

#include "platform/text.h"

TEST(Printable, ControlsAndBrokenUtf8AreShownAsHexAndTextIsKept) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain 'name' 0-9", "plain 'name' 0-9"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"one\ntwo\r\t", "one\\x0atwo\\x0d\\x09"},
        {"\x7f", "\\x7f"},
        {"torulux \xe2\x80\x94 caf\xc3\xa9", "torulux \xe2\x80\x94 caf\xc3\xa9"},  // an em dash, an e acute
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},  // U+009B, the C1 CSI
        {"\x9b"
         "2J",
         "\\x9b2J"},                               // a lone continuation byte
        {"\xc0\xaf", "\\xc0\\xaf"},                // an overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},       // a surrogate
        {"\xe2\x80", "\\xe2\\x80"},                // cut short
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // four bytes, U+1F600
    };
    for (const auto& c : cases) EXPECT_EQ(platform::printable(c.in), c.out) << c.out;
}
