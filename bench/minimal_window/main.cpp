// The yardstick for the program's start-up: the least a Qt Widgets program with one window does.
// It reports being shown exactly as pairvane does, so the two are timed and weighed alike.
// With --label the window also shows one line of text, which alone loads the fonts: a second,
// informative yardstick that tells the cost of text from the cost of the program itself.

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

// Peak resident memory as Linux counts it, e.g. "23456 kB"; "unknown" without /proc.
QByteArray peakMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed();
            }
        }
    }
    return "unknown";
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    if (QApplication::arguments().contains(QStringLiteral("--label"))) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Minimal window"), &window));
    }
    window.show();
    if (qEnvironmentVariableIsSet("PAIRVANE_REPORT_SHOWN")) {
        QTimer::singleShot(0, &app, [] {
            std::printf("shown vmhwm=%s\n", peakMemory().constData());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    return QApplication::exec();
}
