#pragma once

#include <QAbstractButton>

namespace site_shell {

// One row of a site list: a title, an optional wrapped line beneath and a trailing arrow,
// clickable as a whole. As a card it has a tinted, bordered background of its own.
class SiteListRow : public QAbstractButton
{
    Q_OBJECT

public:
    SiteListRow(const QString &title, const QString &subtitle = {}, QWidget *parent = nullptr);

    const QString &subtitle() const { return m_subtitle; }
    void setSubtitle(const QString &subtitle);
    // A line drawing (a resource path) before the texts, size units square in the accent colour;
    // "" draws none.
    void setLeadingIcon(const QString &resource, int size);
    const QString &leadingIcon() const { return m_leading; }
    // A line drawing of the site shell's resources (a chevron unless given); "" draws none.
    void setTrailingIcon(const QString &resource);
    static const QString kChevron;
    static const QString kForwardArrow;
    void setCard(bool card);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Layout;
    Layout layoutFor(int width) const;
    QFont titleFont() const;
    QFont subtitleFont() const;

    QString m_subtitle;
    QString m_trailing = kChevron;
    QString m_leading;
    int m_leadingSize = 0;
    bool m_card = false;
};

} // namespace site_shell
