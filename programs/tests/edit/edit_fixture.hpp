#pragma once

// Documents, commands and contexts for the edit program's tests, written as Velto text, a scripted
// double of the rich-document check, and readers of the edit answer.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "edit/edit_internal.hpp"
#include "programs/edit/edit.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/text/text_program.hpp"
#include "support/show.hpp"

namespace programs::edit::testing {

using programs::testing::show;

// The value written after `v` in a Velto text, annotations kept.
inline Value velto(std::string_view body) {
    const Value parsed =
        text::run(Value::list({Value::text("parse"), Value::text("%velto 0 test/v0\n\nv " + std::string(body) + "\n")}));
    return parsed.items().at(2).items().at(0).items().at(1).items().at(0).items().at(1);
}

// A command node [name, payload].
inline Value command(std::string_view name, std::string_view payload = "") {
    if (payload.empty()) return node::seq({node::text(name)});
    return node::seq({node::text(name), velto(payload)});
}

// Scripted double of the rich-document check: answers the same findings every time and keeps
// the arguments of its calls.
struct CheckDouble {
    std::vector<Value> findings;  // each [code, path, message]
    mutable std::mutex lock;
    mutable std::vector<std::pair<Value, Value>> calls;
    RichDocumentCheck function() const {
        return [this](const Value& document, const Value& context) {
            std::lock_guard<std::mutex> guard(lock);
            calls.push_back({document, context});
            return Value::list(List(findings.begin(), findings.end()));
        };
    }
};

inline const RichDocumentCheck& passingCheck() {
    static const RichDocumentCheck check = [](const Value&, const Value&) { return Value::list(); };
    return check;
}

inline Value request(std::string_view op, const Value& document, const Value& item, const Value& context) {
    return Value::list({Value::text(op), document, item, context});
}

// The answer to apply, with a context in Velto text.
inline Value apply(const Value& document, const Value& cmd, std::string_view context = "{ }",
                   const RichDocumentCheck& check = passingCheck()) {
    return f_document_edit(request("apply", document, cmd, velto(context)), check);
}

// The error text of a call, "" when it returns.
template <class F>
std::string errorOf(F f) {
    try {
        f();
    } catch (const ArgumentError& e) {
        return e.message();
    }
    return "";
}

// The answer of a call as text, or its error's.
template <class F>
std::string answerOrError(F f) {
    try {
        return show(f());
    } catch (const ArgumentError& e) {
        return "error: " + e.message();
    }
}

inline Value member(const Value& answer, std::string_view key) { return f_de_get(answer, key); }

// "rule: message" of each refusal map of an answer, "at" shown when present.
inline std::vector<std::string> refusals(const Value& answer) {
    std::vector<std::string> out;
    for (const Value& r : f_de_items(member(answer, "refused"))) {
        std::string line;
        std::string text;
        textNodeText(f_de_get(r, "rule"), text);
        line += text;
        if (f_de_has(r, "at")) line += " @ " + show(f_de_get(r, "at"));
        textNodeText(f_de_get(r, "message"), text);
        line += ": " + text;
        out.push_back(line);
    }
    return out;
}

inline Value canonical(const Value& document) { return rich_document::f_rs_canonical(document, 0); }

// True when the answer's document equals the expected document, both in canonical spelling.
inline ::testing::AssertionResult sameDocument(const Value& answer, std::string_view expected) {
    const Value got = member(answer, "document");
    if (isAbsent(got)) return ::testing::AssertionFailure() << "no document: " << show(answer);
    const Value a = canonical(f_pg_unwrap(got)), b = canonical(velto(expected));
    if (deepEqual(a, b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << show(a) << "\nwant " << show(b);
}

// One row of a command table: the document, the command, and what must come back: a document
// (Velto text starting with "{" or "@"), "rule: message" of the one refusal, or the exact stop
// message ("document-edit: ..."). Selection, note and context are optional.
struct CommandCase {
    const char* label;
    const char* document;
    const char* name;
    const char* payload;
    const char* expected;
    const char* selection = nullptr;  // [anchor, focus] as Velto text; "null" for none
    const char* note = nullptr;       // the answer's note as Velto text; "none" when it has none
    const char* context = "{ }";
};

inline void runCommandCases(const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
        const std::string expected = c.expected;
        if (expected.rfind("document-edit:", 0) == 0) {
            EXPECT_EQ(errorOf([&] { apply(velto(c.document), command(c.name, c.payload), c.context); }), expected)
                << c.label;
            continue;
        }
        const Value answer = apply(velto(c.document), command(c.name, c.payload), c.context);
        if (expected.front() == '{' || expected.front() == '@') {
            EXPECT_TRUE(sameDocument(answer, expected)) << c.label << "\n" << show(answer);
        } else {
            EXPECT_EQ(refusals(answer), std::vector<std::string>{expected}) << c.label;
        }
        if (c.selection) {
            EXPECT_EQ(show(member(answer, "selection")), show(velto(c.selection))) << c.label;
        }
        if (c.note && std::string_view(c.note) == "none") {
            EXPECT_FALSE(f_de_has(answer, "note")) << c.label;
        } else if (c.note) {
            EXPECT_EQ(show(member(answer, "note")), show(velto(c.note))) << c.label;
        }
    }
}

}  // namespace programs::edit::testing
