#pragma once
// The problems of a sheet file that was refused, one per line (row, column, value, why), in a
// modal dialog: nothing of the file was used and nothing was sent.

#include <FleetSheet.h>

#include <QList>
#include <QString>

class QWidget;

// `heading` says what was refused (the file's path is shown under it). objectName of the
// dialog "dlg_SheetProblems", of its list "tbl_SheetProblems".
void ShowSheetProblems(QWidget *parent, const QString &heading, const QString &path,
                       const QList<SheetProblem> &problems);
