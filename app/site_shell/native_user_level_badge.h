#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace core {
class LocaleController;
}

namespace site_shell {

// The name of a growth level (limited to 1..9) in "zh", "ja" or "en" (others read as "zh").
QString userLevelName(const QString &language, int level);
// "等级 7，月之眷属", "レベル 7、月の眷属", "Level 7, Moonbound".
QString userLevelLabel(const QString &language, int level);
// Grey, teal, gold, rose, violet by pairs of levels.
QColor userLevelTierColor(int level);

// A user's growth level as a pill in its tier colour: a medal (levels 1-6) or sparkles
// (7-9), "Lv." and the level, and with showName the level's name, cut short when the room
// is. The full label in the interface language is its tooltip and accessible name.
class NativeUserLevelBadge : public QWidget
{
    Q_OBJECT

public:
    explicit NativeUserLevelBadge(int level = 1, QWidget *parent = nullptr);

    void setLevel(int level);
    void setCompact(bool compact);
    void setShowName(bool showName);

    int shownLevel() const;
    QColor tierColor() const { return userLevelTierColor(m_level); }
    // "medal" or "sparkles".
    QString iconName() const;
    QString label() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Metrics;
    Metrics metrics() const;
    void bindLanguage();
    void refreshLabel();

    int m_level;
    bool m_compact = false;
    bool m_showName = false;
    QPointer<core::LocaleController> m_locale;
    QMetaObject::Connection m_localeConnection;
};

} // namespace site_shell
