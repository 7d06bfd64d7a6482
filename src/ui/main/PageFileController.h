#pragma once
// TPageFileController: the device whose page is shown, as a settings file (a one-row fleet
// sheet, FleetSheet.h).
//
//   Save settings to file…  the page as Save Config would write it, as the device's sheet row
//   Load into page…         a sheet's row (its only one, or the one of this device's MAC) fills
//                           the page; nothing is sent until Save Config. A file with a bad cell
//                           fills nothing
//   Compare with file…      every control whose value differs from the file is tinted, with the
//                           file's value as its tool tip, and each difference is a log line;
//                           the marks go with the next edit of the control or the next read
//
// The page is read through the window's own Save Config collection and the write sequence's
// encoders, then decoded as a read is; it is filled through the panels' show routines. So the
// file holds what Save Config would leave on the device, in the names of `n6ctl read`.

#include <DeviceFields.h>
#include <FleetSheet.h>

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

class QAction;
class QWidget;
class TFrm_Main;

// The property a marked control carries: the file's value.
inline constexpr char FileMarkProperty[] = "n6FileValue";

class TPageFileController : public QObject {
    Q_OBJECT
public:
    explicit TPageFileController(TFrm_Main &window);

    // The three commands, for the device menu and the page's button (objectNames
    // mni_SaveSettingsFile, mni_LoadIntoPage, mni_CompareWithFile).
    QList<QAction *> Actions() const { return m_actions; }

    void SaveToFile();
    void LoadIntoPage();
    void CompareWithFile();

    // The page's device as its settings file would hold it; false (reported in the log) when
    // no page shows or a field of the page does not convert.
    bool PageReadout(DeviceReadout &out);
    // The commands once the file is chosen.
    bool SaveToPath(const QString &path);
    bool LoadFromPath(const QString &path);
    bool CompareWithPath(const QString &path);

    // Takes every mark off (a read filled the page).
    void ClearMarks();
    // The controls marked now.
    QList<QWidget *> MarkedControls() const { return m_marks.keys(); }

private:
    struct Mark {
        QString styleSheet;
        QString toolTip;
        QList<QMetaObject::Connection> edits;
    };
    // The row of a sheet file that is meant for the page's device; false when the file cannot
    // be read or used (told to the user).
    bool ReadSheetRow(const QString &path, const DeviceReadout &page, SheetRow &row);
    QString AskOpenFile(const char *objectName, const QString &title);
    void MarkControl(QWidget *control, const QString &fileValue);
    void Unmark(QWidget *control);
    // Puts a readout on the page of the current state.
    void FillPage(const DeviceReadout &r);

    TFrm_Main &m_window;
    QList<QAction *> m_actions;
    QHash<QWidget *, Mark> m_marks;
};
