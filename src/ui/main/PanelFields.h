#pragma once
// Small bindings between the parameter pages' controls and the codec's values, shared by the
// Z1, Z2 and Z3 panels: texts shown and gathered as GBK bytes, lists chosen by item text, and
// the collector that turns the number fields into integers.
//
// Collecting a page stops being useful at the first field that does not convert: a write that
// sent the rest as 0 or empty would erase the device's ports, name and credentials. Nor may a
// value leave the range of its field (FieldRules.h, the rules n6ctl checks too): the encoders
// would store its low bits or cut it, and a different, valid-looking value would reach the
// device. The collector therefore remembers the first bad field (the control, its label, the
// text and why) and the write sends nothing when there is one. A value shown from the device
// and left as it was goes back as read when its field holds it whole.

#include <FieldRules.h>
#include <Unit_Public.h>

#include <QByteArray>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

// A value read from a device into an edit, whole: an edit's length limit is for typing, and a
// longer value that a device holds (a 16-byte name in a 14-character edit) must not be cut, or
// the next write would send the cut value back. The edit takes the longer of its own limit and
// the value's length until the next value is shown, and remembers the value as shown.
void ShowFieldValue(QLineEdit *edit, const QString &text);
// GBK bytes of a field (up to the first zero) into an edit (ShowFieldValue), and an edit's text
// back as GBK.
void ShowFieldText(QLineEdit *edit, const QByteArray &gbk);
QByteArray FieldText(const QLineEdit *edit);

// Selects the first item whose text equals `text`; false (selection unchanged) when none does.
bool SelectItemText(QComboBox *list, const QString &text);
// A baud rate list (item 0 the free slot, item 1 the custom entry): selects the first item that
// shows the rate; when none does, item 0 takes the rate's text and is selected.
void ShowBaudRate(QComboBox *list, qint32 rate);
// Selects `index` when it is an item of the list, else no item (-1).
void SelectIndex(QComboBox *list, int index);

// The MAC conversion the image encoders run, tried on a scratch field: it throws ConvertError
// exactly when the encoder would stop at that field.
void CheckMacText(const QByteArray &text);

// The flow control list "None", "Hardware", "RS485" and its codes 1, 3, 5: the item of a code
// (-1 for other codes) and the code of an item (1 when nothing is selected).
int FlowControlItem(int code);
int FlowControlCode(int item);

// The caption of a label as a field name in a log line: without the star mark, the colon and
// surrounding blanks.
QString FieldName(const QLabel *label);

// The first field of a page that did not convert or does not fit while collecting.
struct CollectError {
    QWidget *field = nullptr;
    QString label; // FieldName of the field's label, in the current language
    QString text;  // the text that was refused
    QString why;   // the rule it breaks ("must be a whole number from 0 to 65535"), if any
};

class PageCollector {
public:
    // Fields are checked by the rules of the model whose page is collected.
    explicit PageCollector(int model);

    // The decimal number of an edit's text or a list's current text, within its field's rule.
    // A text that is no such number is remembered (the first one only) and gives 0.
    qint32 Number(QLineEdit *edit, const QLabel *label, FieldId field);
    qint32 Number(QComboBox *list, const QLabel *label, FieldId field);
    // An edit's text as GBK bytes (an address, a text, a credential, hex data) that must pass
    // its field's rule; a failure is remembered like a bad number.
    QByteArray Text(QLineEdit *edit, const QLabel *label, FieldId field);
    // The same for a text of another control (`shown`: the text it showed from the device).
    QByteArray Text(QWidget *control, const QLabel *label, const QString &text,
                    const QString &shown, FieldId field);
    // A text that must pass `check` (which throws ConvertError when it does not convert, like
    // the codec's MAC conversion); a failure is remembered like a bad number.
    void Check(QWidget *field, const QLabel *label, const QString &text,
               const std::function<void(const QByteArray &)> &check);

    int Model() const { return m_model; }
    bool IsOk() const { return m_error.field == nullptr; }
    const CollectError &Error() const { return m_error; }

private:
    qint32 Number(QWidget *control, const QLabel *label, const QString &text, FieldId field);
    bool Fits(QWidget *control, const QLabel *label, const QString &text, const QString &shown,
              FieldId field);
    void Fail(QWidget *field, const QLabel *label, const QString &text, const QString &why = {});
    int m_model;
    CollectError m_error;
};

// The text a control showed from the device (ShowFieldValue, ShowBaudRate); null when none.
QString ShownText(const QWidget *control);
