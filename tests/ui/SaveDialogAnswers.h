#pragma once
// Answers for the modal dialogs of the window tests that open one after another: a save
// dialog accepted as offered or with another file chosen, a box closed.

#include "UiTestHelpers.h"

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>

#include <functional>

// Answers the modal dialogs that open one after another, in order.
inline void AnswerModals(QList<std::function<void(QWidget *)>> answers) {
    if (answers.isEmpty())
        return;
    const std::function<void(QWidget *)> first = answers.takeFirst();
    AnswerNextModal([first, answers](QWidget *modal) {
        first(modal);
        AnswerModals(answers);
    });
}

// Chooses `path` in a file dialog: typed into its name box in full, since selectFile leaves the
// box alone once it has the focus, and a selection made while the dialog still lists its folder
// may be replaced by the name it offered.
inline void ChooseFileIn(QFileDialog *dlg, const QString &path) {
    dlg->selectFile(path);
    if (auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(path);
}

// Accepts a save dialog as it offers itself, or with `path` chosen; notes its objectName,
// title and the file it offered.
struct SaveDialogSeen {
    QString objectName, title, offered;
};
inline std::function<void(QWidget *)> AcceptSaveDialog(SaveDialogSeen *seen,
                                                       const QString &path = QString()) {
    return [seen, path](QWidget *modal) {
        auto *dlg = qobject_cast<QFileDialog *>(modal);
        seen->objectName = modal->objectName();
        seen->title = modal->windowTitle();
        if (!dlg) {
            modal->close();
            return;
        }
        seen->offered = dlg->selectedFiles().value(0);
        if (!path.isEmpty())
            ChooseFileIn(dlg, path);
        static_cast<QDialog *>(dlg)->accept();
    };
}

inline std::function<void(QWidget *)> CloseModal(QString *objectName = nullptr) {
    return [objectName](QWidget *modal) {
        if (objectName)
            *objectName = modal->objectName();
        modal->close();
    };
}
