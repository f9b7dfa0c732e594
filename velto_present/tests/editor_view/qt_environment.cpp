// One offscreen application for every test of the editor view.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "velto_present_editor_view_tests";
        static char* argv[] = {name, nullptr};
        _app = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete _app;
        _app = nullptr;
    }

private:
    QApplication* _app = nullptr;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
