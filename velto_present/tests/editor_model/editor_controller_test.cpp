// The controller handle: the state attaches itself at start, moves to a new controller when the
// owner replaces it, and lets go when disposed or destroyed, never of another state's handle.

#include <memory>

#include <gtest/gtest.h>

#include "editor_harness.hpp"

namespace present::testing {
namespace {

DocumentEditor withController(EditorHarness& harness, const Value& document,
                              std::shared_ptr<DocumentEditorController> controller) {
    DocumentEditor config = harness.config(document);
    config.controller = std::move(controller);
    return config;
}

TEST(DocumentEditorController, AttachmentFollowsTheConfiguration) {
    EditorHarness harness;
    const Value document = notesOf(R"({ block :paragraph, content [ "ab" ] })");
    auto first = std::make_shared<DocumentEditorController>();
    auto second = std::make_shared<DocumentEditorController>();
    DocumentEditorState state(withController(harness, document, first));
    EXPECT_EQ(first->state(), &state);

    state.reconfigure(withController(harness, document, first));
    EXPECT_EQ(first->state(), &state);

    state.reconfigure(withController(harness, document, second));
    EXPECT_EQ(first->state(), nullptr);
    EXPECT_EQ(second->state(), &state);

    state.reconfigure(withController(harness, document, nullptr));
    EXPECT_EQ(second->state(), nullptr);

    state.reconfigure(withController(harness, document, first));
    state.dispose();
    EXPECT_EQ(first->state(), nullptr);
}

TEST(DocumentEditorController, AHandleAnotherStateTookIsLeftAlone) {
    EditorHarness harness;
    const Value document = notesOf(R"({ block :paragraph, content [ "ab" ] })");
    auto shared = std::make_shared<DocumentEditorController>();
    DocumentEditorState older(withController(harness, document, shared));
    {
        DocumentEditorState newer(withController(harness, document, shared));
        EXPECT_EQ(shared->state(), &newer);
        older.reconfigure(withController(harness, document, nullptr));
        EXPECT_EQ(shared->state(), &newer);
    }
    // Destroyed: the handle points at no state.
    EXPECT_EQ(shared->state(), nullptr);
}

}  // namespace
}  // namespace present::testing
