#include "core/window/first_frame.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace core {

namespace {

class FirstFrameWatch final : public QObject
{
public:
    // The paint may reach only the widget's children: a page that covers the window with an
    // opaque background leaves the window itself nothing to paint.
    explicit FirstFrameWatch(QWidget *widget) : QObject(widget), m_widget(widget)
    {
        setObjectName(QStringLiteral("first-frame-watch"));
        qApp->installEventFilter(this);
    }

    void add(QObject *context, std::function<void()> work)
    {
        if (m_painted)
            QTimer::singleShot(0, context, std::move(work));
        else
            m_waiting.push_back({context, std::move(work)});
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted && watched->isWidgetType()
            && m_widget->isAncestorOf(static_cast<QWidget *>(watched))) {
            m_painted = true;
            qApp->removeEventFilter(this);
            // The frame reaches the screen once this paint is flushed; the work comes after.
            for (Waiting &waiting : m_waiting) {
                if (waiting.context)
                    QTimer::singleShot(0, waiting.context.data(), std::move(waiting.work));
            }
            m_waiting.clear();
        }
        return false;
    }

private:
    struct Waiting
    {
        QPointer<QObject> context;
        std::function<void()> work;
    };

    QWidget *m_widget;
    bool m_painted = false;
    std::vector<Waiting> m_waiting;
};

} // namespace

void afterFirstFrame(QWidget *widget, QObject *context, std::function<void()> work)
{
    auto *watch = widget->findChild<FirstFrameWatch *>(QStringLiteral("first-frame-watch"), Qt::FindDirectChildrenOnly);
    if (!watch)
        watch = new FirstFrameWatch(widget);
    watch->add(context, std::move(work));
}

} // namespace core
