#pragma once

#include <QWidget>

class QPushButton;

namespace articles {

// A card whose body opens and closes with a tap on its title row (closed at first); title and
// subtitle are shown through the site's catalogues.
class EditorSection : public QWidget
{
    Q_OBJECT

public:
    EditorSection(const QString &title, const QString &subtitle, QWidget *body, QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QPushButton *header() const { return m_header; }
    QWidget *body() const { return m_body; }

private:
    QPushButton *m_header;
    QWidget *m_body;
    bool m_expanded = false;
};

} // namespace articles
