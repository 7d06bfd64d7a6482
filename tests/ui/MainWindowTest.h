#pragma once
// The base of the window tests that drive the main window against the device simulator: the
// window opened as a new user meets it, a search waited for, a row found by its model and
// clicked as a person clicks it.

#include "SaveDialogAnswers.h"
#include "UiTestHelpers.h"

#include <SimProcess.h>
#include <Unit_Main.h>

#include <QHostAddress>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <memory>

class MainWindowTest : public QObject {
protected:
    std::unique_ptr<TFrm_Main> w;

    // A new window with no settings (Cfg.ini removed), shown; false when it was never exposed.
    bool OpenWindow() {
        ForgetSettings();
        w = std::make_unique<TFrm_Main>();
        w->show();
        return QTest::qWaitForWindowExposed(w.get());
    }
    QTreeWidget *DeviceList() const { return Find<QTreeWidget>(w.get(), "lv_Dev"); }
    // How many lines of the operation log read `line`. Waiting for this to grow, not for the
    // log's last line, lets a line that comes on its own (a search's closing count, 1.5 s after
    // the search) fall anywhere.
    int LogCount(const QString &line) const {
        int n = 0;
        for (const PaneLine &l : PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")))
            n += l.text == line;
        return n;
    }
    // Clicks Search Device and waits until the list has at least `rows` rows.
    bool SearchAndWait(int rows) {
        Find<QPushButton>(w.get(), "btn_Search")->click();
        return QTest::qWaitFor([&] { return DeviceList()->topLevelItemCount() >= rows; }, 10000);
    }
    // The index of the first row of a device of `model` (ModelZ1...), -1 when there is none.
    int RowOfModel(int model) const {
        for (int i = 0; i < DeviceList()->topLevelItemCount(); ++i)
            if (TFrm_Main::ReadRow(DeviceList()->topLevelItem(i)).model == model)
                return i;
        return -1;
    }
    // A left click on a row with the mouse (select on press, read on release).
    void ClickRow(int index) {
        QTreeWidgetItem *row = DeviceList()->topLevelItem(index);
        QVERIFY2(row, qPrintable(QStringLiteral("no row %1").arg(index)));
        QTest::mouseClick(DeviceList()->viewport(), Qt::LeftButton, {},
                          DeviceList()->visualItemRect(row).center());
        QApplication::processEvents();
    }
};

// Once the devices answered the last search, waits until the window took in every reply they
// sent to it (`in` spies on the endpoint's OnDataRecv since before the search): a row counted
// after that is final. `simAddress` is where the simulator listens.
inline bool AllSearchRepliesIn(SimProcess &sim, const QByteArray &simAddress,
                               const QSignalSpy &in) {
    if (!sim.waitForMarker(QHostAddress(QString::fromLatin1(simAddress))))
        return false;
    const int replies = sim.sentAfterLast(
        [](const SimDatagram &d) { return d.bytes == QByteArray::fromHex("FF010102"); });
    return replies > 0 && QTest::qWaitFor([&] { return in.size() >= replies; }, 10000);
}
