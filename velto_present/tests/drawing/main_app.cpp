// Text layout needs a GUI application: one for the whole executable.

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {
struct GuiEnvironment : ::testing::Environment {
    void SetUp() override {
        static int argc = 1;
        static char name[] = "velto_present_drawing_tests";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) app = new QGuiApplication(argc, argv);
    }
    QGuiApplication* app = nullptr;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
}  // namespace
