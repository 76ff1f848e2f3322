#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>

// Window tests need one QApplication for the whole process, made before any widget. The offscreen
// desktop has three screens side by side: the usual 800 x 600 first, then a small laptop's
// 1024 x 600, then 1920 x 1080 at a scale factor of 2, which the window sees as 960 x 540.
// KESTROVA_SCREENSHOT_PLATFORM (e.g. "xcb" under xvfb-run) runs the windows on that platform
// instead, for screenshots of the window as a real display draws it.
int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("KESTROVA_SCREENSHOT_PLATFORM");
    const QString config =
        QDir::temp().filePath(QStringLiteral("kestrova-gui-test-screens-%1.json")
                                  .arg(QString::number(QCoreApplication::applicationPid())));
    QFile file(config);
    if (!platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform);
    } else if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(R"({"screens": [
 {"name": "primary", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96,
  "logicalBaseDpi": 96, "dpr": 1},
 {"name": "laptop-1024x600", "x": 800, "y": 0, "width": 1024, "height": 600, "logicalDpi": 96,
  "logicalBaseDpi": 96, "dpr": 1},
 {"name": "1920x1080-scale-2", "x": 1824, "y": 0, "width": 960, "height": 540,
  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}
]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QFile::remove(config);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
