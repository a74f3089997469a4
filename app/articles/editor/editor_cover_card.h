#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace site_shell {
class SiteLabel;
}

namespace articles {

// The cover of the article: the picture at the cover address (180 high, scaled to fit) with the
// site's cookie only for the site's own origin, a line in its place when it cannot be loaded,
// and the buttons that pick and remove it.
class EditorCoverCard : public QWidget
{
    Q_OBJECT

public:
    explicit EditorCoverCard(QWidget *parent = nullptr);

    // address "" for none; resolved against site.
    void setCover(const QString &address, const QString &site, const std::optional<QString> &cookie);
    void setPickAvailable(bool available);
    void setEnabledActions(bool enabled);

    const QString &address() const { return m_address; }
    QLabel *picture() const { return m_picture; }
    site_shell::SiteLabel *failureLine() const { return m_failure; }
    QPushButton *pickButton() const { return m_pick; }
    QPushButton *removeButton() const { return m_remove; }

signals:
    void pickRequested();
    void removeRequested();

private:
    QString m_address;
    QString m_site;
    quint64 m_loads = 0;
    QLabel *m_picture;
    site_shell::SiteLabel *m_failure;
    QPushButton *m_pick;
    QPushButton *m_remove;
};

} // namespace articles
