// The device list's flags, the warnings before a save and the watch, in the window against
// n6sim (the window on .220 of the run's block, the simulator on .221). The simulator plays
// two Z2 devices answering with one address (.222), a Z2 outside the binding's subnet
// (192.168.0.7, the binding being on loopback, 127.0.0.0/8), a Z2 and a Z3 of their own
// (.223, .224); its control commands silence a device and move it.
#include "MainWindowTest.h"
#include "UiTestHelpers.h"

#include <DeviceRowMarks.h>
#include <DeviceRows.h>
#include <SimProcess.h>
#include <Unit_AppLang.h>
#include <Unit_Main.h>
#include <Unit_Public.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

namespace {
const QByteArray Tool = TestIpLatin1(220);
const QByteArray Sim = TestIpLatin1(221);
const QString Dup1 = QStringLiteral("02 4E 36 00 00 01");
const QString Dup2 = QStringLiteral("02 4E 36 00 00 02");
const QString Far = QStringLiteral("02 4E 36 00 00 03");
const QString OwnZ2 = QStringLiteral("02 4E 36 00 00 04");
const QString OwnZ3 = QStringLiteral("02 4E 36 00 00 05");
constexpr int Devices = 5;

bool IsSearch(const SimDatagram &d) {
    return d.in && d.bytes == QByteArray::fromHex("FF010102");
}
// A command the window sent to a device (no search, no read).
bool IsWrite(const SimDatagram &d) {
    return d.in && d.bytes.size() > 2 && quint8(d.bytes[0]) == 0xFF && !IsSearch(d) &&
           quint8(d.bytes[2]) != cmdRead;
}
} // namespace

class tst_DeviceWatch : public MainWindowTest {
    Q_OBJECT

    SimProcess sim;

    QList<PaneLine> Log() { return PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")); }
    bool HasLine(const QString &text) {
        const QList<PaneLine> log = Log();
        return std::any_of(log.begin(), log.end(),
                           [&](const PaneLine &l) { return l.text.contains(text); });
    }
    QTreeWidgetItem *Row(const QString &mac) {
        for (int i = 0; i < DeviceList()->topLevelItemCount(); ++i)
            if (DeviceList()->topLevelItem(i)->text(DevColMAC) == mac)
                return DeviceList()->topLevelItem(i);
        return nullptr;
    }
    // A window whose Cfg.ini sets Watch's interval, searched until every device is listed and
    // the search's flags are decided (its count line came).
    bool OpenAndSearch(const QByteArray &watchInterval = QByteArray(), int devices = Devices) {
        ForgetSettings();
        if (!watchInterval.isEmpty()) {
            QFile ini(QDir(TestFilesFolder()).filePath(QStringLiteral("Cfg.ini")));
            if (!ini.open(QIODevice::WriteOnly))
                return false;
            ini.write("[System]\r\nWatchInterval=" + watchInterval + "\r\n");
        }
        w = std::make_unique<TFrm_Main>();
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()) || !SearchAndWait(devices))
            return false;
        const QString count =
            LangText(QStringLiteral("lang_Hint_DevNum")) + QString::number(devices);
        return QTest::qWaitFor([&] { return LogCount(count) == 1; }, 10000);
    }
    bool Read(const QString &mac, int state) {
        QTreeWidgetItem *row = Row(mac);
        if (!row)
            return false;
        ClickRow(DeviceList()->indexOfTopLevelItem(row));
        return QTest::qWaitFor([&] { return w->UIState() == state; }, 10000);
    }
    // Everything the window sent so far is in the simulator's log.
    bool AllLogged() { return sim.waitForMarker(QHostAddress(QString::fromLatin1(Sim))); }
    QList<SimDatagram> Writes() {
        QList<SimDatagram> out;
        for (const SimDatagram &d : sim.received())
            if (IsWrite(d))
                out << d;
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY2(sim.start({"--bind", Sim, "--first-ip",
                            TestIp(222) + ',' + TestIp(222) + ",192.168.0.7," + TestIp(223) + ',' +
                                TestIp(224),
                            "--z2", "4", "--z3", "1", "--version", "4017", "--no-http", "--no-data",
                            "--control"}),
                 qPrintable(sim.errorText()));
    }
    void init() {
        qputenv("N6_BIND", Tool);
        qputenv("N6_BROADCAST", Sim);
        sim.clear();
    }
    void cleanup() {
        w.reset();
        // Whatever a test did to the devices, the next one meets them as they started.
        for (const QString &mac : {Dup1, Dup2, Far, OwnZ2, OwnZ3})
            QVERIFY(sim.control("answer " + QString(mac).remove(' ').toLatin1()));
        QVERIFY(sim.control("move 024E36000001 " + TestIpLatin1(222)));
        QVERIFY(sim.control("move 024E36000005 " + TestIpLatin1(224)));
    }

    // Two devices on one address: both rows warn and name the other; the device outside the
    // binding's subnet says so; the others carry nothing; one summary line in the log.
    void flagsAfterSearch() {
        QVERIFY(OpenAndSearch());
        const QString dup = LangText(QStringLiteral("lang_Flag_Duplicate"));
        const QString outside = LangText(QStringLiteral("lang_Flag_Outside"));
        const struct {
            QString mac, note, other;
        } expected[] = {{Dup1, dup, Dup2},
                        {Dup2, dup, Dup1},
                        {Far, outside, TestIp(220)},
                        {OwnZ2, QString(), QString()},
                        {OwnZ3, QString(), QString()}};
        for (const auto &e : expected) {
            QTreeWidgetItem *row = Row(e.mac);
            QVERIFY2(row, qPrintable(e.mac));
            QCOMPARE(row->text(DevColNote), e.note);
            QCOMPARE(row->icon(DevColIP).isNull(), e.note.isEmpty());
            for (int c = 0; c < DevColCount; ++c)
                QVERIFY2(row->toolTip(c).contains(e.other), qPrintable(row->toolTip(c)));
        }
        QVERIFY(Row(Dup1)->toolTip(DevColName).contains(TestIp(222)));
        QVERIFY(Row(Far)->toolTip(DevColIP).contains("192.168.0.7"));
        QVERIFY(HasLine(LangText(QStringLiteral("lang_Hint_FlagShared"))
                            .arg(TestIp(222), Dup1 + QStringLiteral(", ") + Dup2)));
        QVERIFY(HasLine(LangText(QStringLiteral("lang_Hint_FlagOutside")).arg(Far)));
        // A read tells the address mode: the row shows it.
        QVERIFY(Read(OwnZ3, UIStateZ3));
        QTRY_COMPARE_WITH_TIMEOUT(Row(OwnZ3)->text(DevColNote),
                                  LangText(QStringLiteral("lang_Flag_Static")), 10000);
        Grab(w.get(), QStringLiteral("device-flags"));
    }

    // A save whose address another device of the list answers with asks first; the default
    // answer goes back to the page and sends nothing; "Save anyway" saves.
    void warningsAskBeforeSaving_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Enter takes the default: back") << "enter";
        QTest::newRow("Escape goes back") << "escape";
        QTest::newRow("Save anyway saves") << "save";
    }
    void warningsAskBeforeSaving() {
        QFETCH(QString, answer);
        QVERIFY(OpenAndSearch());
        QVERIFY(Read(OwnZ3, UIStateZ3));
        auto *type = Find<QComboBox>(w.get(), "cbb_AddrTypeZ3");
        type->setCurrentIndex(1); // static
        Find<QLineEdit>(w.get(), "edt_StaticIPZ3")->setText(TestIp(222));
        QVERIFY(AllLogged());
        sim.clear();

        QString seenName, seenDefault, seenText;
        AnswerNextModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            seenName = modal->objectName();
            seenText = box ? box->text() : QString();
            seenDefault =
                box && box->defaultButton() ? box->defaultButton()->objectName() : QString();
            if (answer == "enter")
                QTest::keyClick(modal, Qt::Key_Return);
            else if (answer == "escape")
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                Find<QPushButton>(modal, "btn_SaveAnyway")->click();
        });
        Find<QPushButton>(w.get(), "btn_Z3NetSet")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!seenName.isEmpty(), 20000);
        QCOMPARE(seenName, QStringLiteral("dlg_SaveWarnings"));
        QCOMPARE(seenDefault, QStringLiteral("btn_BackToPage"));
        QVERIFY2(seenText.contains(LangText(QStringLiteral("lang_Warn_AddressInUse"))
                                       .arg(TestIp(222), Dup1 + QStringLiteral(", ") + Dup2)),
                 qPrintable(seenText));
        if (answer == "save") {
            QTRY_VERIFY_WITH_TIMEOUT(!Writes().isEmpty(), 10000);
            return;
        }
        QVERIFY(HasLine(LangText(QStringLiteral("lang_Hint_SaveNotSent"))));
        QCOMPARE(w->UIState(), int(UIStateZ3)); // still on the page, the edits kept
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_StaticIPZ3")->text(), TestIp(222));
        QVERIFY(AllLogged());
        QCOMPARE(Writes().size(), 0);
    }

    // Watch: a silenced device turns grey with its last-seen time after two searches missed,
    // and returns to normal when it answers again; a device that moves gets its log line and
    // its row the new address; the address it left is no longer shared.
    void watchShowsLeavingAndReturning() {
        QVERIFY(OpenAndSearch("0.5"));
        auto *watch = Find<QCheckBox>(w.get(), "chk_Watch");
        watch->setChecked(true);
        QVERIFY(sim.waitForReceived(2, 10000)); // searches of the watch
        QVERIFY(!RowVanished(Row(OwnZ3)));

        QElapsedTimer silentFor;
        silentFor.start();
        QVERIFY(sim.control("silent 024E36000005"));
        QTRY_VERIFY_WITH_TIMEOUT(RowVanished(Row(OwnZ3)), 20000);
        // Two rounds missed: never before one whole interval has passed.
        QVERIFY2(silentFor.elapsed() >= 500, qPrintable(QString::number(silentFor.elapsed())));
        const QString lastSeen = LangText(QStringLiteral("lang_Watch_LastSeen")).arg(QString());
        QVERIFY2(Row(OwnZ3)->text(DevColNote).startsWith(lastSeen),
                 qPrintable(Row(OwnZ3)->text(DevColNote)));
        QCOMPARE(Row(OwnZ3)->foreground(DevColName).color(), QColor(150, 150, 150));
        QVERIFY(!RowVanished(Row(OwnZ2)));
        QVERIFY(HasLine(
            LangText(QStringLiteral("lang_Hint_WatchGone")).arg(OwnZ3, TestIp(224), "").trimmed()));
        Grab(w.get(), QStringLiteral("watch-gone"));

        QVERIFY(sim.control("answer 024E36000005"));
        QTRY_VERIFY_WITH_TIMEOUT(!RowVanished(Row(OwnZ3)), 20000);
        QCOMPARE(Row(OwnZ3)->text(DevColNote), QString());
        QVERIFY(HasLine(LangText(QStringLiteral("lang_Hint_WatchBack")).arg(OwnZ3, TestIp(224))));

        QVERIFY(sim.control("move 024E36000001 " + TestIpLatin1(226)));
        const QString moved =
            LangText(QStringLiteral("lang_Hint_WatchMoved")).arg(Dup1, TestIp(222), TestIp(226));
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(moved), 20000);
        QCOMPARE(Row(Dup1)->text(DevColIP), TestIp(226));
        QTRY_COMPARE_WITH_TIMEOUT(Row(Dup2)->text(DevColNote), QString(), 10000);
        QCOMPARE(DeviceList()->topLevelItemCount(), Devices); // refreshed, not added
    }

    // A device that answers only once the watch runs gets a row of its own, highlighted, and
    // a log line; the devices listed before are not new.
    void watchHighlightsNewDevices() {
        QVERIFY(sim.control("silent 024E36000004"));
        QVERIFY(OpenAndSearch("0.5", Devices - 1));
        QVERIFY(!Row(OwnZ2));
        Find<QCheckBox>(w.get(), "chk_Watch")->setChecked(true);
        QVERIFY(sim.waitForReceived(2, 10000));
        QVERIFY(sim.control("answer 024E36000004"));
        QTRY_VERIFY_WITH_TIMEOUT(Row(OwnZ2) && RowFresh(Row(OwnZ2)), 20000);
        QVERIFY(Row(OwnZ2)->background(DevColMAC).color().isValid());
        QVERIFY(HasLine(LangText(QStringLiteral("lang_Hint_WatchNew")) + TestIp(223)));
        for (const QString &mac : {Dup1, Dup2, Far, OwnZ3})
            QVERIFY2(!RowFresh(Row(mac)), qPrintable(mac));
        QCOMPARE(DeviceList()->topLevelItemCount(), Devices);
    }

    // A save while the watch runs: not one datagram of the watch between the save's blocks,
    // the same blocks as a save without it, at least 500 ms apart; the watch goes on after.
    void watchLeavesSaveAlone() {
        QVERIFY(OpenAndSearch("0.3"));
        const QString done = LangText(QStringLiteral("lang_Hint_SaveDone"));
        const auto save = [&](QList<SimDatagram> &blocks) -> bool {
            if (!Read(OwnZ2, UIStateZ2))
                return false;
            Find<QLineEdit>(w.get(), "edt_ModName")->setText(QStringLiteral("Pump-7"));
            if (!AllLogged())
                return false;
            sim.clear();
            const auto doneLines = [&] {
                const QList<PaneLine> log = Log();
                return std::count_if(log.begin(), log.end(), [&](const PaneLine &l) {
                    return l.text.startsWith(done.left(done.indexOf('%')));
                });
            };
            const auto doneBefore = doneLines();
            Find<QPushButton>(w.get(), "btn_Z2NetSet")->click();
            const bool finished = QTest::qWaitFor([&] { return doneLines() > doneBefore; }, 20000);
            if (!finished || !AllLogged())
                return false;
            const QList<SimDatagram> got = sim.received();
            int first = -1, last = -1;
            for (int i = 0; i < got.size(); ++i)
                if (IsWrite(got.at(i))) {
                    if (first < 0)
                        first = i;
                    last = i;
                }
            blocks = first < 0 ? QList<SimDatagram>() : got.mid(first, last - first + 1);
            return true;
        };

        QList<SimDatagram> alone, watched;
        QVERIFY(save(alone));
        QVERIFY(alone.size() >= 4);

        Find<QCheckBox>(w.get(), "chk_Watch")->setChecked(true);
        QVERIFY(sim.waitForReceived(2, 10000));
        QVERIFY(save(watched));
        QList<QByteArray> aloneBytes, watchedBytes;
        for (const SimDatagram &d : alone)
            aloneBytes << d.bytes;
        for (const SimDatagram &d : watched)
            watchedBytes << d.bytes; // a search among them would show here
        QCOMPARE(watchedBytes, aloneBytes);
        // Arrival times with slack for a loaded machine; the sender keeps 500 ms.
        for (int i = 1; i + 1 < watched.size(); ++i)
            QVERIFY2(watched.at(i).ms - watched.at(i - 1).ms >= 450,
                     qPrintable(QStringLiteral("gap %1: %2 ms")
                                    .arg(i)
                                    .arg(watched.at(i).ms - watched.at(i - 1).ms)));
        // The watch goes on once the save is over.
        sim.clear();
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<SimDatagram> got = sim.received();
                return std::any_of(got.begin(), got.end(), IsSearch);
            },
            10000));
    }
};

QTEST_MAIN(tst_DeviceWatch)
#include "tst_DeviceWatch.moc"
