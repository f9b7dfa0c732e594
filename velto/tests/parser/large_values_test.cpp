/*
 * Checks which texts and byte strings scanLargeValues reports for a threshold, and with what path,
 * size, line and column. A helper turns each report into a short string, so a whole scan is
 * compared as one list in the order of the reports. The last test looks at the short texts that a
 * report's path carries along.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velto/text.hpp"

namespace velto {
namespace {

// "key[index].key" for a path, then ":size@line:column", "b" before the size for bytes.
std::vector<std::string> found(std::string_view text, std::size_t threshold) {
    std::vector<std::string> out;
    scanLargeValues(text, threshold, [&](const LargeValue& value) {
        std::string path;
        for (const ValuePlace& place : value.path) {
            if (place.inSequence) {
                path += '[';
                path += std::to_string(place.index);
                path += ']';
            } else {
                // A dot goes only between a key and what precedes it, so key b, index 2 and key c
                // give "b[2].c". A large key has no path of its own at the root and prints as
                // ":8@2:1".
                if (!path.empty()) path += '.';
                path += place.key;
            }
        }
        path += value.bytes ? ":b" : ":";
        path += std::to_string(value.size);
        path += '@';
        path += std::to_string(value.line);
        path += ':';
        path += std::to_string(value.column);
        out.push_back(std::move(path));
    });
    return out;
}

TEST(LargeValues, FoundWhereTheReaderFindsThem) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    // The threshold is 4 and a value must exceed it. Sizes are those of the decoded value: three
    // two-byte characters make 6, four escaped or plain characters make 4 and are not reported,
    // and eight base64 digits make 6 bytes. Columns point at the value's own start, after any
    // annotation but at the colon of a symbol.
    const Case cases[] = {
        {"texts at their places", "a: \"12345\"\nb: [\"x\", \"123456\", { c: \"1234567\" }]\n",
         {"a:5@1:4", "b[1]:6@2:10", "b[2].c:7@2:25"}},
        {"the threshold itself is not past it", "a: \"1234\"\n", {}},
        {"escapes count once, characters by their bytes", "a: \"\\n\\t\\\"x\"\nb: \"\xC3\xA9\xC3\xA9\xC3\xA9\"\n",
         {"b:6@2:4"}},
        {"comments, headers and words hold none", "%velto 0 \"123456\"\n-- \"1234567\"\nab--cd: \"12345\"\n",
         {"ab--cd:5@3:9"}},
        {"a symbol's text and a long key", ":\"12345\": 1\n\"long key\": :\"123456\"\n",
         {":5@1:1", ":8@2:1", "long key:6@2:13"}},
        {"byte strings by their decoded length", "a: ~hex:0011223344\nb: ~b64:AAECAwQF\nc: ~b64:AAEC\n",
         {"a:b5@1:4", "b:b6@2:4"}},
        {"annotated values keep their item's place", "s: [@x \"12345\", :t \"123456\"]\n", {"s[0]:5@1:8", "s[1]:6@1:20"}},
        {"a fault stops the pass quietly", "a: \"12345\"\nb: \"123\n", {"a:5@1:4"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text, 4), c.expected) << c.name;
}

TEST(LargeValues, MapsKeepTheirShortTextsToBeNamedBy) {
    std::vector<std::pair<std::string, std::string>> texts;
    // With a threshold of 20 the title of 40 characters triggers the report. The texts of the
    // innermost map then hold id alone, as n is a number and title is too long.
    scanLargeValues("boards: [{ id: \"l_1\", n: 5, title: \"" + std::string(40, 'x') + "\" }]\n", 20,
                    [&](const LargeValue& value) { texts = value.path.back().texts; });
    EXPECT_EQ(texts, (std::vector<std::pair<std::string, std::string>>{{"id", "l_1"}}));
}

}  // namespace
}  // namespace velto
