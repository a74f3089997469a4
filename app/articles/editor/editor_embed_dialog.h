#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class QLineEdit;

namespace articles {

// Asks for an embedded page ("嵌入 iframe") or a media card ("媒体卡片"): an https address, a
// title and, for a page, its height. "插入" does nothing until the address is acceptable.
class EditorEmbedDialog : public QDialog
{
    Q_OBJECT

public:
    EditorEmbedDialog(bool iframe, QWidget *parent = nullptr);

    // The directive to insert, or none when the dialog was closed without one.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, bool iframe);

    const std::optional<QString> &directive() const { return m_directive; }
    QLineEdit *addressField() const { return m_address; }
    QLineEdit *titleField() const { return m_title; }
    // nullptr for a media card.
    QLineEdit *heightField() const { return m_height; }

private:
    void insert();

    bool m_iframe;
    QLineEdit *m_address;
    QLineEdit *m_title;
    QLineEdit *m_height = nullptr;
    std::optional<QString> m_directive;
};

} // namespace articles
