// TFrm_About: the about window.
#include "Unit_About.h"

#include "ui_Unit_About.h"

#include "ProgramArt.h"

#include <Unit_AppLang.h>
#include <Unit_Version.h>

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

// The window flags give a title bar with only the system menu and a close button, and the size is
// fixed at 473 x 215. The picture is made at the image label's size.
TFrm_About::TFrm_About(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , ui(new Ui::TFrm_About) {
    ui->setupUi(this);
    setFixedSize(473, 215);
    setWindowIcon(ProgramIcon());
    ui->img_About->setPixmap(ProgramPicture(ui->img_About->size()));

    // The website row reads as a link: blue, underlined, a hand over it, reachable by Tab and
    // opened with Enter or Space as well as by a click.
    QLabel *web = ui->lbl_About_Website;
    QPalette pal = web->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    web->setPalette(pal);
    QFont f = web->font();
    f.setUnderline(true);
    web->setFont(f);
    web->setCursor(Qt::PointingHandCursor);
    web->setFocusPolicy(Qt::StrongFocus);
    // The dialog filters the label's events itself; see eventFilter.
    web->installEventFilter(this);

    ApplyAboutTexts();
    // Set after ApplyAboutTexts, with " V" in front of the file version text.
    ui->lbl_version->setText(QStringLiteral(" V") + GetFileVersionText());
    connect(ui->btn_About_Yes, &QPushButton::clicked, this, &TFrm_About::btn_About_YesClick);
}

TFrm_About::~TFrm_About() = default;

void TFrm_About::ApplyAboutTexts() {
    setWindowTitle(LangText(QStringLiteral("lang_About_Title")));
    // The label and key pairs are kept in one table, so calling this again renews every caption,
    // the website label included.
    const struct {
        QLabel *label;
        const char *key;
    } rows[] = {
        {ui->lbl_SoftName, "lang_About_SoftName"},
        {ui->lbl_About_version, "lang_About_Version"},
        {ui->lbl_Aboutl_Description, "lang_About_Description"},
        {ui->lbl_About_Contact, "lang_About_Contact"},
        {ui->lbl_About_Website, "lang_About_Website"},
        {ui->lbl_About_Tel, "lang_About_Tel"},
        {ui->lbl_About_Email, "lang_About_Email"},
    };
    for (const auto &row : rows)
        row.label->setText(LangText(QLatin1String(row.key)));
    ui->btn_About_Yes->setText(LangText(QStringLiteral("lang_About_OK")));
}

void TFrm_About::btn_About_YesClick() {
    accept();
}

void TFrm_About::lbl_About_WebsiteClick() {
    const QString address = ui->lbl_About_Website->text().trimmed();
    // An empty label opens nothing; QUrl::fromUserInput gives a bare host name a scheme before the
    // system handler gets it.
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

bool TFrm_About::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui->lbl_About_Website) {
        // The click counts only on a left-button release inside the label, so pressing and
        // dragging off the label opens nothing; handled events return true so they go no further.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
            ui->lbl_About_Website->rect().contains(
                static_cast<QMouseEvent *>(event)->position().toPoint())) {
            lbl_About_WebsiteClick();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                lbl_About_WebsiteClick();
                return true;
            }
        }
    }
    // All other events, and those of other objects, go to the base class.
    return QDialog::eventFilter(watched, event);
}

// Centred on the screen each time it shows.
void TFrm_About::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // screen() may be null, in which case the window is not moved. On a 1920 x 1040 available area
    // the centre is (959, 519); minus the dialog's rect centre (236, 107) this moves it to (723,
    // 412).
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}
