#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace core {
class SiteText;
}

namespace providers {

// A titled section whose body opens and closes with a tap on its header; closed at first.
class CollapsibleSection : public QWidget
{
    Q_OBJECT

public:
    explicit CollapsibleSection(const QString &title, QWidget *parent = nullptr);

    // The body takes ownership of widget, below the ones added before.
    void addWidget(QWidget *widget);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    core::SiteText *title() const { return m_title; }
    QWidget *body() const { return m_body; }

signals:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QToolButton *m_arrow;
    core::SiteText *m_title;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    bool m_expanded = false;
};

} // namespace providers
