#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace settings {

// The chat settings of one account: spoiler rule, persona, scenario and an optional reference
// character card with its world book, with the import of a card file, the export of the built-in
// card and a preview of the world-book entries a sample message brings in (no model is called).
// It stores nothing: every edit is reported through draftChanged().
//
// Its text fields accept what the chat keeps, counted in code points as the chat's normalisation
// counts: more could be typed but would be cut silently after the next save and reopening.
class RoomDialogueEditor final : public QWidget
{
    Q_OBJECT

public:
    // value: the stored chat settings of the scope (anything but an object reads as none).
    explicit RoomDialogueEditor(core::Json value, QWidget *parent = nullptr);

    const core::Json &draft() const { return m_draft; }
    const QString &notice() const { return m_notice; }
    int revision() const { return m_revision; }
    bool importing() const { return m_importing; }
    // The owner's value changed: a value that is neither the last one nor the draft replaces
    // the draft (a discard of the page does that; storing the reported draft does not).
    void setValue(const core::Json &value);

    // Offers a JSON card file; a valid card replaces the reference and switches it on.
    QCoro::Task<void> importCard();
    // Saves the built-in card of the companion where the user chooses.
    QCoro::Task<void> exportCard();

signals:
    void draftChanged(const core::Json &draft);

private:
    // Where a field's text lives inside the draft.
    enum class Place { Draft, Card, Entry };

    void build();
    void rebuildFields();
    void refresh();
    void change(const std::function<void(core::Json &)> &edit, bool raiseRevision = false);
    QWidget *field(Place place, int entry, const char *key, const QString &label, int limit, QWidget *parent);
    QWidget *cardBlock(QWidget *parent);
    core::Json *target(Place place, int entry);
    QString t(const QString &text) const;

    core::Json m_value;
    core::Json m_draft;
    QString m_notice;
    QString m_sample = QStringLiteral("晚上好，今天有什么想做的？");
    int m_revision = 0;
    bool m_importing = false;

    QComboBox *m_spoiler = nullptr;
    QWidget *m_fields = nullptr;
    QVBoxLayout *m_fieldsLayout = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_export = nullptr;
    QCheckBox *m_referenceEnabled = nullptr;
    QCheckBox *m_worldBookEnabled = nullptr;
    QLabel *m_cardStatus = nullptr;
    QLabel *m_bookStatus = nullptr;
    QWidget *m_previewEntries = nullptr;
    QLabel *m_leftOut = nullptr;
    QLabel *m_noticeLine = nullptr;
};

} // namespace settings
