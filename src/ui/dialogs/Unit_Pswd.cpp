// TFrm_Pswd: the credentials dialog.
#include "Unit_Pswd.h"

#include "ui_Unit_Pswd.h"

#include <FieldRules.h>
#include <GbkText.h>
#include <Unit_AppLang.h>
#include <Unit_Public.h>

#include <QStyle>

TFrm_Pswd::TFrm_Pswd(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ui(new Ui::TFrm_Pswd) {
    ui->setupUi(this);
    setFixedSize(322, 145);
    // Runs before any SetCredentials call, so the edits first show the member initialisers'
    // credentials; the owner can refill them later through SetCredentials.
    LoadPswdEdits();
    QPalette pal = ui->pnl_Top->palette();
    pal.setColor(QPalette::Window, Qt::white);
    ui->pnl_Top->setPalette(pal);
    ui->img_User->setPixmap(style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(24, 24));
    ui->img_Pswd->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(24, 24));
    ApplyPswdTexts();
    // textEdited fires only for the user's typing, not for setText, so a refused OK's red line
    // goes away as soon as the user corrects either edit, while LoadPswdEdits leaves it as it is.
    for (QLineEdit *edit : {ui->edt_UsrName, ui->edt_Paswd})
        connect(edit, &QLineEdit::textEdited, this, [this] { ShowPswdError(QString()); });
    connect(ui->btn_OK, &QPushButton::clicked, this, &TFrm_Pswd::btn_OKClick);
    connect(ui->btn_Cancel, &QPushButton::clicked, this, &TFrm_Pswd::btn_CancelClick);
}

TFrm_Pswd::~TFrm_Pswd() = default;

void TFrm_Pswd::LoadPswdEdits() {
    ui->edt_UsrName->setText(GbkToUnicode(m_userName));
    ui->edt_Paswd->setText(GbkToUnicode(m_password));
}

void TFrm_Pswd::SetCredentials(const QByteArray &userName, const QByteArray &password) {
    m_userName = userName;
    m_password = password;
    LoadPswdEdits();
}

void TFrm_Pswd::ApplyPswdTexts() {
    setWindowTitle(LangText(QStringLiteral("lang_Log_Title")));
    ui->btn_OK->setText(LangText(QStringLiteral("lang_Log_OK")));
    ui->btn_Cancel->setText(LangText(QStringLiteral("lang_Log_Cancel")));
    ui->lbl_UsrName->setText(LangText(QStringLiteral("lang_Lbl_UserName")));
    ui->lbl_Paswd->setText(LangText(QStringLiteral("lang_Lbl_Password")));
    ShowPswdError(QString());
}

void TFrm_Pswd::ShowPswdError(const QString &text) {
    ui->lbl_PswdError->setText(text);
}

// Rows are checked in order, user name first, so only the first refused edit is named and focused;
// the stored credentials change only after both rows pass.
void TFrm_Pswd::btn_OKClick() {
    const struct {
        QLineEdit *edit;
        QLabel *label;
        FieldId field;
    } rows[] = {{ui->edt_UsrName, ui->lbl_UsrName, FieldId::UserName},
                {ui->edt_Paswd, ui->lbl_Paswd, FieldId::Password}};
    for (const auto &row : rows) {
        // The rule is checked on the GBK bytes the commands will carry, with ModelZ2's field rules
        // for both rows; an empty answer means the value fits.
        const QByteArray gbk = UnicodeToGbk(row.edit->text());
        QString why = FieldProblem(row.field, ModelZ2, gbk);
        if (why.isEmpty())
            continue;
        if (LangChinese()) // the length in the words of the edits' own hint
            ShowPswdError(row.label->text() + QStringLiteral("：") +
                          (gbk.contains(' ') ? QStringLiteral("不能包含空格")
                                             : QStringLiteral("输入位数不能超过6字节")));
        else
            ShowPswdError(row.label->text() + QLatin1Char(' ') + why);
        // Focus plus select-all lets the next keystroke replace the whole refused value.
        row.edit->setFocus(Qt::OtherFocusReason);
        row.edit->selectAll();
        return;
    }
    // Taken again from the edits, so the members hold exactly what UserName() and Password() hand
    // out after accept().
    m_userName = UnicodeToGbk(ui->edt_UsrName->text());
    m_password = UnicodeToGbk(ui->edt_Paswd->text());
    ShowPswdError(QString());
    accept();
}

// The edits keep what was typed until the dialog shows again.
void TFrm_Pswd::btn_CancelClick() {
    reject();
}
