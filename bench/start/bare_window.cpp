// The anchor of the start benchmark: a bare window with one label, as small as a window of the toolkit gets.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setCentralWidget(new QLabel(QStringLiteral("A bare window")));
    window.resize(1280, 820);
    window.show();
    return application.exec();
}
