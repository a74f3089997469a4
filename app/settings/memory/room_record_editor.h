#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QString>

#include <optional>

class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QVBoxLayout;

namespace settings {

struct RecordEditorOptions
{
    // Edits a knowledge entry ("title", one tags text, "enabled") instead of a memory record
    // ("summary", a tags list, "type" and the two scores).
    bool knowledge = false;
    // The longest content accepted, in UTF-16 units as the store counts.
    qint64 maxContentLength = 12000;
};

// The editor of one memory record or knowledge entry. It starts from a record that it never
// changes and gives a new one on a valid save; every key it does not edit passes through.
// An invalid input shows the error line and keeps the dialog and every field as typed.
class RoomRecordEditor final : public QDialog
{
    Q_OBJECT

public:
    RoomRecordEditor(QString title, core::Json record, RecordEditorOptions options, QWidget *parent = nullptr);

    // The edited record once saved; none while open or after a cancel.
    const std::optional<core::Json> &result() const { return m_result; }
    QString error() const;
    // "semantic" for a record of an unknown type until the user picks one of the six.
    const QString &type() const { return m_type; }
    double score(const QString &key) const { return m_scores.value(key); }

    // Checks the fields; closes with the record or shows why not.
    void save();

private:
    void addScore(QVBoxLayout *layout, const QString &key, const QString &name, const QString &help);
    void fail(const QString &message);

    core::Json m_record;
    RecordEditorOptions m_options;
    QString m_type;
    QHash<QString, double> m_scores;
    QComboBox *m_typeChoice = nullptr;
    QLineEdit *m_first = nullptr;
    QPlainTextEdit *m_content = nullptr;
    QLineEdit *m_tags = nullptr;
    QCheckBox *m_enabled = nullptr;
    QHash<QString, QLineEdit *> m_numbers;
    QLabel *m_error = nullptr;
    std::optional<core::Json> m_result;
};

// The six memory types as (key, label), in the order every list shows them.
const QList<std::pair<QString, QString>> &roomMemoryTypes();
// The label of a memory type; the type itself when it is not one of the six.
QString roomMemoryTypeLabel(const QString &type);
// A record value as one line: a list joined by separator, other values as their text, null as "".
QString recordValueText(const core::Json &value, const QString &separator = QStringLiteral(", "));

// Opens the editor modally over context's window; the edited record, or none when the user
// cancels or closes it.
QCoro::Task<std::optional<core::Json>> showRoomRecordEditor(QWidget *context, QString title, core::Json record,
                                                            RecordEditorOptions options = {});

} // namespace settings
