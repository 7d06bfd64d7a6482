#pragma once
// The question before a save whose settings may cut the device off (SaveWarnings.h): one
// dialog (objectName "dlg_SaveWarnings") listing every warning, with "Save anyway"
// (btn_SaveAnyway) and "Back to the page" (btn_BackToPage, the default, also Escape).

#include <SaveWarnings.h>

#include <QList>
#include <QString>

class QWidget;

// One warning in the current language.
QString SaveWarningLine(const SaveWarning &w);

// True when the user chose to save anyway; true at once for no warnings.
bool ConfirmSaveWarnings(QWidget *parent, const QList<SaveWarning> &warnings);
