#pragma once
// TFrm_Pswd: the user name and password that every LAN command carries; the dialog keeps them
// for its window ("vexol" and "vexol" at start). OK takes the two edits when each fits the
// commands' 6-byte credential fields (FieldRules.h; a Chinese character takes two bytes); otherwise
// the dialog stays open with a red line saying which edit and why, and that edit has the focus.
// Cancel keeps the credentials as they were.

#include <Unit_Public.h>

#include <QByteArray>
#include <QDialog>

#include <memory>

namespace Ui {
class TFrm_Pswd;
}

class TFrm_Pswd : public QDialog {
    Q_OBJECT
public:
    // FormCreate: fills the edits from the credentials once, paints the top area white and
    // applies the texts.
    explicit TFrm_Pswd(QWidget *parent = nullptr);
    ~TFrm_Pswd() override;

    void LoadPswdEdits();
    void ApplyPswdTexts();

    // The credentials in force (GBK bytes); setting them also fills the edits.
    QByteArray UserName() const { return m_userName; }
    QByteArray Password() const { return m_password; }
    void SetCredentials(const QByteArray &userName, const QByteArray &password);

private:
    // The red line under the edits; empty hides nothing but says nothing.
    void ShowPswdError(const QString &text);
    void btn_OKClick();
    void btn_CancelClick();

    std::unique_ptr<Ui::TFrm_Pswd> ui;
    QByteArray m_userName = DefaultCfgUserName;
    QByteArray m_password = DefaultCfgPassword;
};
