// The program across runs: what Cfg.ini holds after a run and what the next start takes from it,
// and that a fresh start in either language shows every window's texts (none shows a raw key).
#include "UiTestHelpers.h"

#include <IniFile.h>
#include <Unit_About.h>
#include <Unit_AppLang.h>
#include <Unit_DataDebug.h>
#include <Unit_Main.h>
#include <Unit_Pswd.h>
#include <Unit_Public.h>
#include <frmUpgrade.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>

namespace {

QString CfgPath() {
    return QDir(TestFilesFolder()).filePath(QStringLiteral("Cfg.ini"));
}

QByteArray ReadCfg() {
    QFile f(CfgPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteCfg(const QByteArray &content) {
    QFile f(CfgPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Every caption, title and label text of a window and its children that looks like a key.
QStringList RawKeys(QWidget *window) {
    QStringList found;
    const auto check = [&](const QString &text) {
        if (text.contains(QLatin1String("lang_")))
            found << text;
    };
    check(window->windowTitle());
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            check(b->text());
        else if (auto *l = qobject_cast<QLabel *>(w))
            check(l->text());
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            check(g->title());
    }
    return found;
}

} // namespace

class tst_Startup : public QObject {
    Q_OBJECT

private slots:
    void init() { ForgetSettings(); }

    void freshStartShowsTexts_data() {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("English") << false;
        QTest::newRow("Chinese") << true;
    }
    void freshStartShowsTexts() {
        QFETCH(bool, chinese);
        WriteCfg(QByteArray("[System]\r\nLanguage=") + (chinese ? "1" : "0") + "\r\n");
        TFrm_Main w;
        QCOMPARE(LangChinese(), chinese);
        const QList<QWidget *> windows{&w, w.PswdDialog(), w.AboutWindow(), w.UpgradeWindow()};
        for (QWidget *window : windows)
            QVERIFY2(RawKeys(window).isEmpty(), qPrintable(RawKeys(window).join(" | ")));
        QCOMPARE(w.PswdDialog()->windowTitle(), LangText(QStringLiteral("lang_Log_Title")));
        QVERIFY(w.windowTitle().endsWith(QStringLiteral(" V") + QLatin1String(N6_VERSION_TEXT)));
    }

    // A run keeps the user's choices for the next: the language, the hints, the port, the
    // upgrade target and the command list path; never the password.
    void choicesSurviveARestart() {
        // The saved port is on no list of this machine, and the serial tab is never opened.
        qputenv("N6_PORTS", "/dev/n6-test-a");
        WriteCfg("[System]\r\nLanguage=1\r\nFilePath=C:\\Tools\\x;y\r\nPassword=secret\r\n"
                 "LocalCom=/dev/n6-test-saved\r\n");
        {
            TFrm_Main w;
            QVERIFY(LangChinese());
            Find<QAction>(&w, "mni_En")->trigger();
            // The language is written at once, before anything else happens.
            QVERIFY(ReadCfg().contains("Language=0"));
            Find<QAction>(&w, "mni_Hint")->trigger(); // hints off
            w.UpgradeWindow()->SetRemembered(QStringLiteral("192.168.0.7"),
                                             QStringLiteral("024E36000001"),
                                             QStringLiteral("/tmp/fw.bin"));
            w.close();
        }
        const QByteArray cfg = ReadCfg();
        QVERIFY2(cfg.contains("RealTimeHelp=0"), cfg.constData());
        QVERIFY2(cfg.contains("FilePath=C:\\Tools\\x;y"), cfg.constData());
        QVERIFY2(cfg.contains("UpgradeIP=192.168.0.7"), cfg.constData());
        QVERIFY2(!cfg.contains("Password"), cfg.constData());
        TFrm_Main again;
        QVERIFY(!LangChinese());
        QVERIFY(!Find<QAction>(&again, "mni_Hint")->isChecked());
        QCOMPARE(Find<QLineEdit>(again.UpgradeWindow(), "edt_IP")->text(),
                 QStringLiteral("192.168.0.7"));
        QCOMPARE(Find<QLineEdit>(again.UpgradeWindow(), "edt_BinFileName")->text(),
                 QStringLiteral("/tmp/fw.bin"));
        QCOMPARE(again.DataDebugWindow()->CmdFilePath(), QStringLiteral("C:\\Tools\\x;y"));
        // The port, over two restarts: shown at start, written back at close.
        QVERIFY2(cfg.contains("LocalCom=/dev/n6-test-saved\r\n"), cfg.constData());
        QCOMPARE(Find<QComboBox>(&again, "cbb_SelectCom")->currentText(),
                 QStringLiteral("/dev/n6-test-saved"));
        again.close();
        QVERIFY2(ReadCfg().contains("LocalCom=/dev/n6-test-saved\r\n"), ReadCfg().constData());
        {
            TFrm_Main third;
            QCOMPARE(Find<QComboBox>(&third, "cbb_SelectCom")->currentText(),
                     QStringLiteral("/dev/n6-test-saved"));
            third.close();
        }
        QVERIFY2(ReadCfg().contains("LocalCom=/dev/n6-test-saved\r\n"), ReadCfg().constData());
        qunsetenv("N6_PORTS");
    }

    // The serial tab fills the port list: the saved port is chosen when it is there; when it is
    // not, the first port is shown but the saved one stays remembered until another is chosen
    // or used.
    void savedPortWhenTheListIsFilled_data() {
        QTest::addColumn<QByteArray>("ports");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("pick"); // the user picks the first port
        QTest::addColumn<QString>("written");
        QTest::newRow("there") << QByteArray("/dev/n6-a:/dev/n6-saved:/dev/n6-b") << "/dev/n6-saved"
                               << false << "/dev/n6-saved";
        QTest::newRow("absent: kept")
            << QByteArray("/dev/n6-a:/dev/n6-b") << "/dev/n6-a" << false << "/dev/n6-saved";
        QTest::newRow("absent, another picked")
            << QByteArray("/dev/n6-a:/dev/n6-b") << "/dev/n6-a" << true << "/dev/n6-a";
        QTest::newRow("no port at all") << QByteArray("") << "" << false << "/dev/n6-saved";
    }
    void savedPortWhenTheListIsFilled() {
        QFETCH(QByteArray, ports);
        QFETCH(QString, shown);
        QFETCH(bool, pick);
        QFETCH(QString, written);
        qputenv("N6_PORTS", ports);
        WriteCfg("[System]\r\nLanguage=0\r\nLocalCom=/dev/n6-saved\r\n");
        {
            TFrm_Main w;
            Find<QTabWidget>(&w, "rzpgcntrl_Srch")->setCurrentIndex(1);
            auto *box = Find<QComboBox>(&w, "cbb_SelectCom");
            QCOMPARE(box->count(), int(ports.split(':').size()) - int(ports.isEmpty()));
            QCOMPARE(box->currentText(), shown);
            if (pick)
                emit box->activated(0);
            w.close();
        }
        QVERIFY2(ReadCfg().contains("LocalCom=" + written.toLatin1() + "\r\n"),
                 ReadCfg().constData());
        qunsetenv("N6_PORTS");
    }

    // The serial tab's rate is kept for the next run; a rate the list does not hold comes back
    // in the custom slot.
    void serialRateSurvivesARestart_data() {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("index");
        QTest::newRow("listed") << "57600" << -1;
        QTest::newRow("custom") << "250000" << 0;
    }
    void serialRateSurvivesARestart() {
        QFETCH(QString, rate);
        QFETCH(int, index);
        WriteCfg("[System]\r\nLanguage=0\r\n");
        {
            TFrm_Main w;
            auto *box = Find<QComboBox>(&w, "cbbSoftBitRate");
            QCOMPARE(box->currentText(), QStringLiteral("9600"));
            if (index == 0)
                box->setItemText(0, rate);
            box->setCurrentIndex(index == 0 ? 0 : box->findText(rate));
            w.close();
        }
        QVERIFY2(ReadCfg().contains("ComBaudRate=" + rate.toLatin1() + "\r\n"),
                 ReadCfg().constData());
        TFrm_Main again;
        auto *box = Find<QComboBox>(&again, "cbbSoftBitRate");
        QCOMPARE(box->currentText(), rate);
        if (index >= 0)
            QCOMPARE(box->currentIndex(), index);
        else
            QVERIFY(box->currentIndex() > 1);
    }

    void unusableValuesFallBack() {
        WriteCfg("[System]\r\nLanguage=abc\r\nZNum=7\r\nRealTimeHelp=0x0\r\n");
        {
            TFrm_Main w;
            QVERIFY(!Find<QAction>(&w, "mni_Hint")->isChecked()); // 0x0 is a number: off
            w.close();
        }
        // The model the window holds is written back: the serial read of a Z2 by default.
        QVERIFY2(ReadCfg().contains("ZNum=2"), ReadCfg().constData());
    }

    // Cfg.ini cannot be written at close (a folder holds its name; no right would help): a
    // message names the file, after the serial port and the endpoint were released, and the
    // window closes all the same, its text list freed after the failed write.
    void refusedWriteAtCloseIsShown() {
        QVERIFY(QDir().mkpath(CfgPath()));
        const auto removeFolder = qScopeGuard([] { QDir(CfgPath()).removeRecursively(); });
        QString title, text;
        bool released = false;
        {
            TFrm_Main w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            AnswerNextModal([&](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                if (box && box->objectName() == QLatin1String("dlg_Message")) {
                    title = box->windowTitle();
                    text = box->text();
                }
                released = !w.ComSession() && !w.UdpSvr() && LangList();
                modal->close();
            });
            w.close();
            QVERIFY(!w.isVisible());
            QVERIFY(!LangList());
            QCOMPARE(title, w.windowTitle());
        }
        QCOMPARE(text, QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(CfgPath()));
        QVERIFY(released);
    }
};

QTEST_MAIN(tst_Startup)
#include "tst_Startup.moc"
