#pragma once

#include <functional>

#include <QEventLoop>
#include <QObject>
#include <QTimer>

// Runs the event loop as the program's own does, asleep between events (processEvents with a
// time limit never sleeps: it would keep the UI thread busy and change what is measured), until
// done() holds, looked at every check_ms, or the deadline passes.
inline bool run_until(const std::function<bool()>& done, int deadline_ms, int check_ms = 10) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    check.start(check_ms);
    QTimer::singleShot(deadline_ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}
