#pragma once
// TFrm_Mapping: the local serial device mappings. A device chosen in the main window (its row
// and its page) can be mapped as a local serial device under a name the user gives; the list
// shows every mapping with its state and the bytes each way, and a mapping is removed from it.
// The window binds to TMappingList (src/bridge), which runs the bridges; it is not modal, the
// mappings run while the user works on. The list is kept in Cfg.ini whenever it changes, and
// started again at the next start when "Restore these mappings at start" is checked.
//
//   lbl_MapDevice    the device the next mapping is for
//   edt_MapLink      the local device's name (a path; its folder is made when missing)
//   cbb_MapMode      RFC 2217 (settings follow) or plain TCP; preset from the device's option
//   cbb_MapParity    parity used when the application's none or even cannot be seen
//   btn_MapAdd       starts the mapping
//   lv_Mappings      local device, device, state, bytes to and from the device
//   btn_MapRemove    removes the selected mapping
//   chk_MapRestore   restore at start
//   mmo_MapLog       what the mappings report, with the time

#include <MapTarget.h>
#include <MappingList.h>

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

class TFrm_Mapping : public QDialog {
    Q_OBJECT
public:
    // `settingsPath`: Cfg.ini, where the list is kept.
    explicit TFrm_Mapping(const QString &settingsPath, QWidget *parent = nullptr);
    ~TFrm_Mapping() override;

    void ApplyMappingTexts();

    // The device the next mapping is for: how the user knows it, a short name for the
    // suggested link, and where it is reached. `known` false: no device chosen yet.
    void SetCandidate(bool known, const QString &device, const QString &shortName,
                      const MapTarget &target);

    bool RestoreAtStart() const;
    void SetRestoreAtStart(bool on);
    // Starts the entries kept from the last run; returns how many run.
    int Restore(const QList<MapEntry> &entries);

    TMappingList &List() { return m_list; }

    // Starts a mapping of the candidate under the link in edt_MapLink (btn_MapAdd).
    void btn_MapAddClick();
    void btn_MapRemoveClick();

private:
    void Log(const QString &text, bool error = false);
    QString EventText(const BridgeEvent &event) const;
    QString StateText(TComBridge::State state) const;
    void RefreshList();
    void SaveList();
    bool StartEntry(const MapEntry &entry);

    QString m_settingsPath;
    TMappingList m_list;
    bool m_known = false;
    QString m_device;
    MapTarget m_target;
    QLabel *m_lblDevice = nullptr;
    QLabel *m_lblDeviceCaption = nullptr;
    QLabel *m_lblLink = nullptr;
    QLabel *m_lblMode = nullptr;
    QLabel *m_lblParity = nullptr;
    QLineEdit *m_edtLink = nullptr;
    QComboBox *m_cbbMode = nullptr;
    QComboBox *m_cbbParity = nullptr;
    QPushButton *m_btnAdd = nullptr;
    QPushButton *m_btnRemove = nullptr;
    QTreeWidget *m_lvMappings = nullptr;
    QCheckBox *m_chkRestore = nullptr;
    QPlainTextEdit *m_mmoLog = nullptr;
    QTimer *m_refresh = nullptr;
};
