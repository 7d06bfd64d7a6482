/*
 * Shows a blocking dialog that lists a refused sheet's problems, one line each with row, column,
 * value and reason, under a heading and the file's path. The dialog lives on the stack and exec()
 * returns only when it closes, which the Close button does through the rejected signal.
 */
#include "SheetProblemsDialog.h"

#include <Unit_AppLang.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

void ShowSheetProblems(QWidget *parent, const QString &heading, const QString &path,
                       const QList<SheetProblem> &problems) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("dlg_SheetProblems"));
    dlg.setWindowTitle(LangText(QStringLiteral("lang_Sheet_ProblemsTitle")));
    auto *layout = new QVBoxLayout(&dlg);
    // The path sits on its own line under the heading and is selectable, so it can be copied.
    auto *label = new QLabel(heading + QStringLiteral("\n") + path, &dlg);
    label->setObjectName(QStringLiteral("lbl_SheetProblems"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    auto *list = new QTreeWidget(&dlg);
    list->setObjectName(QStringLiteral("tbl_SheetProblems"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({LangText(QStringLiteral("lang_Sheet_ColRow")),
                           LangText(QStringLiteral("lang_Sheet_ColColumn")),
                           LangText(QStringLiteral("lang_Sheet_ColValue")),
                           LangText(QStringLiteral("lang_Sheet_ColWhy"))});
    for (const SheetProblem &p : problems) {
        // Row 0 is the header or the file as a whole.
        QString row = p.row > 0 ? QString::number(p.row) : QStringLiteral("-");
        // A second row involved in the problem follows in parentheses: row 12 with otherRow 4
        // shows as "12 (4)".
        if (p.otherRow > 0)
            row += QStringLiteral(" (") + QString::number(p.otherRow) + QLatin1Char(')');
        auto *item = new QTreeWidgetItem(list, {row, p.column, p.value, p.why});
        // The reason column's tooltip carries the problem's full text from SheetProblem::Text().
        item->setToolTip(3, p.Text());
    }
    // Only the first three columns get fixed widths; the reason column takes the rest of the
    // width.
    list->header()->setStretchLastSection(true);
    list->setColumnWidth(0, 70);
    list->setColumnWidth(1, 150);
    list->setColumnWidth(2, 140);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
    buttons->button(QDialogButtonBox::Close)->setText(LangText(QStringLiteral("lang_Sheet_Close")));
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    dlg.resize(720, 320);
    dlg.exec();
}
