#pragma once

#include <QObject>
#include <QRectF>
#include <QString>

namespace articles {

class NativeRichText;

// The tappable area of one spoiler of an article, for assistive technology and tests: a button
// named "防剧透" while hidden and "隐藏: " and the text while revealed. The spoiler itself is a
// painted run of the view; its text stays out of the accessibility tree.
class ArticleSpoilerToggle : public QObject
{
    Q_OBJECT

public:
    ArticleSpoilerToggle(NativeRichText &view, int index, QString text);

    int index() const { return m_index; }
    const QString &text() const { return m_text; }
    bool revealed() const;
    QString accessibleName() const;
    // The spoiler's box in the view (the union of its pieces on each line).
    QRectF rect() const;
    void toggle();

private:
    NativeRichText &m_view;
    int m_index;
    QString m_text;
};

// Makes the accessible interfaces of article views and their spoiler toggles; installed by the
// first view.
void installRichTextAccessibility();

} // namespace articles
