#pragma once

// One offscreen application object for every test of an executable; `name` is its argv[0].
#include <gtest/gtest.h>

#include <QApplication>

namespace oskel::testing {

class QtEnvironment : public ::testing::Environment {
public:
    explicit QtEnvironment(const char* name) : _name(name) {}
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(_name), nullptr};
        _app = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete _app;
        _app = nullptr;
    }

private:
    const char* _name;
    QApplication* _app = nullptr;
};

}  // namespace oskel::testing
