#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace core {
class SiteCard;
}

namespace site_shell {
class SiteLabel;
}

namespace articles {

class NativeRichText;

// What the preview shows: the body, the site's cookie for its pictures, the format and the site.
struct EditorPreviewValue
{
    QString content;
    std::optional<QString> cookie;
    QString format = QStringLiteral("markdown");
    QString site;

    bool operator==(const EditorPreviewValue &) const = default;
};

// The editor's preview: a heading, the line saying it matches the published typography, and
// one rich-text view kept for the card's life that re-renders only when the value changes.
class EditorPreviewCard : public QWidget
{
    Q_OBJECT

public:
    EditorPreviewCard(EditorPreviewValue value, std::function<void(const QString &link)> onLink,
                      QWidget *parent = nullptr);

    const EditorPreviewValue &value() const { return m_value; }
    void setValue(const EditorPreviewValue &value);
    // Beside the body the article scrolls inside a box at most 760 high; elsewhere it takes its
    // whole height.
    void setBoxed(bool boxed);
    bool boxed() const { return m_boxed; }

    NativeRichText *richText() const { return m_richText; }
    site_shell::SiteLabel *emptyLine() const { return m_empty; }
    site_shell::SiteLabel *syncLine() const { return m_sync; }

private:
    EditorPreviewValue m_value;
    std::function<void(const QString &)> m_onLink;
    core::SiteCard *m_card;
    QVBoxLayout *m_layout;
    QScrollArea *m_box;
    NativeRichText *m_richText;
    site_shell::SiteLabel *m_sync;
    site_shell::SiteLabel *m_empty;
    bool m_boxed = false;
};

} // namespace articles
