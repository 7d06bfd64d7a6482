// The about window: its texts in both languages, "Version:" followed by " V" and the four-part
// version, the website row opening the system browser, the program's own picture and icon;
// and bringing a running instance's window forward.
#include "UiTestHelpers.h"

#include <BringToFront.h>
#include <ProgramArt.h>
#include <Unit_About.h>
#include <Unit_AppLang.h>
#include <Unit_Version.h>

#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

class tst_AboutWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    UrlCatcher m_urls;

    // Find stops the whole test program with qFatal when no label has that objectName, so a
    // renamed control shows up as an abort rather than as a failed comparison.
    static QString Text(QWidget *w, const char *name) { return Find<QLabel>(w, name)->text(); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QCOMPARE(InitLanguage(m_dir.path()), QString());
        // Every http and https address the window opens goes to m_urls.open instead of the system
        // browser, so clicking the website row launches nothing and can be counted. The handler is
        // found by its slot name, which is why open is declared under public slots.
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_urls, "open");
    }
    void cleanupTestCase() {
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        FreeLanguage();
    }
    void cleanup() {
        // This runs after every test function and every data row. It puts the language back to
        // English, so languageChangeReappliesTheTexts can expect "About" even when the Chinese row
        // of texts ran before it.
        SetLangChinese(false);
        m_urls.urls.clear();
    }

    void texts_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("versionLabel");
        QTest::addColumn<QString>("ok");
        QTest::newRow("English") << false << "About"
                                 << "Version:"
                                 << "OK";
        QTest::newRow("Chinese") << true << QString::fromUtf8("关于") << QString::fromUtf8("版本：")
                                 << QString::fromUtf8("确 认");
    }
    void texts() {
        QFETCH(bool, chinese);
        QFETCH(QString, title);
        QFETCH(QString, versionLabel);
        QFETCH(QString, ok);
        SetLangChinese(chinese);
        TFrm_About about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.windowTitle(), title);
        QCOMPARE(Text(&about, "lbl_About_version"), versionLabel);
        QCOMPARE(Text(&about, "lbl_version"), QStringLiteral(" V") + GetFileVersionText());
        QVERIFY(QRegularExpression(QStringLiteral("^ V\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(Text(&about, "lbl_version"))
                    .hasMatch());
        QCOMPARE(Find<QPushButton>(&about, "btn_About_Yes")->text(), ok);
        // The comparisons below are only worth something if LangText finds each key. A lookup that
        // fell back to the key itself would make them compare raw keys. The contact key is only
        // checked here.
        for (const char *key : {"lang_About_SoftName", "lang_About_Description",
                                "lang_About_Website", "lang_About_Contact"}) {
            const QString expected = LangText(QLatin1String(key));
            QVERIFY(expected != QLatin1String(key)); // a text, not the raw key
        }
        QCOMPARE(Text(&about, "lbl_SoftName"), LangText("lang_About_SoftName"));
        QCOMPARE(Text(&about, "lbl_Aboutl_Description"), LangText("lang_About_Description"));
        QCOMPARE(Text(&about, "lbl_About_Website"), LangText("lang_About_Website"));
        QCOMPARE(about.size(), QSize(473, 215));
        // Grab saves a PNG only when N6_GRAB_DIR is set; otherwise it does nothing.
        Grab(&about, chinese ? QStringLiteral("about-zh") : QStringLiteral("about-en"));
    }

    void languageChangeReappliesTheTexts() {
        TFrm_About about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About"));
        SetLangChinese(true);
        // The texts are applied again by an explicit call after the switch. The version label must
        // come out the same in either language.
        about.ApplyAboutTexts();
        QCOMPARE(about.windowTitle(), QString::fromUtf8("关于"));
        QCOMPARE(Text(&about, "lbl_About_Website"), LangText("lang_About_Website"));
        QCOMPARE(Text(&about, "lbl_version"), QStringLiteral(" V") + GetFileVersionText());
    }

    void websiteOpensInTheBrowser() {
        TFrm_About about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QLabel *web = Find<QLabel>(&about, "lbl_About_Website");
        QCOMPARE(web->cursor().shape(), Qt::PointingHandCursor);
        // The click reaches the handler set in initTestCase. The expected address is the label's
        // text read with QUrl::fromUserInput, so a text written without a scheme still compares
        // equal.
        QTest::mouseClick(web, Qt::LeftButton);
        QCOMPARE(m_urls.urls.size(), 1);
        QCOMPARE(m_urls.urls.first(), QUrl::fromUserInput(web->text()));
        // The keyboard reaches it too.
        web->setFocus();
        // With the label focused, Space must open the address a second time, which makes two
        // recorded URLs.
        QTest::keyClick(web, Qt::Key_Space);
        QCOMPARE(m_urls.urls.size(), 2);
        QVERIFY(about.isVisible()); // neither closed the window
    }

    void okCloses() {
        TFrm_About about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(Find<QPushButton>(&about, "btn_About_Yes"), Qt::LeftButton);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void pictureAndIconAreOurs() {
        TFrm_About about;
        const QLabel *img = Find<QLabel>(&about, "img_About");
        QVERIFY(!img->pixmap().isNull());
        // The picture must be exactly 101 x 83. A missing or rescaled image fails here.
        QCOMPARE(img->pixmap().size(), QSize(101, 83));
        QVERIFY(!about.windowIcon().isNull());
        // Drawn, not blank: the middle of the artwork is opaque.
        const QImage art = ProgramPicture(QSize(64, 64)).toImage();
        // The pixel at (32, 40), near the middle of the 64 x 64 artwork, must not be fully
        // transparent.
        QVERIFY(qAlpha(art.pixel(32, 40)) > 0);
        QVERIFY(ProgramIcon().availableSizes().contains(QSize(32, 32)));
    }

    void bringToFrontRestoresAndActivates() {
        QMainWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        main.showMinimized();
        // Minimising is carried out by the window system later, so the state is polled rather than
        // read right away.
        QTRY_VERIFY(main.windowState() & Qt::WindowMinimized);
        BringToFront(&main);
        // The generous time-outs allow for a loaded machine; both leaving the minimised state and
        // becoming active may arrive late.
        QTRY_VERIFY_WITH_TIMEOUT(!(main.windowState() & Qt::WindowMinimized), 10000);
        QVERIFY(main.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(main.isActiveWindow(), 10000);

        // A modal window open above it is where the user works: it ends up active.
        QDialog modal(&main);
        modal.setModal(true);
        modal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&modal));
        main.showMinimized();
        BringToFront(&main);
        // With a modal dialog above the main window, the dialog, not the main window, must become
        // the active one, while the main window is still restored.
        QTRY_VERIFY_WITH_TIMEOUT(modal.isActiveWindow(), 10000);
        QVERIFY(!(main.windowState() & Qt::WindowMinimized));
    }
};

QTEST_MAIN(tst_AboutWindow)
#include "tst_AboutWindow.moc"
