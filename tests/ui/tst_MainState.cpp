// The main window without devices: states and widths, menu enablement, mode-dependent fields,
// the small field handlers, the log panes, the list's input rules, export and texts.
#include "SaveDialogAnswers.h"
#include "UiTestHelpers.h"

#include <GbkText.h>
#include <Unit_AppLang.h>
#include <Unit_Main.h>
#include <Unit_Public.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWheelEvent>

// Records every URL handed to it. QDesktopServices::setUrlHandler calls its slot named open, so
// openWebUsesTheHttpPort can see the address that would have been opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The URLs in the order they were passed, one per open call.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// Tests the window without any devices: rows come from AddDevRow, and page contents come from
// direct calls such as ShowParamZ2.
class tst_MainState : public QObject {
    Q_OBJECT

    std::unique_ptr<TFrm_Main> w;

    // Looks up menu actions by object name.
    QAction *Item(const char *name) { return Find<QAction>(w.get(), name); }
    QTreeWidget *List() { return Find<QTreeWidget>(w.get(), "lv_Dev"); }
    void AddRows(int n) {
        for (int i = 0; i < n; ++i)
            w->AddDevRow(QStringLiteral("127.0.0.%1").arg(100 + i),
                         QByteArray("dev") + QByteArray::number(i),
                         QStringLiteral("00 11 22 33 44 %1").arg(i, 2, 10, QLatin1Char('0')),
                         QStringLiteral("4017"), ModelZ2, 0);
    }

private slots:
    void init() {
        // Runs before each window is made. operationLogShowsTimesOnRequest expects the times item
        // unchecked at start, although that test leaves it checked and remembered at its end.
        ForgetSettings();
        w = std::make_unique<TFrm_Main>();
        w->show();
        // Waits for the window to be on screen, because the width and visibility checks depend on
        // a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup() { w.reset(); }

    void startUpShowsTheLeftColumnOnly() {
        // At start-up the window is 439 pixels wide, the parameter pages are hidden and there is
        // exactly one maroon hint in the log.
        QCOMPARE(w->width(), 439);
        QVERIFY(!Find<QWidget>(w.get(), "rzpgcntrl_Param")->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("N6 V" N6_VERSION_TEXT));
        QCOMPARE(Find<QTabWidget>(w.get(), "rzpgcntrl_Srch")->currentIndex(), 0);
        QVERIFY(!Find<QPushButton>(w.get(), "btn_Z1Set")->isHidden());
        QVERIFY(Find<QPushButton>(w.get(), "btn_ComSet")->isHidden());
        const QList<PaneLine> log = PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log"));
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text, QStringLiteral("Operate Via LAN,please leave CFG pin free"));
        QCOMPARE(log[0].color, TFrm_Main::ColorMaroon());
        Grab(w.get(), QStringLiteral("state-search-en"));
    }

    void deviceMenuFollowsTheState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("enabled");
        // Each row lists the items that must be enabled; every other item in the checked set must
        // be disabled. The copy items are enabled in all four states.
        const QStringList copy{"mni_CopyTheMac", "mni_CopeAllMac"};
        // The settings-file items need a page.
        const QStringList file{"mni_SaveSettingsFile", "mni_LoadIntoPage", "mni_CompareWithFile"};
        // Firmware upgrade works without a selected device too.
        QTest::newRow("search: copy items and upgrade")
            << int(UIStateSearch) << QStringList{"mni_FirmwareUp"} + copy;
        // The Z1 state offers read, reset, copy and file items, but no web page, restart or
        // upgrade.
        QTest::newRow("Z1: read, reset, copy")
            << int(UIStateZ1) << QStringList{"mniReadTheParam", "mni_Reset"} + copy + file;
        QTest::newRow("Z2: all") << int(UIStateZ2)
                                 << QStringList{"mniReadTheParam", "mni_OpenWeb", "mni_Restart",
                                                "mni_FirmwareUp", "mni_Reset"} +
                                        copy + file;
        QTest::newRow("Z3: all") << int(UIStateZ3)
                                 << QStringList{"mniReadTheParam", "mni_OpenWeb", "mni_Restart",
                                                "mni_FirmwareUp", "mni_Reset"} +
                                        copy + file;
    }
    void deviceMenuFollowsTheState() {
        QFETCH(int, state);
        QFETCH(QStringList, enabled);
        w->SetUIState(state);
        // The hidden read item is not offered (a hidden action is never enabled).
        for (const char *name :
             {"mni_OpenWeb", "mni_Restart", "mni_FirmwareUp", "mni_Reset", "mni_CopyTheMac",
              "mni_CopeAllMac", "mni_SaveSettingsFile", "mni_LoadIntoPage", "mni_CompareWithFile"})
            QVERIFY2(Item(name)->isEnabled() == enabled.contains(QLatin1String(name)), name);
    }

    // Tab walks the whole window once round, the page's fields in reading order, and leaves
    // every control it enters (the device list discards keys, but not Tab).
    void tabWalksThePageInReadingOrder_data() {
        // Each row lists the object names, in Tab order, of the fields on that state's parameter
        // page.
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("page");
        QTest::newRow("Z1") << int(UIStateZ1)
                            << QStringList{"cbb_ModuleWork", "cbb_BaudRate",   "edt_ModuleIP",
                                           "cbb_P",          "cbb_D",          "cbb_S",
                                           "edt_Mask",       "edt_ModulePort", "edt_Gateway",
                                           "edt_DeIP",       "edt_DePort",     "edt_ID",
                                           "chk_ConnSendId", "chk_DataWithId", "chk_RS485",
                                           "chk_RS422",      "chk_Reset",      "chk_Link",
                                           "chk_Index",      "chk_RFC2217",    "btn_SettingsFileZ1",
                                           "btn_Z1Set"};
        QTest::newRow("Z2") << int(UIStateZ2)
                            << QStringList{"cbb_AddrType",
                                           "edt_HTTPServerPort",
                                           "edt_StaticIP",
                                           "edt_ModName",
                                           "edt_GatewayIP",
                                           "edt_username",
                                           "edt_SubnetMask",
                                           "edt_password",
                                           "edtDns",
                                           "LabeledEditShortTime",
                                           "RzCheckBoxShortEnable",
                                           "LabeledEdit1",
                                           "RzCheckBox2",
                                           "rzchckbxComSetEnable",
                                           "rzchckbx_Reset",
                                           "rzchckbx_Link",
                                           "rzchckbx_Index",
                                           "rzchckbx_RFC2217",
                                           "cbb_BaudRate0",
                                           "cbb_WorkMode0",
                                           "cbb_P0",
                                           "cbb_D0",
                                           "cbb_S0",
                                           "edt_LocalPort0",
                                           "edt_RemoteIP0",
                                           "edt_RemotePort0",
                                           "cbb_TCPSvrCount0",
                                           "RzCheckBox1",
                                           "cbbGetPost",
                                           "RzCheckBox3",
                                           "LabeledEdit2",
                                           "RzRichEdit1",
                                           "RzComboBox1",
                                           "edtHeartTm",
                                           "edtHeartDt",
                                           "rzchckbxHeartDtHex",
                                           "RzComboBox2",
                                           "edtDid",
                                           "edtCompass",
                                           "rzchckbxRegDataWith",
                                           "rzchckbxRegConnTo",
                                           "edtRegDt",
                                           "rzchckbxRegDtHex",
                                           "rzchckbxmodbustcp",
                                           "rzchckbxmodbuspool",
                                           "edtwaittime",
                                           "btnDataDebug",
                                           "btn_SettingsFileZ2",
                                           "btn_MapCom",
                                           "btn_Z2NetSet"};
        QTest::newRow("Z3") << int(UIStateZ3)
                            << QStringList{"cbb_AddrTypeZ3",     "edt_HTTPServerPortZ3",
                                           "edt_StaticIPZ3",     "edt_LocationURLPortZ3",
                                           "edt_GatewayIPZ3",    "edt_ModNameZ3",
                                           "edt_SubnetMaskZ3",   "edt_usernameZ3",
                                           "edt_UserMACZ3",      "edt_passwordZ3",
                                           "edt_Id3Z3",          "edt_IdTypeZ3",
                                           "cbb_BaudRate0Z3",    "cbb_WorkMode0Z3",
                                           "cbb_P0Z3",           "cbb_D0Z3",
                                           "cbb_S0Z3",           "cbb_FlowControl0Z3",
                                           "edt_LocalPort0Z3",   "edt_RemotePort0Z3",
                                           "edt_RemoteIP0Z3",    "cbb_ModbusTCP0Z3",
                                           "cbb_TCPSvrCount0Z3", "cbb_TCPStyle0Z3",
                                           "edt_UARTTime0Z3",    "edt_UARTLength0Z3",
                                           "chk_RFC22170Z3",     "btn_SettingsFileZ3",
                                           "btn_Z3NetSet"};
    }
    void tabWalksThePageInReadingOrder() {
        QFETCH(int, state);
        QFETCH(QStringList, page);
        w->SetUIState(state);
        // The window must be the active one for key clicks to move the focus.
        QApplication::setActiveWindow(w.get());
        QWidget *list = List();
        list->setFocus();
        QStringList walked;
        // The 100 presses are only a bound: the walk stops when the focus comes back to the list
        // or is lost.
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *f = QApplication::focusWidget();
            if (!f || f == list)
                break;
            walked << f->objectName();
            // A field of the Z2 page's scroll box is scrolled into view when it gets the focus.
            const auto *box = Find<QScrollArea>(w.get(), "ScrollBox1");
            // Only fields inside the scroll box's widget are checked. The field's rectangle,
            // mapped into the viewport, must lie wholly inside it.
            if (box->widget()->isAncestorOf(f)) {
                const QRect at(f->mapTo(box->viewport(), QPoint(0, 0)), f->size());
                QVERIFY2(box->viewport()->rect().contains(at), qPrintable(f->objectName()));
            }
        }
        // Fails if the walk hit the bound or lost the focus instead of coming round to the list.
        QCOMPARE(QApplication::focusWidget(), list); // once round, back at the list
        const QWidget *param = Find<QWidget>(w.get(), "rzpgcntrl_Param");
        QStringList onPage;
        for (const QString &name : walked) {
            // Each control may be entered once. The exception is the tab bar name, which Qt gives
            // to every QTabWidget's bar, so several bars share it.
            QVERIFY2(walked.count(name) == 1 || name == "qt_tabwidget_tabbar", qPrintable(name));
            // Keeps, in walk order, only the controls under the parameter page widget. The
            // comparison therefore checks their order as well as the set.
            if (param->isAncestorOf(Find<QWidget>(w.get(), qPrintable(name))))
                onPage << name;
        }
        QCOMPARE(onPage, page);
        // The walk must also pass through the search button and the log, so Tab covers the whole
        // window.
        QVERIFY(walked.contains("btn_Search"));
        QVERIFY(walked.contains("redt_Log"));
    }

    void parameterStatesKeepOneWidth() {
        // pages[state - 1] maps Z1, Z2 and Z3 to these three sheets. This holds only while the
        // three states are 1, 2 and 3.
        const char *pages[] = {"rztbsht_Z1", "rztbsht_Z3", "rztbsht_Z3Net"};
        // A second round checks that coming back to a state keeps the 1004 width and its sheet,
        // with the tab bar still hidden.
        for (int round = 0; round < 2; ++round) {
            for (int state : {UIStateZ1, UIStateZ2, UIStateZ3}) {
                w->SetUIState(state);
                QCOMPARE(w->width(), 1004);
                auto *param = Find<QTabWidget>(w.get(), "rzpgcntrl_Param");
                QVERIFY(param->isVisible());
                QCOMPARE(param->currentWidget()->objectName(), QLatin1String(pages[state - 1]));
                QVERIFY(!param->tabBar()->isVisible());
                if (round == 0)
                    Grab(w.get(), QStringLiteral("state-z%1-en").arg(state));
            }
        }
        w->SetUIState(UIStateSearch);
        QCOMPARE(w->width(), 439);
        // An unknown state such as 99 leaves the window in the search state.
        w->SetUIState(99);
        QCOMPARE(w->UIState(), int(UIStateSearch));
    }

    void dhcpOnZ3GreysOnlyZ3Fields() {
        w->SetUIState(UIStateZ3);
        auto *z3 = Find<QComboBox>(w.get(), "cbb_AddrTypeZ3");
        z3->setCurrentIndex(0);
        // setCurrentIndex alone does not emit activated, which Qt sends only on user choice, so
        // the test emits it as a user's pick would.
        emit z3->activated(0);
        for (const char *name : {"edt_StaticIPZ3", "edt_GatewayIPZ3", "edt_SubnetMaskZ3"})
            QVERIFY2(!Find<QWidget>(w.get(), name)->isEnabled(), name);
        // The greyed label is drawn in (192, 192, 192).
        QCOMPARE(Find<QLabel>(w.get(), "lbl_StaticIPZ3")->palette().color(QPalette::WindowText),
                 QColor(192, 192, 192));
        // The Z2 page's address fields stay enabled, so the Z3 choice greys only its own page.
        for (const char *name : {"edt_StaticIP", "edt_GatewayIP", "edt_SubnetMask", "edtDns"})
            QVERIFY2(Find<QWidget>(w.get(), name)->isEnabled(), name);
        z3->setCurrentIndex(1);
        emit z3->activated(1);
        QVERIFY(Find<QWidget>(w.get(), "edt_StaticIPZ3")->isEnabled());
    }

    void workModeGreysPortFields_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("modbus");
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("remoteIP");
        // The columns say whether the Modbus list, the two TCP server lists and the remote IP
        // field are enabled. The TCP server mode is the only mode that turns off the remote IP
        // field.
        QTest::newRow("UDP client") << 0 << false << false << true;
        QTest::newRow("TCP client") << 1 << true << false << true;
        QTest::newRow("UDP server") << 2 << false << false << true;
        QTest::newRow("TCP server") << 3 << true << true << false;
        QTest::newRow("HTTPD client") << 4 << false << false << true;
    }
    void workModeGreysPortFields() {
        QFETCH(int, mode);
        QFETCH(bool, modbus);
        QFETCH(bool, server);
        QFETCH(bool, remoteIP);
        w->SetUIState(UIStateZ2);
        // The same checks run on the Z2 fields (no suffix) and the Z3 fields (suffix Z3), with
        // names built by appending the suffix.
        for (const char *suffix : {"", "Z3"}) {
            auto name = [suffix](const char *base) {
                return QByteArray(base) + suffix;
            };
            auto *combo = Find<QComboBox>(w.get(), name("cbb_WorkMode0").constData());
            combo->setCurrentIndex(mode);
            emit combo->activated(mode);
            QCOMPARE(Find<QWidget>(w.get(), name("cbb_ModbusTCP0"))->isEnabled(), modbus);
            QCOMPARE(Find<QWidget>(w.get(), name("cbb_TCPSvrCount0"))->isEnabled(), server);
            QCOMPARE(Find<QWidget>(w.get(), name("cbb_TCPStyle0"))->isEnabled(), server);
            QCOMPARE(Find<QWidget>(w.get(), name("edt_RemoteIP0"))->isEnabled(), remoteIP);
        }
        // Only mode 4 enables the GET/POST list and shows the HTTPD group, and only mode 4 hides
        // the data debug button.
        QCOMPARE(Find<QWidget>(w.get(), "cbbGetPost")->isEnabled(), mode == 4);
        QCOMPARE(!Find<QWidget>(w.get(), "RzGroupBoxHttpd")->isHidden(), mode == 4);
        QCOMPARE(!Find<QWidget>(w.get(), "btnDataDebug")->isHidden(), mode != 4);
    }

    void httpdOnSerialTabStaysHidden() {
        // Tab 1 of the search tabs shows the serial set button in place of the Z2 network one and
        // writes the COM hint.
        Find<QTabWidget>(w.get(), "rzpgcntrl_Srch")->setCurrentIndex(1);
        QVERIFY(!Find<QPushButton>(w.get(), "btn_ComSet")->isHidden());
        QVERIFY(Find<QPushButton>(w.get(), "btn_Z2NetSet")->isHidden());
        const QList<PaneLine> log = PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log"));
        QCOMPARE(log.last().text, QStringLiteral("Operate Via COM,please connect CFG to GND"));
        w->SetUIState(UIStateZ2);
        auto *mode = Find<QComboBox>(w.get(), "cbb_WorkMode0");
        mode->setCurrentIndex(4);
        emit mode->activated(4);
        // With the serial tab chosen, mode 4 still enables the GET/POST list, but the HTTPD group,
        // the debug button and the heartbeat group stay hidden.
        QVERIFY(Find<QWidget>(w.get(), "cbbGetPost")->isEnabled());
        QVERIFY(Find<QWidget>(w.get(), "RzGroupBoxHttpd")->isHidden());
        QVERIFY(Find<QWidget>(w.get(), "btnDataDebug")->isHidden());
        QVERIFY(Find<QWidget>(w.get(), "RzGroupBoxHeart")->isHidden());
        // Going back to tab 0 shows the heartbeat group again and leaves the window at the search
        // width of 439.
        Find<QTabWidget>(w.get(), "rzpgcntrl_Srch")->setCurrentIndex(0);
        QVERIFY(!Find<QWidget>(w.get(), "RzGroupBoxHeart")->isHidden());
        QCOMPARE(w->width(), 439);
    }

    void customBaudRate_data() {
        // typed empty means Cancel. index -2 stands for whatever was chosen before; -1 means the
        // index is not checked.
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("typed"); // empty: Cancel
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("index");
        for (const char *list :
             {"cbb_BaudRate", "cbb_BaudRate0", "cbb_BaudRate0Z3", "cbbSoftBitRate"}) {
            QTest::addRow("%s cancel keeps the rate before", list)
                << QByteArray(list) << QString() << QString() << -2;
            // A number, even -5, goes into the free slot at index 0, while text that is not a
            // number selects 9600.
            QTest::addRow("%s 1500 into the slot", list)
                << QByteArray(list) << QStringLiteral("1500") << QStringLiteral("1500") << 0;
            QTest::addRow("%s -5 into the slot", list)
                << QByteArray(list) << QStringLiteral("-5") << QStringLiteral("-5") << 0;
            QTest::addRow("%s abc selects 9600", list)
                << QByteArray(list) << QStringLiteral("abc") << QStringLiteral("9600") << -1;
        }
    }
    void customBaudRate() {
        QFETCH(QByteArray, list);
        QFETCH(QString, typed);
        QFETCH(QString, selected);
        QFETCH(int, index);
        auto *combo = Find<QComboBox>(w.get(), list.constData());
        // The user chose a rate first (not the one the slot holds).
        combo->setCurrentIndex(combo->findText(QStringLiteral("4800")));
        // For Cancel, the expected rate and index are taken from the combo now, before the dialog
        // opens.
        if (index == -2) { // cancel: the rate before stays chosen
            selected = combo->currentText();
            index = combo->currentIndex();
        }
        AnswerNextModal([typed](QWidget *modal) {
            auto *dlg = qobject_cast<QInputDialog *>(modal);
            QVERIFY(dlg);
            // The dialog must offer 115200 as its starting text.
            QCOMPARE(dlg->textValue(), QStringLiteral("115200"));
            if (typed.isEmpty()) {
                dlg->reject();
            } else {
                dlg->setTextValue(typed);
                dlg->accept();
            }
        });
        // Item 1 is the Custom entry (see rateListsNameEachRateOnce), and activating it opens the
        // input dialog answered above.
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        QCOMPARE(combo->currentText(), selected);
        if (index >= 0)
            QCOMPARE(combo->currentIndex(), index);
    }

    void hexBoxesConvertTheirEdits_data() {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Checking a box turns the edit's text into the hex of its bytes: A and B become 41 and
        // 42. Unchecking turns the hex back into text, and text that is not hex, such as G1, stays
        // as it is.
        QTest::newRow("heartbeat AB -> 4142")
            << QByteArray("rzchckbxHeartDtHex") << QByteArray("edtHeartDt") << true << "AB"
            << "4142";
        QTest::newRow("heartbeat 4142 -> AB")
            << QByteArray("rzchckbxHeartDtHex") << QByteArray("edtHeartDt") << false << "4142"
            << "AB";
        QTest::newRow("heartbeat G1 stays")
            << QByteArray("rzchckbxHeartDtHex") << QByteArray("edtHeartDt") << false << "G1"
            << "G1";
        QTest::newRow("registration AB -> 4142")
            << QByteArray("rzchckbxRegDtHex") << QByteArray("edtRegDt") << true << "AB"
            << "4142";
        QTest::newRow("registration 4142 -> AB")
            << QByteArray("rzchckbxRegDtHex") << QByteArray("edtRegDt") << false << "4142"
            << "AB";
        // GBK text converts by its GBK bytes, which the row gives as D6D0.
        QTest::newRow("registration GBK 中 -> D6D0")
            << QByteArray("rzchckbxRegDtHex") << QByteArray("edtRegDt") << true
            << QStringLiteral("中") << "D6D0";
    }
    void hexBoxesConvertTheirEdits() {
        QFETCH(QByteArray, box);
        QFETCH(QByteArray, edit);
        QFETCH(bool, check);
        QFETCH(QString, before);
        QFETCH(QString, after);
        w->SetUIState(UIStateZ2);
        auto *b = Find<QCheckBox>(w.get(), box.constData());
        auto *e = Find<QLineEdit>(w.get(), edit.constData());
        // setChecked puts the box in the opposite state before the text is set. The click that
        // follows is then the only change made with the text in place.
        b->setChecked(!check);
        e->setText(before);
        b->click();
        QCOMPARE(b->isChecked(), check);
        QCOMPARE(e->text(), after);
    }

    void cloudBoxEnablesCloudFields() {
        auto *cloud = Find<QCheckBox>(w.get(), "chkCloud");
        // The box is unchecked first, so the first click always turns it on.
        cloud->setChecked(false);
        cloud->click();
        QVERIFY(Find<QWidget>(w.get(), "edtDid")->isEnabled());
        // The second click turns the box off again, and both cloud labels and edits must then be
        // disabled.
        cloud->click();
        for (const char *name : {"lblDid", "lblCompass", "edtDid", "edtCompass"})
            QVERIFY2(!Find<QWidget>(w.get(), name)->isEnabled(), name);
    }

    void wheelOverZ2PageScrollsOneLine() {
        w->SetUIState(UIStateZ2);
        // Lets the page lay out so that the scroll bar has its range.
        QApplication::processEvents();
        auto *box = Find<QScrollArea>(w.get(), "ScrollBox1");
        QScrollBar *bar = box->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // The focus goes to the log so that the list under the mouse is not focused. The wheel
        // must move the page, not change the list's selection.
        Find<QWidget>(w.get(), "redt_Log")->setFocus();
        // A list in the middle of the page: it stays under the mouse while the page moves.
        auto *combo = Find<QComboBox>(w.get(), "cbb_WorkMode0");
        const int item = combo->currentIndex();
        const QPoint local = combo->rect().center();
        auto wheel = [&](int delta) {
            // Builds a wheel event at the list's centre and sends it straight to the list, as the
            // mouse wheel would over it.
            QWheelEvent ev(QPointF(local), QPointF(combo->mapToGlobal(local)), QPoint(),
                           QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                           false);
            QApplication::sendEvent(combo, &ev);
        };
        // One line: what the scroll bar's own single-step action moves.
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // The size of one line is measured from the scroll bar's own single step, and the bar is
        // then put back at 0.
        const int line = bar->value();
        bar->setValue(0);
        QVERIFY(line > 0);
        // A delta of -120 is one notch down and moves one line; two notches move two lines, and
        // +120 moves back one.
        wheel(-120);
        QCOMPARE(bar->value(), line);
        wheel(-120);
        QCOMPARE(bar->value(), 2 * line);
        wheel(120);
        QCOMPARE(bar->value(), line);
        QCOMPARE(combo->currentIndex(), item);
    }

    void keysInTheListChangeNothing() {
        AddRows(3);
        List()->setCurrentItem(List()->topLevelItem(1));
        List()->setFocus();
        // Down, Up and Home must each leave row 1 selected, as the list ignores these keys.
        QTest::keyClick(List(), Qt::Key_Down);
        QTest::keyClick(List(), Qt::Key_Up);
        QTest::keyClick(List(), Qt::Key_Home);
        QCOMPARE(w->SelectedRow(), List()->topLevelItem(1));
        // Columns 4 and 5 are hidden, and the inactive highlight equals the active one, so the
        // selection looks the same without focus.
        QCOMPARE(List()->columnCount(), 8); // 6: the model, 7: the notes, shown
        QVERIFY(List()->isColumnHidden(4));
        QVERIFY(List()->isColumnHidden(5));
        QCOMPARE(List()->palette().color(QPalette::Inactive, QPalette::Highlight),
                 List()->palette().color(QPalette::Active, QPalette::Highlight));
    }

    void appendersWriteColouredLines() {
        w->ClearLogs();
        w->AddLogGreen(QStringLiteral("green"));
        w->AddLog(QStringLiteral("red"), TFrm_Main::ColorRed());
        // AddHexPlain with an empty string writes a blank line.
        w->AddHexPlain(QString());
        w->AddHex(QStringLiteral("blue"), TFrm_Main::ColorBlue());
        w->AddHexPlain(QStringLiteral("FF 01 "));
        const QList<PaneLine> log = PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log"));
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].color, TFrm_Main::ColorGreen());
        QCOMPARE(log[1].color, TFrm_Main::ColorRed());
        auto *hexPane = Find<QPlainTextEdit>(w.get(), "redt_Hex");
        const QList<PaneLine> hex = PaneLines(hexPane);
        QCOMPARE(hex.size(), 3);
        QCOMPARE(hex[0].text, QString());
        QCOMPARE(hex[1].color, TFrm_Main::ColorBlue());
        QCOMPARE(hex[2].text, QStringLiteral("FF 01 "));
        // Plain hex lines use the pane's normal text colour instead of a fixed one.
        QCOMPARE(hex[2].color, hexPane->palette().color(QPalette::Text));
    }

    // Lines of one event-loop pass go in as one edit; clearing in the middle of such a burst
    // must leave only what follows, starting without a line break, and the pane usable after.
    void clearingInTheMiddleOfABurst() {
        for (int i = 0; i < 20; ++i)
            w->AddHexPlain(QStringLiteral("old %1").arg(i));
        w->ClearLogs();
        w->AddHexPlain(QStringLiteral("new 1"));
        w->AddHex(QStringLiteral("new 2"), TFrm_Main::ColorBlue());
        auto *hexPane = Find<QPlainTextEdit>(w.get(), "redt_Hex");
        // The pane must hold exactly the two new lines, with no leading line break left from the
        // cleared burst.
        QCOMPARE(hexPane->toPlainText(), QStringLiteral("new 1\nnew 2"));
        QApplication::processEvents();
        // A line added after the event loop has run must join the same text, with the blue line
        // keeping its colour.
        w->AddHexPlain(QStringLiteral("new 3"));
        QApplication::processEvents();
        const QList<PaneLine> hex = PaneLines(hexPane);
        QCOMPARE(hex.size(), 3);
        QCOMPARE(hex[1].color, TFrm_Main::ColorBlue());
        QCOMPARE(hex[2].text, QStringLiteral("new 3"));
        // The appends must leave nothing on the undo stack.
        QVERIFY(!hexPane->document()->isUndoAvailable());
    }

    void hexStreamStaysAtItsEnd() {
        // Tab 1 of the log tabs shows the hex pane, so its scroll bar has a real range.
        Find<QTabWidget>(w.get(), "rzpgcntrl_Logs")->setCurrentIndex(1);
        for (int i = 0; i < 500; ++i)
            w->AddHexPlain(QStringLiteral("line %1").arg(i));
        QApplication::processEvents();
        QScrollBar *bar = Find<QPlainTextEdit>(w.get(), "redt_Hex")->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // The operation log follows new lines while the view is at its end (so an operation's
    // result is seen), and leaves a view the user scrolled up where it is.
    void operationLogFollowsItsEndUnlessScrolledUp() {
        QScrollBar *bar = Find<QPlainTextEdit>(w.get(), "redt_Log")->verticalScrollBar();
        // With 200 lines the view must follow to the end.
        for (int i = 0; i < 200; ++i)
            w->AddLogGreen(QStringLiteral("line %1").arg(i));
        QApplication::processEvents();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // Moving the bar halfway up stands for a user who scrolled up. The 50 red lines that
        // follow grow the range but must not move the view.
        bar->setValue(bar->maximum() / 2);
        const int reading = bar->value();
        for (int i = 0; i < 50; ++i)
            w->AddLog(QStringLiteral("more %1").arg(i), TFrm_Main::ColorRed());
        QApplication::processEvents();
        QVERIFY(bar->maximum() > reading);
        QCOMPARE(bar->value(), reading);
    }

    // A change of state that re-wraps the log (the window narrower or wider) keeps a log that
    // followed its end following it.
    void operationLogFollowsItsEndThroughARewrap() {
        auto *pane = Find<QPlainTextEdit>(w.get(), "redt_Log");
        QScrollBar *bar = pane->verticalScrollBar();
        // The loop first fills the log at the parameter width and then changes to the search
        // width; its second pass fills at the search width and changes back. This covers both
        // directions of re-wrapping.
        for (int width : {int(TFrm_Main::WidthParam), int(TFrm_Main::WidthSearch)}) {
            w->SetUIState(width == TFrm_Main::WidthParam ? UIStateZ2 : UIStateSearch);
            QTRY_COMPARE(w->width(), width);
            // The 60 x's make each line long enough to wrap at both widths, so the range changes
            // when the width does.
            for (int i = 0; i < 150; ++i)
                w->AddLogGreen(QStringLiteral("line %1 long enough to wrap when the window is "
                                              "narrow, and again when it is wide: %2")
                                   .arg(i)
                                   .arg(QString(60, u'x')));
            QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
            const int before = bar->maximum();
            // The other width: the lines wrap anew.
            w->SetUIState(width == TFrm_Main::WidthParam ? UIStateSearch : UIStateZ2);
            QTRY_VERIFY(w->width() != width);
            // Waits until the new width has re-wrapped the text before adding the newest line.
            QTRY_VERIFY(bar->maximum() != before);
            w->AddLog(QStringLiteral("newest"), TFrm_Main::ColorRed());
            // The newest line is on the screen.
            const auto lastShown = [&] {
                const QRect last = pane->cursorRect(QTextCursor(pane->document()->lastBlock()));
                return bar->value() == bar->maximum() && last.top() >= 0 &&
                       last.bottom() <= pane->viewport()->height();
            };
            QTRY_VERIFY(lastShown());
        }
    }

    // The log's times: shown before every line (those written before the switch too) in the
    // line's colour, gone again when switched off, and remembered for the next start.
    void operationLogShowsTimesOnRequest() {
        auto *pane = Find<QPlainTextEdit>(w.get(), "redt_Log");
        QAction *times = Item("mni_LogTimes");
        QVERIFY(!times->isChecked());
        // Lines written before this test's own lines are skipped by this count.
        const int before = PaneLines(pane).size(); // the start's own lines
        w->AddLogGreen(QStringLiteral("one"));
        w->AddLog(QStringLiteral("two"), TFrm_Main::ColorRed());
        times->trigger();
        w->AddLog(QStringLiteral("three"), TFrm_Main::ColorBlue());
        // A shown time is hh:mm:ss.mmm followed by one space, for example 09:05:01.042 one.
        const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
        const QStringList texts{"one", "two", "three"};
        const QList<QColor> colors{TFrm_Main::ColorGreen(), TFrm_Main::ColorRed(),
                                   TFrm_Main::ColorBlue()};
        QList<PaneLine> lines = PaneLines(pane).mid(before);
        QCOMPARE(lines.size(), 3);
        // Lines written before the switch get times too, and each line keeps its colour.
        for (int i = 0; i < 3; ++i) {
            const QRegularExpressionMatch m = stamp.match(lines[i].text);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i].text));
            QCOMPARE(m.captured(1), texts[i]);
            QCOMPARE(lines[i].color, colors[i]);
        }
        // Switching the times off must give back the bare texts.
        times->trigger();
        lines = PaneLines(pane).mid(before);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(lines[i].text, texts[i]);

        // The third trigger turns the times on again. A new window must start with the item
        // checked and stamp its first line.
        times->trigger();
        w->close();
        w = std::make_unique<TFrm_Main>();
        QVERIFY(Item("mni_LogTimes")->isChecked());
        w->AddLogGreen(QStringLiteral("after"));
        QVERIFY(stamp.match(PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")).last().text)
                    .hasMatch());
    }

    // Saving the log asks where (dlg_SaveLog) and writes every line with its date and time,
    // whether the pane shows times or not.
    void operationLogCanBeSaved() {
        QTemporaryDir dir;
        w->SetExportDir(dir.path());
        const int before = PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")).size();
        w->AddLogGreen(QStringLiteral("first line"));
        w->AddLog(QString::fromUtf8("第二行"), TFrm_Main::ColorRed());
        // The pane shows times here, but the file must carry its own date-and-time stamps either
        // way.
        Item("mni_LogTimes")->trigger();
        SaveDialogSeen seen;
        // Accepts the save dialog offered and records its object name and the path it proposed.
        AnswerModals({AcceptSaveDialog(&seen)});
        Item("mni_LogSave")->trigger();
        QCOMPARE(seen.objectName, QStringLiteral("dlg_SaveLog"));
        // The proposed file must sit in the export directory set above.
        QCOMPARE(QFileInfo(seen.offered).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QFile file(seen.offered);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(seen.offered));
        // Lines are split on CR LF, and the count taken before skips the start-up lines.
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n")).mid(before);
        QCOMPARE(lines.size(), 3); // two lines, each ended by CR LF
        QCOMPARE(lines.last(), QString());
        // Each saved line starts with yyyy-MM-dd hh:mm:ss.mmm and two spaces.
        const QString stamp =
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
        QVERIFY2(
            QRegularExpression(stamp + QStringLiteral("first line$")).match(lines[0]).hasMatch(),
            qPrintable(lines[0]));
        QVERIFY2(
            QRegularExpression(stamp + QString::fromUtf8("第二行$")).match(lines[1]).hasMatch(),
            qPrintable(lines[1]));
        const PaneLine said = PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")).last();
        // The last pane line must end with the saved hint, trimmed, then a space and the file's
        // native path.
        QVERIFY(said.text.endsWith(LangText(QStringLiteral("lang_Hint_LogSaved")).trimmed() +
                                   QLatin1Char(' ') + QDir::toNativeSeparators(seen.offered)));
        QCOMPARE(said.color, TFrm_Main::ColorGreen());
    }

    // A right click away from the rows leaves nothing selected and offers nothing aimed at the
    // device chosen before: no page, no device commands, no MAC to copy, and the upgrade window
    // starts from the settings' target, not from that device.
    void rightClickBesideTheRowsAimsAtNoDevice() {
        // The first row has the MAC 00 11 22 33 44 00, so the upgrade window opened with that row
        // selected shows 001122334400.
        AddRows(2);
        QTreeWidgetItem *first = List()->topLevelItem(0);
        List()->setCurrentItem(first);
        w->SetUIState(UIStateZ2);
        QString target;
        const auto noteTarget = [&target](QWidget *modal) {
            target = Find<QLineEdit>(modal, "edt_MAC")->text();
            modal->close();
        };
        AnswerNextModal(noteTarget);
        Item("mni_FirmwareUp")->trigger(); // the upgrade window aimed at this row's device
        QCOMPARE(target, QStringLiteral("001122334400"));
        const QPoint below(20, List()->viewport()->height() - 5);
        // Confirms that the point near the bottom of the viewport has no row under it.
        QVERIFY(!List()->itemAt(below));
        QTest::mousePress(List()->viewport(), Qt::RightButton, {}, below);
        // The context menu request is emitted by hand after the press, because a press alone does
        // not ask for the menu.
        emit List()->customContextMenuRequested(below);
        auto *menu = Find<QMenu>(w.get(), "pm_NetDev");
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(w->SelectedRow(), nullptr);
        QCOMPARE(w->UIState(), int(UIStateSearch));
        for (const char *name : {"mni_OpenWeb", "mni_Restart", "mni_Reset", "mni_CopyTheMac"})
            QVERIFY2(!Item(name)->isEnabled(), name);
        // Copying all MACs stays enabled, since it does not aim at one device.
        QVERIFY(Item("mni_CopeAllMac")->isEnabled());
        menu->close();
        // The marker text shows that the upgrade window really opened and set its MAC field, which
        // must now be empty.
        target = QStringLiteral("not opened");
        AnswerNextModal(noteTarget);
        Item("mni_FirmwareUp")->trigger();
        QCOMPARE(target, QString()); // nothing in the settings file of this run
    }

    // A CSV reader as RFC 4180 reads: fields in double quotes may hold commas, doubled quotes
    // and line breaks; records end with CR LF.
    static QList<QStringList> ReadCsv(const QString &text) {
        // Reads characters one at a time with a single quoted flag. Inside quotes, a doubled quote
        // adds one quote and a single quote ends the quoting. Outside quotes, a comma ends the
        // field and CR LF ends the record; a lone CR or LF stays in the field. For example,
        // a,"b""c" followed by CR LF gives one record, a and b"c.
        QList<QStringList> records;
        QStringList record;
        QString field;
        bool quoted = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (quoted) {
                if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"')
                    field += text.at(++i);
                else if (c == u'"')
                    quoted = false;
                else
                    field += c;
            } else if (c == u'"') {
                quoted = true;
            } else if (c == u',') {
                record.append(field);
                field.clear();
            } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
                record.append(field);
                records.append(record);
                record.clear();
                field.clear();
                ++i;
            } else {
                field += c;
            }
        }
        // A pending field or record is stored at the end. Text that ends in CR LF adds no empty
        // record.
        if (!field.isEmpty() || !record.isEmpty())
            records.append(record << field);
        return records;
    }

    void exportWritesTheListAsCsv() {
        QTemporaryDir dir;
        w->SetExportDir(dir.path());
        // With no rows, export returns an empty path, writes no file and shows nothing.
        QCOMPARE(w->ExportDeviceList(), QString()); // empty list: no file, no message
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);

        AddRows(1);
        // Names as devices may send them: separators, quotes, line breaks, formula starts, and
        // GBK text.
        const QList<QByteArray> names{QByteArray("a,b\0\0\0", 6),
                                      QByteArray("x\"y"),
                                      QByteArray("line1\r\nline2"),
                                      QByteArray("=1+1"),
                                      QByteArray("@SUM(A1)"),
                                      QByteArray("-2,\"3\""),
                                      UnicodeToGbk(QStringLiteral("泵站"))};
        for (int i = 0; i < names.size(); ++i)
            w->AddDevRow(QStringLiteral("127.0.0.%1").arg(10 + i), names[i],
                         QStringLiteral("00 11 22 33 44 %1").arg(90 + i), QStringLiteral("4016"),
                         ModelZ3, 1);
        SaveDialogSeen seen;
        // Accepts the save dialog, then closes the modal that comes after it.
        AnswerModals({AcceptSaveDialog(&seen), CloseModal()});
        const QString path = w->ExportDeviceList();
        const QString name = QFileInfo(path).fileName();
        // The file name ends with the row count in brackets: the one plain row plus the seven
        // names gives 8.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Export Devices \\d{8} \\d{6} - \\(8\\)\\.csv$"))
                .match(name)
                .hasMatch(),
            qPrintable(name));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // Plain rows stay as they were; the file ends with a line end.
        QVERIFY(
            content.startsWith("IP,Name,MAC,Ver\r\n127.0.0.100,dev0,00 11 22 33 44 00,4017\r\n"));
        QVERIFY(content.endsWith("\r\n"));

        // The file is read as GBK, so the Chinese name must decode back unchanged.
        const QList<QStringList> records = ReadCsv(GbkToUnicode(content));
        QCOMPARE(records.size(), 2 + names.size());
        QCOMPARE(records[0], (QStringList{"IP", "Name", "MAC", "Ver"}));
        // Names starting with =, @ or - come back with a leading apostrophe; commas, quotes and
        // line breaks survive quoting.
        const QStringList shownNames{"a,b",       "x\"y",      "line1\r\nline2",      "'=1+1",
                                     "'@SUM(A1)", "'-2,\"3\"", QStringLiteral("泵站")};
        for (int i = 0; i < names.size(); ++i) {
            const QStringList expected{QStringLiteral("127.0.0.%1").arg(10 + i), shownNames[i],
                                       QStringLiteral("00 11 22 33 44 %1").arg(90 + i),
                                       QStringLiteral("4016")};
            QCOMPARE(records[2 + i], expected);
        }
        const QList<PaneLine> log = PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log"));
        // The log's last line is the written path, in green.
        QCOMPARE(log.last().text, path);
        QCOMPARE(log.last().color, TFrm_Main::ColorGreen());
    }

    void exportFailureShowsTheError() {
        AddRows(1);
        QTemporaryDir dir;
        w->SetExportDir(dir.path());
        const int linesBefore = PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")).size();
        QString shown;
        SaveDialogSeen seen;
        // A file where no file can be made: inside a file.
        QFile blocker(dir.filePath(QStringLiteral("plain")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AnswerModals({AcceptSaveDialog(&seen, dir.filePath(QStringLiteral("plain/list.csv"))),
                      [&shown](QWidget *box) {
                          shown = static_cast<QMessageBox *>(box)->text();
                          static_cast<QDialog *>(box)->accept();
                      }});
        QCOMPARE(w->ExportDeviceList(), QString());
        QVERIFY2(!shown.isEmpty(), "no message box");
        // A failed export shows the box but adds no log line.
        QCOMPARE(PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")).size(), linesBefore);
    }

    void copyMacs() {
        QClipboard *clip = QGuiApplication::clipboard();
        clip->setText(QStringLiteral("before"));
        // With no rows, copying all MACs leaves the clipboard as it was.
        Item("mni_CopeAllMac")->trigger(); // nothing listed: clipboard unchanged
        QCOMPARE(clip->text(), QStringLiteral("before"));
        AddRows(3);
        Item("mni_CopeAllMac")->trigger();
        // MACs are joined by CR LF in row order, with no line end after the last one.
        QCOMPARE(clip->text(),
                 QStringLiteral("00 11 22 33 44 00\r\n00 11 22 33 44 01\r\n00 11 22 33 44 02"));
        List()->setCurrentItem(List()->topLevelItem(1));
        Item("mni_CopyTheMac")->trigger();
        QCOMPARE(clip->text(), QStringLiteral("00 11 22 33 44 01"));
    }

    // The HTTP port comes from the page that the row's own device filled: the Z2 page for a Z2
    // row, the Z3 page for a Z3 row; 80 when the page shows another device or the field is empty.
    void openWebUsesTheHttpPort_data() {
        // answered says whether the selected row's own device filled the page.
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("answered"); // the row's device filled the page
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("Z2, empty field: 80")
            << int(ModelZ2) << true << QString() << QStringLiteral("http://127.0.0.101:80");
        QTest::newRow("Z2, 8080") << int(ModelZ2) << true << QStringLiteral("8080")
                                  << QStringLiteral("http://127.0.0.101:8080");
        QTest::newRow("Z3, its own page's 8081") << int(ModelZ3) << true << QStringLiteral("8081")
                                                 << QStringLiteral("http://127.0.0.101:8081");
        QTest::newRow("not answered: 80, not the previous device's port")
            << int(ModelZ2) << false << QStringLiteral("8080")
            << QStringLiteral("http://127.0.0.101:80");
    }
    void openWebUsesTheHttpPort() {
        QFETCH(int, model);
        QFETCH(bool, answered);
        QFETCH(QString, port);
        QFETCH(QString, url);
        UrlCatcher catcher;
        // Routes http URLs to the catcher instead of a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        for (int i = 0; i < 2; ++i)
            w->AddDevRow(QStringLiteral("127.0.0.%1").arg(100 + i), "dev",
                         QStringLiteral("00 11 22 33 44 %1").arg(i, 2, 10, QLatin1Char('0')),
                         QStringLiteral("4017"), model, 0);
        List()->setCurrentItem(List()->topLevelItem(1));
        TBaseParam base;
        // The page is filled with a MAC that names either row 1, the row selected when the web
        // page is opened, or row 0.
        base.UserMAC = answered ? "00 11 22 33 44 01" : "00 11 22 33 44 00";
        // When row 0 is current while ShowParamZ2 runs, the page belongs to that row's device. A
        // port typed later then must not be used for row 1.
        if (!answered) // the page was filled by the other row's device
            List()->setCurrentItem(List()->topLevelItem(0));
        w->ShowParamZ2(base, {TPortParam()}, false, model);
        List()->setCurrentItem(List()->topLevelItem(1));
        Find<QLineEdit>(w.get(), model == ModelZ3 ? "edt_HTTPServerPortZ3" : "edt_HTTPServerPort")
            ->setText(port);
        Item("mni_OpenWeb")->trigger();
        // The handler is removed before the comparison, so a failing QCOMPARE cannot return with
        // it still registered.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(url)});
    }

    void commandWithoutSelectionReturnsToSearch() {
        w->SetUIState(UIStateZ2);
        // Restart with a page state but no selected row returns to the search state and its 439
        // width.
        Item("mni_Restart")->trigger();
        QCOMPARE(w->UIState(), int(UIStateSearch));
        QCOMPARE(w->width(), 439);
    }

    // Every rate list names each rate once: its free slot (115200 at start) stays out of the
    // drop-down while it repeats a standard rate, and shows when it holds a rate of its own.
    void rateListsNameEachRateOnce_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("slotShown");
        for (const char *list :
             {"cbb_BaudRate", "cbb_BaudRate0", "cbb_BaudRate0Z3", "cbbSoftBitRate"}) {
            QTest::addRow("%s at start", list) << QByteArray(list) << QString() << false;
            QTest::addRow("%s 1500 typed", list)
                << QByteArray(list) << QStringLiteral("1500") << true;
            QTest::addRow("%s 115200 typed", list)
                << QByteArray(list) << QStringLiteral("115200") << false;
        }
    }
    void rateListsNameEachRateOnce() {
        QFETCH(QByteArray, list);
        QFETCH(QString, typed);
        QFETCH(bool, slotShown);
        auto *combo = Find<QComboBox>(w.get(), list.constData());
        auto *view = qobject_cast<QListView *>(combo->view());
        QVERIFY(view);
        // A typed rate goes in through the Custom item and its input dialog, as in customBaudRate.
        if (!typed.isEmpty()) {
            AnswerNextModal([typed](QWidget *modal) {
                auto *dlg = qobject_cast<QInputDialog *>(modal);
                QVERIFY(dlg);
                dlg->setTextValue(typed);
                dlg->accept();
            });
            combo->setCurrentIndex(1);
            emit combo->activated(1);
            QCOMPARE(combo->currentText(), typed);
        }
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            if (!view->isRowHidden(i))
                shown << combo->itemText(i);
        // removeDuplicates returns how many items it removed, so 0 means every shown rate is
        // different.
        QCOMPARE(shown.removeDuplicates(), 0);
        // Row 0 is the free slot. Typing 1500 shows it; typing 115200 repeats a standard rate, so
        // the slot stays hidden.
        QCOMPARE(!view->isRowHidden(0), slotShown);
        QCOMPARE(combo->itemText(1), QStringLiteral("Custom"));
        // The selection is an item the drop-down shows.
        QVERIFY(!view->isRowHidden(combo->currentIndex()));
    }

    void languageSwitchKeepsSelections() {
        auto *addr = Find<QComboBox>(w.get(), "cbb_AddrType");
        auto *reg = Find<QComboBox>(w.get(), "RzComboBox2");
        // Index choices are set before switching language, so any list rebuilt during the switch
        // must restore them.
        addr->setCurrentIndex(0);
        reg->setCurrentIndex(2);
        Item("mni_Cn")->trigger();
        QVERIFY(Item("mni_Cn")->isChecked());
        QCOMPARE(addr->currentIndex(), 0);
        QCOMPARE(reg->currentIndex(), 2);
        // After the switch the Custom item reads 自定义, and both static IP labels end with a star.
        QCOMPARE(Find<QComboBox>(w.get(), "cbbSoftBitRate")->itemText(1), QStringLiteral("自定义"));
        QVERIFY(Find<QLabel>(w.get(), "lbl_StaticIP")->text().endsWith(QStringLiteral(" ★")));
        QVERIFY(Find<QLabel>(w.get(), "lbl_StaticIPZ3")->text().endsWith(QStringLiteral(" ★")));
        QCOMPARE(Find<QPushButton>(w.get(), "btn_Z3NetSet")->text(),
                 LangText(QStringLiteral("lang_btn_ComSet")));
        for (int state : {UIStateZ1, UIStateZ2, UIStateZ3}) {
            w->SetUIState(state);
            Grab(w.get(), QStringLiteral("state-z%1-cn").arg(state));
        }
        w->SetUIState(UIStateSearch);
        Grab(w.get(), QStringLiteral("state-search-cn"));
        // Switching back to English must keep the same indexes and give the English Custom text
        // again.
        Item("mni_En")->trigger();
        QCOMPARE(addr->currentIndex(), 0);
        QCOMPARE(reg->currentIndex(), 2);
        QCOMPARE(Find<QComboBox>(w.get(), "cbb_BaudRate0")->itemText(1), QStringLiteral("Custom"));
        QCOMPARE(Find<QComboBox>(w.get(), "cbbSoftBitRate")->itemText(1), QStringLiteral("Custom"));
        QVERIFY(Find<QLabel>(w.get(), "lbl_AddrType")->text().endsWith(QStringLiteral(" ★")));
    }
};

QTEST_MAIN(tst_MainState)
#include "tst_MainState.moc"
