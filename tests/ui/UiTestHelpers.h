#pragma once
// Small helpers of the window tests: controls by objectName, coloured lines of a pane, modal
// dialogs answered from a timer, and PNG grabs for looking at the window (N6_GRAB_DIR).

#include "TestNet.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

template <typename T> T *Find(QWidget *root, const char *name) {
    T *w = root->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no control named %s", name);
    return w;
}

// One line of a text pane with the colour it was written in.
struct PaneLine {
    QString text;
    QColor color;
};

inline QList<PaneLine> PaneLines(QPlainTextEdit *pane) {
    QList<PaneLine> lines;
    for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next()) {
        QColor color = b.charFormat().foreground().color();
        if (b.begin() != b.end())
            color = b.begin().fragment().charFormat().foreground().color();
        lines.append({b.text(), color});
    }
    if (lines.size() == 1 && lines.first().text.isEmpty() && pane->document()->isEmpty() &&
        !pane->property("n6HasLine").toBool())
        lines.clear();
    return lines;
}

// Runs `answer` on the next modal dialog that opens (polling every 20 ms). One that has not
// opened within `timeoutMs` (generous: a loaded machine is slow to open it) fails the running
// test; should it open later all the same, it is rejected, so that the test ends with its
// failure instead of hanging in the dialog until ctest's time-out. The watch ends with the
// test function (and row) it was started in.
inline void AnswerNextModal(std::function<void(QWidget *)> answer, int timeoutMs = 20000) {
    auto *timer = new QTimer(qApp);
    // The test function and its row: a watch never outlives the row it was started in.
    const auto running = [] {
        return QByteArray(QTest::currentTestFunction()) + '/' + QTest::currentDataTag();
    };
    const QByteArray test = running();
    const QDeadlineTimer deadline(timeoutMs);
    auto failed = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        const auto done = [timer] {
            timer->stop();
            timer->deleteLater();
        };
        if (test != running())
            return done(); // that test is over
        if (QWidget *modal = QApplication::activeModalWidget()) {
            done();
            if (!*failed)
                answer(modal);
            else if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        } else if (!*failed && deadline.hasExpired()) {
            *failed = true;
            if (!QTest::currentTestFailed())
                QTest::qFail(
                    qPrintable(
                        QStringLiteral("no modal dialog opened within %1 ms").arg(timeoutMs)),
                    __FILE__, __LINE__);
        }
    });
    timer->start(20);
}

// Saves a picture of the window when N6_GRAB_DIR names a folder.
inline void Grab(QWidget *w, const QString &name) {
    const QString dir = qEnvironmentVariable("N6_GRAB_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Makes the headless screen `width` x `height` (the offscreen platform's own is 800 x 600,
// narrower than the main window with a page). Runs before the application object is made (from a
// static initialiser); true when QT_QPA_PLATFORM is offscreen and now names the new screen.
inline bool UseOffscreenScreen(int width, int height) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen"))
        return false;
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, "
                              "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                              "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toLocal8Bit());
    return true;
}

// Every window test runs with a files folder of its own (Cfg.ini, Lang.txt, DataSelf.txt), new
// for each run of the test program, so nothing of an earlier run or of the build folder counts.
inline QString TestFilesFolder() {
    static QTemporaryDir dir;
    static const bool set = qputenv("N6_FILES_DIR", dir.path().toLocal8Bit());
    Q_UNUSED(set);
    return dir.path();
}
inline const bool n6TestFilesFolderSet = !TestFilesFolder().isEmpty();

// A window made after this starts from no settings: what one test chose (a language, a port)
// does not carry into the next through Cfg.ini.
inline void ForgetSettings() {
    QFile::remove(QDir(TestFilesFolder()).filePath(QStringLiteral("Cfg.ini")));
}
