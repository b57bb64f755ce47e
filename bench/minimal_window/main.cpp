// The yardstick for the program's start-up: the least a Qt Widgets program with one window does.
// It reports being shown exactly as the program's probe build does, so the two are timed and
// weighed alike. With --label the window also shows one line of text, which alone loads the fonts:
// a second, informative yardstick that tells the cost of text from the cost of the program itself.

#include "bench/shown_probe.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    if (QApplication::arguments().contains(QStringLiteral("--label"))) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Minimal window"), &window));
    }
    window.show();
    pairvane::bench::reportWhenShown();
    return QApplication::exec();
}
