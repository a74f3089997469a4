/*
 * Keeps the shown text in step with the source text, the translate flag and the language of one
 * controller. bind picks that controller and listens to it, then ends in refresh, which works the
 * text out anew from the current state.
 */
#include "core/appearance/site_text.h"

#include "core/appearance/locale_controller.h"

#include <QEvent>

namespace core {

SiteText::SiteText(const QString &text, QWidget *parent) : QLabel(parent), m_source(text)
{
    bind();
}

void SiteText::setSourceText(const QString &text)
{
    m_source = text;
    refresh();
}

void SiteText::setTranslate(bool translate)
{
    m_translate = translate;
    refresh();
}

void SiteText::setLocaleController(LocaleController *controller)
{
    m_explicit = controller;
    bind();
}

bool SiteText::event(QEvent *event)
{
    // The scope is found through the parent chain, so look again when that chain may differ.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bind();
    return QLabel::event(event);
}

void SiteText::bind()
{
    LocaleController *controller = m_explicit ? m_explicit.data() : SiteLocaleScope::maybeOf(this);
    // Show events repeat, so an unchanged controller keeps its one connection. Without a
    // controller this branch runs each time, and disconnecting an empty connection does nothing.
    if (controller != m_bound || !m_connection) {
        disconnect(m_connection);
        m_bound = controller;
        m_connection = controller ? connect(controller, &LocaleController::changed, this, &SiteText::refresh)
                                  : QMetaObject::Connection();
    }
    refresh();
}

void SiteText::refresh()
{
    const QString shown = m_translate ? siteTranslate(m_bound.data(), m_source) : m_source;
    if (text() != shown)
        setText(shown);
}

} // namespace core

#include "moc_site_text.cpp"
