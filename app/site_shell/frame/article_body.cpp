/*
 * Fills itself with the view made by the application context's articleBody callback, trying in the
 * constructor and again at each parent change or show until one exists.
 */
#include "site_shell/frame/article_body.h"

#include <QEvent>
#include <QVBoxLayout>

namespace site_shell {

ArticleBody::ArticleBody(core::ArticleBodyConfig config, QWidget *parent) : QWidget(parent), m_config(std::move(config))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

bool ArticleBody::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        build();
    return QWidget::event(event);
}

void ArticleBody::build()
{
    // A QPointer: once the view is destroyed it reads as null, and the next show builds another.
    if (m_view)
        return;
    const core::AppContext *context = core::AppContext::of(this);
    if (!context || !context->articleBody)
        return;
    m_view = context->articleBody(m_config, this);
    if (m_view)
        layout()->addWidget(m_view);
}

} // namespace site_shell

#include "moc_article_body.cpp"
