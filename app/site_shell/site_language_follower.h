#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace core {
class LocaleController;
}

namespace site_shell {

// Runs refresh whenever the interface language of the scope above widget changes; binds
// again when widget moves or is shown, so a view built before it was placed still follows.
class SiteLanguageFollower : public QObject
{
    Q_OBJECT

public:
    SiteLanguageFollower(QWidget *widget, std::function<void()> refresh);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bind();

    QWidget *m_widget;
    std::function<void()> m_refresh;
    QPointer<core::LocaleController> m_bound;
    QMetaObject::Connection m_connection;
};

} // namespace site_shell
