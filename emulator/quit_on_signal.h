#pragma once

// Ends the event loop cleanly on SIGINT and SIGTERM, so the emulator exits with status 0 and a
// last log line instead of dying mid-write. Elsewhere than on Unix it does nothing.

#include <QObject>

namespace pairvane::emulator {

class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

signals:
    void quitRequested(int signalNumber);

private:
    void readSignal();
};

}  // namespace pairvane::emulator
