// One offscreen application for the on-screen tests of this folder.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

// Starts one QApplication on Qt's offscreen platform before the first test runs and deletes it
// after the last, so widget tests need no display.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for as long as it lives, so both are
        // static.
        static int argc = 1;
        static char name[] = "velto_present_editor_handles_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
