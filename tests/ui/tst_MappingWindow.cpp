// The mapping window as a user meets it, against n6sim (the window, the simulator and its Z2 on
// .254 of the run's block, its Z3 on .250):
// a device read in the main window is mapped from the device menu, an application on the local
// device gets its echo and the list counts the bytes; the list comes back at the next start when
// asked to, and a removed mapping takes its link with it. A device whose port is no TCP server
// is refused with the reason.

#include "MainWindowTest.h"
#include "UiTestHelpers.h"

#include <IniFile.h>
#include <PtyLink.h>
#include <RequiredRun.h>
#include <SimProcess.h>
#include <TestNet.h>
#include <Unit_AppLang.h>
#include <Unit_Main.h>
#include <Unit_Public.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {
const QString Here = TestIp(254);
constexpr int Deadline = 10000;
} // namespace

class tst_MappingWindow : public MainWindowTest {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    QTemporaryDir linkDir;

    QDialog *MapWindow() const { return Find<QDialog>(w.get(), "frm_Mapping"); }
    QTreeWidget *Mappings() const { return Find<QTreeWidget>(MapWindow(), "lv_Mappings"); }
    QString MapLog() const {
        return Find<QPlainTextEdit>(MapWindow(), "mmo_MapLog")->toPlainText();
    }

    // Reads the device of `model` (its row clicked) and opens the mapping window from the
    // device menu.
    bool OpenMappingFor(int model, int state) {
        ClickRow(RowOfModel(model));
        if (!QTest::qWaitFor([&] { return w->UIState() == state; }, Deadline))
            return false;
        auto *action = w->findChild<QAction *>(QStringLiteral("mni_MapCom"));
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return QTest::qWaitFor([&] { return MapWindow()->isVisible(); }, Deadline);
    }

private slots:
    void initTestCase() {
        if (!PtyLinkSupported())
            N6_SKIP_UNLESS_REQUIRED("pseudo-terminals are not supported on this platform");
        qputenv("N6_BIND", Here.toLatin1());
        qputenv("N6_BROADCAST", Here.toLatin1());
        sim = std::make_unique<SimProcess>();
        QVERIFY2(sim->start({"--bind", Here, "--first-ip", Here + ',' + TestIp(250), "--z2", "1",
                             "--z3", "1", "--com-server", "1", "--no-http"}),
                 qPrintable(sim->errorText()));
    }
    void cleanup() { w.reset(); }

    void mapsRestoresAndRemoves() {
        QVERIFY(OpenWindow());
        QVERIFY(SearchAndWait(2));
        QVERIFY(OpenMappingFor(ModelZ2, UIStateZ2));
        Grab(w.get(), QStringLiteral("main-z2-page"));
        QVERIFY2(Find<QLabel>(MapWindow(), "lbl_MapDevice")->text().contains(Here + ":20108"),
                 qPrintable(Find<QLabel>(MapWindow(), "lbl_MapDevice")->text()));
        // The page's "Synchronize baudrate" is on: the settings follow.
        QCOMPARE(Find<QComboBox>(MapWindow(), "cbb_MapMode")->currentIndex(), 0);

        const QString link = linkDir.filePath("ttyN6-window");
        Find<QLineEdit>(MapWindow(), "edt_MapLink")->setText(link);
        Find<QPushButton>(MapWindow(), "btn_MapAdd")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Mappings()->topLevelItemCount(), 1, Deadline);
        const QString connected = LangText(QStringLiteral("lang_Map_StateConnected"));
        QTRY_COMPARE_WITH_TIMEOUT(Mappings()->topLevelItem(0)->text(2), connected, Deadline);
        QCOMPARE(Mappings()->topLevelItem(0)->text(0), link);

        QSerialPort app(link);
        QVERIFY2(app.open(QIODevice::ReadWrite), qPrintable(app.errorString()));
        QVERIFY(app.setBaudRate(38400));
        QVERIFY(sim->waitForRemark(QStringLiteral("RFC 2217: baud rate 38400"), Deadline));
        QByteArray echo;
        connect(&app, &QSerialPort::readyRead, this, [&] { echo += app.readAll(); });
        app.write("window");
        QTRY_COMPARE_WITH_TIMEOUT(echo, QByteArray("window"), Deadline);
        QTRY_COMPARE_WITH_TIMEOUT(Mappings()->topLevelItem(0)->text(3), QStringLiteral("6"),
                                  Deadline);
        QTRY_COMPARE_WITH_TIMEOUT(Mappings()->topLevelItem(0)->text(4), QStringLiteral("6"),
                                  Deadline);
        QVERIFY2(MapLog().contains("38400 8N1"), qPrintable(MapLog()));
        app.close();
        Grab(MapWindow(), QStringLiteral("mapping-window"));

        // Kept for the next start; the window's end takes the link with it.
        Find<QCheckBox>(MapWindow(), "chk_MapRestore")->setChecked(true);
        w.reset();
        QVERIFY(!QFileInfo(link).isSymLink());
        w = std::make_unique<TFrm_Main>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_COMPARE_WITH_TIMEOUT(Mappings()->topLevelItemCount(), 1, Deadline);
        QVERIFY(QFileInfo(link).isSymLink());
        QTRY_COMPARE_WITH_TIMEOUT(Mappings()->topLevelItem(0)->text(2), connected, Deadline);
        QVERIFY(Find<QCheckBox>(MapWindow(), "chk_MapRestore")->isChecked());
        QCOMPARE(LogCount(LangText(QStringLiteral("lang_Map_Restored")).arg(1)), 1);

        Mappings()->setCurrentItem(Mappings()->topLevelItem(0));
        Find<QPushButton>(MapWindow(), "btn_MapRemove")->click();
        QCOMPARE(Mappings()->topLevelItemCount(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        const TIniFile ini(QDir(TestFilesFolder()).filePath(QStringLiteral("Cfg.ini")));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Mappings"), QStringLiteral("Count"), -1), 0);
    }

    // The Z3's port is a TCP client (the factory setting): nothing is mapped, the user reads why.
    void refusesAPortThatIsNoServer() {
        QVERIFY(OpenWindow());
        QVERIFY(SearchAndWait(2));
        QVERIFY(OpenMappingFor(ModelZ3, UIStateZ3));
        Find<QLineEdit>(MapWindow(), "edt_MapLink")->setText(linkDir.filePath("ttyN6-z3"));
        Find<QPushButton>(MapWindow(), "btn_MapAdd")->click();
        QCOMPARE(Mappings()->topLevelItemCount(), 0);
        QVERIFY2(MapLog().contains(LangText(QStringLiteral("lang_Map_NotTcpServer")).arg(1)),
                 qPrintable(MapLog()));
        QVERIFY(!QFileInfo(linkDir.filePath("ttyN6-z3")).exists());
    }
};

QTEST_MAIN(tst_MappingWindow)
#include "tst_MappingWindow.moc"
