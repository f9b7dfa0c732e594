#pragma once

// One offscreen application object for every test of an executable; `name` is its argv[0].
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <utility>

namespace oskel::testing {

class QtEnvironment : public ::testing::Environment {
public:
    /// `beforeEnd` runs just before the application goes (work of the program's own that paints with the toolkit
    /// must be over by then).
    explicit QtEnvironment(const char* name, std::function<void()> beforeEnd = {})
        : _name(name), _beforeEnd(std::move(beforeEnd)) {}
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(_name), nullptr};
        _app = new QApplication(argc, argv);
    }
    void TearDown() override {
        if (_beforeEnd) _beforeEnd();
        delete _app;
        _app = nullptr;
    }

private:
    const char* _name;
    std::function<void()> _beforeEnd;
    QApplication* _app = nullptr;
};

}  // namespace oskel::testing
