// The program across runs: what Cfg.ini holds after a run and what the next start takes from it,
// and that a fresh start in either language shows every window's texts (none shows a raw key).
#include "UiTestHelpers.h"

#include <IniFile.h>
#include <Unit_About.h>
#include <Unit_AppLang.h>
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
        WriteCfg("[System]\r\nLanguage=1\r\nFilePath=C:\\Tools\\x;y\r\nPassword=secret\r\n");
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
        QCOMPARE(CmdFilePath, QStringLiteral("C:\\Tools\\x;y"));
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
