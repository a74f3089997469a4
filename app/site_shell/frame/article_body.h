#pragma once

#include "core/app_context.h"

#include <QPointer>
#include <QWidget>

namespace site_shell {

// An article's rendered text with its outline card: the rich-text view that the articles
// install in the application context, made once the body finds the context above it. Without
// an installed view the body stays empty.
class ArticleBody : public QWidget
{
    Q_OBJECT

public:
    explicit ArticleBody(core::ArticleBodyConfig config, QWidget *parent = nullptr);

    const core::ArticleBodyConfig &config() const { return m_config; }
    // The installed view, or nullptr.
    QWidget *view() const { return m_view; }

protected:
    bool event(QEvent *event) override;

private:
    void build();

    core::ArticleBodyConfig m_config;
    QPointer<QWidget> m_view;
};

} // namespace site_shell
