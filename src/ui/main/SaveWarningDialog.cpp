/*
 * Turns save warnings into lines in the current language and asks the user, in one modal warning
 * box, whether to save anyway or go back to the page.
 */
#include "SaveWarningDialog.h"

#include <Unit_AppLang.h>

#include <QMessageBox>
#include <QPushButton>

// Each kind has its own language text and fills in a different number of arguments: none for
// NoRemotePort, only the value for the mask, remote address and web port kinds.
QString SaveWarningLine(const SaveWarning &w) {
    switch (w.kind) {
    case SaveWarningKind::NetworkAddress:
        return LangText("lang_Warn_NetworkAddress").arg(w.value, w.detail);
    case SaveWarningKind::BroadcastAddress:
        return LangText("lang_Warn_BroadcastAddress").arg(w.value, w.detail);
    case SaveWarningKind::MaskNotContiguous:
        return LangText("lang_Warn_Mask").arg(w.value);
    case SaveWarningKind::GatewayOutside:
        return LangText("lang_Warn_Gateway").arg(w.value, w.detail);
    case SaveWarningKind::AddressInUse:
        return LangText("lang_Warn_AddressInUse").arg(w.value, w.detail);
    case SaveWarningKind::NoRemoteAddress:
        return LangText("lang_Warn_NoRemoteAddress").arg(w.value);
    case SaveWarningKind::NoRemotePort:
        return LangText("lang_Warn_NoRemotePort");
    case SaveWarningKind::LocalPortIsWebPort:
        return LangText("lang_Warn_LocalIsWebPort").arg(w.value);
    }
    // A kind the switch does not name gives an empty line.
    return QString();
}

bool ConfirmSaveWarnings(QWidget *parent, const QList<SaveWarning> &warnings) {
    // With no warnings no box is shown and the save goes ahead.
    if (warnings.isEmpty())
        return true;
    QStringList lines;
    for (const SaveWarning &w : warnings)
        lines << QStringLiteral("• ") + SaveWarningLine(w);
    QMessageBox box(QMessageBox::Warning, LangText("lang_Warn_Title"),
                    LangText("lang_Warn_Intro") + QStringLiteral("\n\n") +
                        lines.join(QStringLiteral("\n")),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("dlg_SaveWarnings"));
    QPushButton *save = box.addButton(LangText("lang_Warn_SaveAnyway"), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("btn_SaveAnyway"));
    QPushButton *back = box.addButton(LangText("lang_Warn_Back"), QMessageBox::RejectRole);
    back->setObjectName(QStringLiteral("btn_BackToPage"));
    // Back is both default and escape, so Enter, Escape or closing the box leaves the settings
    // unsaved.
    box.setDefaultButton(back);
    box.setEscapeButton(back);
    box.exec();
    // Only a click on Save anyway returns true.
    return box.clickedButton() == save;
}
