/*
 * A table of sample texts, each stored as its clusters, from which both the joined string and the
 * cut positions are computed. Because both come from the same list, they cannot disagree.
 */
#pragma once

// Texts in many scripts, cut by hand into their extended grapheme clusters (Unicode 15 rules,
// none of which the later conjunct rule changes).

#include <string>
#include <vector>

namespace present {

struct GraphemeCase {
    const char* name;
    // One literal per cluster, in text order; merging or splitting literals changes boundaries()
    // but leaves text() the same.
    std::vector<std::u16string> clusters;

    std::u16string text() const {
        std::u16string out;
        for (const auto& c : clusters) out += c;
        return out;
    }
    /// Every offset between two clusters, both ends included.
    std::vector<std::size_t> boundaries() const {
        // Starting from 0 gives back() a value on the first pass, and makes an empty case yield
        // just {0}.
        std::vector<std::size_t> out{0};
        for (const auto& c : clusters) out.push_back(out.back() + c.size());
        return out;
    }
};

inline const std::vector<GraphemeCase>& graphemeCases() {
    // Built once, on the first call; later calls return the same vector.
    static const std::vector<GraphemeCase> cases = {
        {"latin with a combining accent", {u"a", u"e\u0301", u" ", u"c"}},
        {"devanagari vowel signs and a nasal", {u"\u0939\u093F\u0902", u"\u0926\u0940", u" ", u"\u0915\u093E"}},
        {"devanagari and an emoji", {u"\u0915", u" ", u"\U0001F600"}},
        {"thai marks and a spacing vowel", {u"\u0E17\u0E35\u0E48", u"\u0E40", u"\u0E01", u"\u0E01\u0E33"}},
        {"tamil vowel sign and virama", {u"\u0BA8\u0BBF", u"\u0B95\u0BCD", u"\u0BB7", u"a"}},
        {"hangul syllables and jamo", {u"\uD55C", u"\uAD6D", u"\u1100\u1161\u11A8", u"\uAC00\u11A8"}},
        {"emoji with skin tones", {u"\U0001F44D\U0001F3FD", u"x", u"\U0001F44B\U0001F3FF"}},
        {"zwj sequences", {u"\U0001F468\u200D\U0001F469\u200D\U0001F467", u"\U0001F3F3\uFE0F\u200D\U0001F308", u"!"}},
        {"flags pair their regional indicators", {u"\U0001F1EF\U0001F1F5", u"\U0001F1EB\U0001F1F7", u"\U0001F1E9"}},
        {"keycap", {u"1\uFE0F\u20E3", u"2"}},
        {"cr lf is one cluster, lf cr two", {u"a", u"\r\n", u"b", u"\n", u"\r", u"c"}},
        {"a lone cr", {u"x", u"\r", u"\U0001F600"}},
    };
    return cases;
}

}  // namespace present
