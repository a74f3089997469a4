/*
 * Wraps a body widget in a site card under a clickable header that folds it away. Each click goes
 * through setExpanded, which keeps the flag, the body's visibility and the header's arrow in step.
 */
#include "articles/editor/editor_section.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "site_shell/site_label.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace articles {

// The body must not be null, as setExpanded dereferences it. The subtitle stays visible when the
// section is folded, because only the body is hidden.
EditorSection::EditorSection(const QString &title, const QString &subtitle, QWidget *body, QWidget *parent)
    : QWidget(parent), m_body(body)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_header = new QPushButton;
    m_header->setObjectName(QStringLiteral("editor-section-header"));
    m_header->setProperty("siteVariant", QStringLiteral("text"));
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0; font-weight: 600; }"));
    // Keeps the untranslated title, since the button's text holds the arrow and the translation.
    m_header->setProperty("editorTitle", title);
    layout->addWidget(m_header);
    if (!subtitle.isEmpty())
        layout->addWidget(new site_shell::SiteLabel(subtitle, site_shell::SiteLabel::Tone::Muted, 13));
    layout->addWidget(m_body);
    auto *card = new core::SiteCard(content, 18, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    m_expanded = true;
    // Starts folded; this call also gives the header its first text.
    setExpanded(false);
}

void EditorSection::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_body->setVisible(expanded);
    // Translated anew from the stored title on every call.
    const QString title = core::siteTranslate(this, m_header->property("editorTitle").toString());
    m_header->setText((expanded ? QStringLiteral("▾  ") : QStringLiteral("▸  ")) + title);
}

} // namespace articles

#include "moc_editor_section.cpp"
