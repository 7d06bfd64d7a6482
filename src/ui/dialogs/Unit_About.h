#pragma once
// TFrm_About: the program's name, version, a description and how to reach the maker. The
// website row opens its address in the system's browser. Created once, shown from the Help
// menu and hidden again.

#include <QDialog>

#include <memory>

namespace Ui {
class TFrm_About;
}

class TFrm_About : public QDialog {
    Q_OBJECT
public:
    // FormCreate: the texts, then " V" + the version after "Version:".
    explicit TFrm_About(QWidget *parent = nullptr);
    ~TFrm_About() override;

    void ApplyAboutTexts();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void btn_About_YesClick();
    // Opens the website label's current text with the system's handler of web addresses.
    void lbl_About_WebsiteClick();

    std::unique_ptr<Ui::TFrm_About> ui;
};
